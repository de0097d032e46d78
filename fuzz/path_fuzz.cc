// The DOS path resolver: no path, however it climbs, resolves outside the
// root of its drive.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "dos/path.h"

namespace {

// A small drive tree in a temporary directory, with mixed-case names.
const std::string& drive_root() {
  static const std::string root = [] {
    char name[] = "/tmp/kit-fuzz-drive-XXXXXX";
    if (::mkdtemp(name) == nullptr) __builtin_trap();
    std::filesystem::path base = name;
    for (const char* dir : {"drive/OS2/UTIL", "drive/Games", "drive/games", "outside"}) {
      std::filesystem::create_directories(base / dir);
    }
    ::setenv("DOSDRIVE_M", (base / "drive").c_str(), 1);
    static const std::filesystem::path made = base;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return (base / "drive").string() + "/";
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& root = drive_root();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dos::DosPath parsed = dos::parse_dos_path(text);
  for (std::string_view name : parsed.names) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("\\/") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
      __builtin_trap();
    }
  }
  // Only drive M: is mapped; make every path a path on it.
  std::string on_drive = "M:" + std::string(text.substr(parsed.drive != 0 ? 2 : 0));
  for (dos::Intent intent : {dos::Intent::open, dos::Intent::create}) {
    dos::HostPath host = dos::resolve(on_drive, intent);
    if (!host.ok()) continue;
    if (host.path.compare(0, root.size(), root) != 0) __builtin_trap();
    std::string_view below = std::string_view(host.path).substr(root.size());
    for (std::size_t at = 0; at <= below.size();) {
      std::size_t slash = below.find('/', at);
      std::string_view name = below.substr(at, slash - at);
      if (name == ".." || name == "." || name.empty()) __builtin_trap();
      if (slash == std::string_view::npos) break;
      at = slash + 1;
    }
  }
  return 0;
}
