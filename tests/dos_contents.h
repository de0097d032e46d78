// What a DOS path opens, for the tests that call the path resolver and the
// drives in-process.
#pragma once

#include <cerrno>
#include <memory>
#include <string>

#include "dos/path.h"

namespace kit_test {

// The first bytes of the file a DOS path opens, or "error <errno>".
inline std::string contents(const std::string& dos_path) {
  std::unique_ptr<dos::Input> file = dos::open_for_reading(dos_path);
  if (file == nullptr) return "error " + std::to_string(errno);
  char bytes[64];
  long got = file->read(bytes, sizeof bytes);
  return std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
}

}  // namespace kit_test
