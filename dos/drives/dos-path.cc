#include "dos/drives/dos-path.h"

#include <algorithm>
#include <utility>

#include "dos/text/text.h"

namespace dos {

DosPath parse_dos_path(std::string_view path) {
  return take_dos_path(std::string(path));
}

namespace {

// Takes `parsed.text` apart into its drive and names. The names `parsed`
// held before are written over, their room kept: a DosPath reused from
// path to path makes no name anew where its room will do.
void take_apart(DosPath& parsed) {
  std::string_view path = until_nul(parsed.text);
  parsed.drive = 0;
  // Room at once for the names of most paths (a list's: set, area, list;
  // a copy's: BBS, its list directory, the copy), and no more: a window of
  // areas holds two paths an area.
  if (parsed.names.capacity() == 0) parsed.names.reserve(4);
  std::size_t count = 0;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = fold_case(path[0]);
    // A drive letter outside A to Z names no drive.
    parsed.drive = letter >= 'A' && letter <= 'Z' ? letter : '?';
    path.remove_prefix(2);
  }
  // Most paths hold no slash: their names are then found by a search for
  // the backslash alone, and only a path with both is scanned byte by
  // byte (find_first_of would ask its set once a byte).
  const bool slashes = path.find('/') != std::string_view::npos;
  while (!path.empty()) {
    std::size_t end = 0;
    if (slashes) {
      while (end < path.size() && path[end] != '\\' && path[end] != '/') ++end;
    } else {
      end = std::min(path.find('\\'), path.size());
    }
    std::string_view name = path.substr(0, end);
    path.remove_prefix(end == path.size() ? end : end + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (count > 0) --count;
      continue;
    }
    if (count < parsed.names.size()) {
      parsed.names[count].assign(name);
    } else {
      parsed.names.emplace_back(name);
    }
    ++count;
  }
  parsed.names.resize(count);
}

}  // namespace

DosPath take_dos_path(std::string&& text) {
  DosPath parsed;
  parsed.text = std::move(text);
  take_apart(parsed);
  return parsed;
}

void parse_dos_path_into(DosPath& parsed, std::string_view path) {
  parsed.text.assign(path);
  take_apart(parsed);
}

FirstTries first_tries(std::string_view typed) {
  FirstTries tries;
  first_tries_into(tries, typed);
  return tries;
}

void first_tries_into(FirstTries& tries, std::string_view typed) {
  tries.names[0].assign(typed);
  tries.names[1].assign(typed);
  // Raised in place: the second try is needed only where a letter rose.
  bool raised = false;
  for (char& c : tries.names[1]) {
    const char upper = fold_case(c);
    raised |= upper != c;
    c = upper;
  }
  tries.count = raised ? 2 : 1;
}

DriveNames typed_drive_path(const DosPath& parsed) {
  DriveNames path;
  for (const std::string& name : parsed.names) path.push_back(name);
  return path;
}

}  // namespace dos
