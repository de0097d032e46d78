// The host layer's one way of saying what failed: an errno value, 0 where
// nothing did. A call that fails or succeeds returns that number; a call
// that gives a value returns a Result, the value with that number.
#pragma once

namespace dos {

template <typename T>
struct Result {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

}  // namespace dos
