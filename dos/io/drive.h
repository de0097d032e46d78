// A drive: one disc or one host folder that DOS paths name by a letter.
//
// A drive is reached by paths of exact names below its root, joined by '/'
// ("OS2/UTIL/FILES.BBS"; "" is the root itself); the DOS rules that turn a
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

#include "dos/io/file.h"
#include "dos/io/result.h"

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
  std::string path;                    // its exact names below the root, joined by '/'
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
  virtual Result<bool> exists(std::string_view path, Reach reach) = 0;

  // Calls `each` with every name in directory `path` but "." and "..".
  virtual int list(std::string_view path, Reach reach,
                   const std::function<void(std::string_view)>& each) = 0;

  // Opens the regular file `path` for reading: EISDIR for a directory,
  // not_a_file for any other kind of name. A name that would block or
  // never end is never read.
  virtual Result<std::unique_ptr<Input>> open(std::string_view path, Reach reach) = 0;

  // Starts a new file for `path` (a link there is followed, and its target
  // replaced); the directory must exist. EISDIR for a directory, EROFS
  // where the drive cannot be written. `known_absent`: the caller has just
  // found no name at `path` from the host's side, so it is not looked at
  // again.
  virtual Result<std::unique_ptr<NewFile>> create(std::string_view path, bool known_absent) = 0;

  // Removes the file `path` from the host's side.
  virtual int remove(std::string_view path) = 0;

  virtual bool writable() const = 0;

  // Whether `path` is a folder that files can be made in, seen from the
  // host's side with links followed: 0, or ENOENT, ENOTDIR, EACCES, EROFS
  // (a drive that cannot be written) as the reason it is not.
  virtual int check_folder_for_writing(std::string_view /*path*/) { return EROFS; }

  // Where the file or directory `path` begins on the drive's medium, as
  // Input::position() tells of a file, for a reader that orders its reads
  // to spare a drive's head: nothing on a host folder, where no place
  // costs more to reach than another.
  virtual Result<std::optional<std::uint64_t>> place(std::string_view /*path*/) { return {}; }

  // Finds the directory `path` from inside the drive, with its place;
  // ENOTDIR where it is a file. A drive that keeps nothing of a directory
  // gives its path and place alone.
  virtual Result<FoundDirectory> find_directory(std::string_view path) {
    Result<std::optional<std::uint64_t>> at = place(path);
    if (!at.ok()) return {.error = at.error};
    return {FoundDirectory{std::string(path), at.value}};
  }

  // Opens `name` in `directory` (found by find_directory() on this drive)
  // as open() opens its path, from inside the drive.
  virtual Result<std::unique_ptr<Input>> open_in(const FoundDirectory& directory,
                                                 std::string_view name, Reach reach) {
    if (directory.path.empty()) return open(name, reach);
    return open(directory.path + "/" + std::string(name), reach);
  }

  // The host path of `path` where the drive is a host folder, for the
  // kit's own lines that say where a DOS path lies; nothing for a disc
  // image, whose names have no host path.
  virtual std::optional<std::string> host_path_of(std::string_view /*path*/) const {
    return std::nullopt;
  }
  // The same as the operator knows it, for a line: the path typed for the
  // drive, where host_path_of may name a held folder by its descriptor.
  virtual std::optional<std::string> shown_host_path_of(std::string_view path) const {
    return host_path_of(path);
  }

  // Holds the folder `path` for the rest of the run, where the host can:
  // what is made, looked up or removed in it from the host's side is then
  // reached through the folder held, not its path, so that renaming the
  // folder or putting a link in its place meanwhile changes nothing. 0, or
  // why it could not be held.
  virtual int hold_folder(std::string_view /*path*/) { return 0; }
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
