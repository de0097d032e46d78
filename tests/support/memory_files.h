// Bytes in and out held in memory, for tests and fuzz targets that run
// the text streams without a process or a file.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "dos/io/io.h"

namespace kit_test {

// Gives its bytes, then fails with `error` where that is not 0.
class MemoryInput : public dos::Input {
 public:
  explicit MemoryInput(std::string_view bytes, int error = 0) : bytes_(bytes), error_(error) {}
  dos::Result<std::size_t> read(char* data, std::size_t size) override {
    if (bytes_.empty() && error_ != 0) return {.error = error_};
    std::size_t take = std::min(size, bytes_.size());
    if (take > 0) std::memcpy(data, bytes_.data(), take);
    bytes_.remove_prefix(take);
    return {take};
  }

 private:
  std::string_view bytes_;
  int error_;
};

// Keeps what is written, in the pieces it was written in.
class MemoryOutput : public dos::Output {
 public:
  int write(const char* data, std::size_t size) override {
    bytes.append(data, size);
    ++writes;
    return 0;
  }
  std::string bytes;
  int writes = 0;
};

}  // namespace kit_test
