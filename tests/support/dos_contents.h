// What a DOS path opens, for the tests that call the path resolver and the
// drives in-process.
#pragma once

#include <cerrno>
#include <memory>
#include <string>

#include "dos/drives/drives.h"

namespace kit_test {

// The first bytes of the file a DOS path opens, or "error <errno>".
inline std::string contents(const std::string& dos_path, dos::DriveTable& drives = dos::drives()) {
  dos::Result<std::unique_ptr<dos::Input>> file =
      dos::open_for_reading(dos::parse_dos_path(dos_path), drives);
  if (!file.ok()) return "error " + std::to_string(file.error);
  char bytes[64];
  dos::Result<std::size_t> got = file.value->read(bytes, sizeof bytes);
  return std::string(bytes, got.value);
}

}  // namespace kit_test
