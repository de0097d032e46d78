// DOS paths taken apart: a drive letter and names, with "." and ".."
// taken away as DOS takes them, never above the drive's root.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dos/disc/drive-names.h"

namespace dos {

// A DOS path taken apart once, for every step of a job (a copy opens its
// source, finds its target and names both) that would otherwise parse it
// again. It holds its own text: it outlives the line it was read from.
struct DosPath {
  char drive = 0;                  // 'A' to 'Z', '?' for no drive, 0 for the current directory
  std::vector<std::string> names;  // no ".", "..", or empty names left
  std::string text;                // the path as given, which DOS reads up to its first NUL
};

// Splits a DOS path into its drive and names, taking "." and ".." away
// lexically. `path` is read up to its first NUL, as DOS reads a path.
DosPath parse_dos_path(std::string_view path);
// The same, its text taken over rather than copied.
DosPath take_dos_path(std::string&& path);
// The same, into `parsed`, whose text and names keep their room: for a
// path taken apart once an area, in one DosPath kept for the run.
void parse_dos_path_into(DosPath& parsed, std::string_view path);

// The names of `parsed` as typed, as a path on its drive.
DriveNames typed_drive_path(const DosPath& parsed);

// What the case rule tries first for a name or path, before it reads any
// directory: as typed, then in capitals where that differs (the names on
// a disc are in capitals far more often than as typed).
struct FirstTries {
  std::array<std::string, 2> names;
  std::size_t count = 0;
  const std::string* begin() const { return names.data(); }
  const std::string* end() const { return names.data() + count; }
  const std::string& typed() const { return names[0]; }
};
FirstTries first_tries(std::string_view typed);
// The same, made in `tries` in place of what it held, its room kept.
void first_tries_into(FirstTries& tries, std::string_view typed);

}  // namespace dos
