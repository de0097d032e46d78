#include "dos/path.h"

namespace dos {

DosPath parse_dos_path(std::string_view path) {
  path = path.substr(0, path.find('\0'));
  DosPath parsed;
  // Room for the names of most paths at once.
  parsed.names.reserve(8);
  if (path.size() >= 2 && path[1] == ':') {
    char letter = fold_case(path[0]);
    // A drive letter outside A to Z names no drive; '?' never maps.
    parsed.drive = letter >= 'A' && letter <= 'Z' ? letter : '?';
    path.remove_prefix(2);
  }
  while (!path.empty()) {
    std::size_t end = path.find_first_of("\\/");
    std::string_view name = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!parsed.names.empty()) parsed.names.pop_back();
      continue;
    }
    parsed.names.push_back(name);
  }
  return parsed;
}

}  // namespace dos
