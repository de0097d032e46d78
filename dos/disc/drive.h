// A drive: one disc or one host folder that DOS paths name by a letter,
// as the disc side reads it: whether a name is there, a directory's
// names, a file opened, where a name begins on the medium. A host folder
// is also the operator's side, where files are made and removed
// (FolderSide, dos/drives/folder-drive.h); a disc has no such side.
//
// A drive is reached by paths of exact names below its root (DriveNames:
// OS2, UTIL, FILES.BBS; no names for the root itself); the DOS rules that turn a
// typed DOS path into such a path (drive letters, case, "." and "..") lie
// above this interface and are the same for every kind of drive.
//
// What is read through a drive stays inside it: a symbolic link is followed
// as the disc itself would follow it, an absolute one from the drive's
// root, and neither a link nor ".." reaches above the root. Writing is the
// operator's side: there links are followed as the host follows them.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/disc/drive-names.h"
#include "dos/io/io.h"

namespace dos {

// Whether a lookup, a listing or an open takes the view from inside the
// drive (links taken as the disc takes them), the same with no symbolic
// link allowed on the way (no_links: ELOOP where there is one, so that what
// is found is what any program that follows links as the host does would
// find), or the operator's view of the host, with links followed anywhere.
enum class Reach { inside, no_links, host };

// A directory found on a drive from inside it, for the names then looked
// up in it without a walk to it from the root again: what a drive keeps
// of it is the drive's own (`first` and `size`, the extent of a disc's
// directory), good while the drive holds the same medium.
struct FoundDirectory {
  DriveNames path;                     // its exact names below the root
  std::optional<std::uint64_t> place;  // where it begins on the medium, as place() tells
  std::uint64_t first = 0;
  std::uint32_t size = 0;
};

class Drive {
 public:
  virtual ~Drive() = default;

  // Whether `path` names something, a link to nothing included: a link in
  // its last name is not followed. A name that is not there, or a
  // directory on the way that is not, is no error.
  virtual Result<bool> exists(const DriveNames& path, Reach reach) = 0;

  // Calls `each` with every name in directory `path` but "." and "..".
  virtual int list(const DriveNames& path, Reach reach,
                   const std::function<void(std::string_view)>& each) = 0;

  // Opens the regular file `path` for reading: EISDIR for a directory,
  // not_a_file for any other kind of name. A name that would block or
  // never end is never read.
  virtual Result<std::unique_ptr<Input>> open(const DriveNames& path, Reach reach) = 0;

  // Where the file or directory `path` begins on the drive's medium, as
  // Input::position() tells of a file, for a reader that orders its reads
  // to spare a drive's head: nothing on a host folder, where no place
  // costs more to reach than another.
  virtual Result<std::optional<std::uint64_t>> place(const DriveNames& /*path*/) { return {}; }

  // Finds the directory `path` from inside the drive, with its place;
  // ENOTDIR where it is a file. A drive that keeps nothing of a directory
  // gives its path and place alone.
  virtual Result<FoundDirectory> find_directory(const DriveNames& path) {
    Result<std::optional<std::uint64_t>> at = place(path);
    if (!at.ok()) return {.error = at.error};
    return {FoundDirectory{path, at.value}};
  }

  // Opens `name` in `directory` (found by find_directory() on this drive)
  // as open() opens its path, from inside the drive.
  virtual Result<std::unique_ptr<Input>> open_in(const FoundDirectory& directory,
                                                 std::string_view name, Reach reach) {
    return open(directory.path / name, reach);
  }
};

// A drive a host path was opened as, or why it could not be: `error` is
// its errno value, never 0, where there is no drive, and `why` ends the
// line that names the drive ("can't be used: No such file or directory",
// "is not an ISO 9660 image"), also where the drive is used other than as
// asked (a disc's first session in place of its last).
struct HostDrive {
  std::unique_ptr<Drive> drive;
  int error = 0;
  std::string why;
};

}  // namespace dos
