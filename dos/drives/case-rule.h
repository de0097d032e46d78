// The case rule, as the resolver and the opening and creating of files
// share it: each name of a DOS path is found without regard to the case of
// a to z, the exact name first, then its capitals, then the first of its
// other case variants in byte order. Only dos/drives includes this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/drives/path.h"

namespace dos::case_rule {

// A name found, "" where there is none.
using Name = Result<std::string>;

// A DOS path's names laid over its drive as typed. Nothing of the path is
// copied but its last name's first tries: a path to open is made only
// where the drive is asked for one.
struct TypedPath {
  Drive* drive = nullptr;
  FolderSide* folder = nullptr;        // the drive's own side, where it has one
  DirectoryCache* listings = nullptr;  // the listings the case rule keeps
  const std::vector<std::string>* names = nullptr;
  FirstTries last;  // the last name as the case rule tries it first
  // The directories as typed.
  DriveNames dir() const;
  // The directory and the last name, as tried `i`th: made in one buffer
  // of this TypedPath, in place of the try made before.
  const DriveNames& path(std::size_t i) const;
  // The same, made in `tried` (a buffer the caller keeps) in place of
  // what it held.
  void path_into(std::size_t i, DriveNames& tried) const;

 private:
  mutable DriveNames tried_;
};

// ENOENT where the path has no name; the drive's own error where it has
// no drive to lie on.
Result<TypedPath> lay_over_drive(DriveTable& drives, const DosPath& parsed);

// The name in directory `dir` that `name` stands
// for. Of the case variants of a name the upper-case one comes first in
// byte order: where it exists, as on most discs, no directory is read.
Name find_in_any_case(DirectoryCache& listings, Drive& drive, Reach reach, const DriveNames& dir,
                      std::string_view name);

// Where the last name exists neither as typed nor in upper case in the
// directory as typed: its other variants there, where that directory
// exists, or else the names found one by one from the root.
Location find_beyond_typed(const TypedPath& typed, Reach reach, Intent intent);

// No place: why a path names nothing.
Location failure(int error);

// Forgets the listings of `dir`, from either side, once its names may
// have changed.
void forget_listings(DirectoryCache& listings, Drive& drive, const DriveNames& dir);

}  // namespace dos::case_rule
