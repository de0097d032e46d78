// DOS paths on the host.
//
// Drive X: is the host directory named by the environment variable
// DOSDRIVE_X (X an upper-case letter; m: and M: are the same drive). A drive
// that is not mapped does not exist. A path without a drive letter lies in
// the host's current directory, which acts as the root of that drive.
// Backslash and slash both separate names. "." and ".." are taken as DOS
// takes them and never climb above the drive's root, so no text read from a
// disc can reach a host file outside its drive. Each name is found without
// regard to the case of a to z: the exact name wins, then the first of the
// case variants in byte order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct DosPath {
  char drive = 0;                       // 'A' to 'Z', or 0 for the current directory
  std::vector<std::string_view> names;  // no ".", "..", or empty names left
};

// Splits a DOS path into its drive and names, taking "." and ".." away
// lexically. The names are views into `path`, which is read up to its
// first NUL, as DOS reads a path.
DosPath parse_dos_path(std::string_view path);

// Folds a to z to A to Z, the only case folding DOS names know.
inline char fold_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && fold_case(a[i]) != fold_case(b[i])) return false;
  }
  return true;
}

enum class Intent {
  open,    // every name must exist
  create,  // every name but the last must exist
};

struct HostPath {
  std::string path;    // empty on failure
  int error = 0;       // an errno value on failure
  bool found = false;  // the last name exists (for Intent::create, it may not)
  bool ok() const { return error == 0; }
};

// Finds the host file that a DOS path names. For Intent::create, a last
// name that does not exist in any case is kept as given.
HostPath resolve(std::string_view dos_path, Intent intent);

// Opens for reading the file that resolve() finds for Intent::open. -1 with
// errno on failure, EISDIR for a directory (DOS opens no directory as a
// file).
int open_file(std::string_view dos_path);

// Tells the resolver that a file was created under `host_path`, so that
// later lookups of its case variants find it.
void note_created(const std::string& host_path);

}  // namespace dos
