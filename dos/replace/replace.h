// Replacing the operator's files: the one policy for putting a file in
// place whole (replacing-file.h, replace.cc), and the host calls on the
// operator's side, named by host paths, that it and the kit's checks ask
// of each host (host-files-linux.cc, host-files-win32.cc).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/io/io.h"
#include "dos/replace/replacing-file.h"

namespace dos::host {

// The characters that end a folder's name in the host's paths.
std::string_view path_separators();

// The directory part of a host path, with its final separator, or "" for
// a bare name.
inline std::string directory_of(std::string_view path) {
  const std::size_t end = path.find_last_of(path_separators());
  return end == std::string_view::npos ? std::string() : std::string(path.substr(0, end + 1));
}

long process_id();

// `path` from the root of the host's file system, for the kit's own lines:
// its folders as the host finds them, with no "." or ".." (nor, on POSIX,
// link) left, its last name as it is; a path that cannot be made
// absolute comes back as it is.
std::string absolute_path(const std::string& path);

// Whether the folder `inner` is the file or folder `outer`, or lies below
// it, by the identity of what each names (links followed), whatever the
// names and the mounts they are reached by. False where either is not
// there; nothing where the question cannot be asked to its end for want
// of descriptors or memory (on POSIX hosts).
std::optional<bool> whether_within(const std::string& inner, const std::string& outer);

// The same, where a question cut short takes the safe side: within.
inline bool lies_within(const std::string& inner, const std::string& outer) {
  return whether_within(inner, outer).value_or(true);
}

// A file being written, by the host's own handle, closed without a word
// where it is dropped.
class WrittenFile {
 public:
  virtual ~WrittenFile() = default;
  virtual int write(const char* data, std::size_t size) = 0;
  // Takes the host's lock on the file, held until the file is dropped,
  // closed or not, so that a run that finds it under a hidden name knows
  // its writer is alive (remove_abandoned).
  virtual int lock() = 0;
  // A close that fails is a failure: the bytes may not be on the disk.
  virtual int close() = 0;
  // Gives a file that create_unnamed made the name `path`; EEXIST where
  // the name is taken. Also after close, where the file is locked.
  virtual int link_as(const std::string& path) = 0;
  // Puts a file that create_unnamed made, closed and locked, in place of
  // `target`: linked under the first name `hidden` gives that is free,
  // then renamed over the target; a run interrupted in between removes
  // the hidden name (interruption.h).
  virtual int put_over(const std::string& target, const std::function<std::string()>& hidden) = 0;
};

// Holds the directory `path` open for the rest of the run: the host path
// that reaches it through what is held, whatever `path` names meanwhile,
// with its final separator; ENOTSUP where the host has no such path.
Result<std::string> hold_directory(const std::string& path);

// What stands where a file is to be replaced.
struct Target {
  std::string path;  // the operator's links followed to what they name
  bool exists = false;
  bool directory = false;
  // Neither a file nor a folder (a device, a pipe, a socket): a file put
  // in its place would do away with it, so none is.
  bool special = false;
  int refused = 0;  // why the host would not let it be replaced (EACCES)
  // What a new file takes over from the one it replaces, where the host
  // keeps such things (POSIX: mode, owner and group).
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
};

// Looks at `path`, following links there as the host follows them.
Result<Target> look_at(const std::string& path);

// A new file at `path`, which must not exist (EEXIST where it does), that
// takes over what `replaced` keeps where `replaced` exists.
Result<std::unique_ptr<WrittenFile>> create_new(const std::string& path, const Target& replaced);

// A file with no name yet in `directory` ("" for the current one), that
// takes over what `replaced` keeps where `replaced` exists; ENOTSUP where
// the host or its file system has none.
Result<std::unique_ptr<WrittenFile>> create_unnamed(const std::string& directory,
                                                    const Target& replaced);

// Moves `from` over `to`, in one step.
int rename_over(const std::string& from, const std::string& to);

int remove_file(const std::string& path);

// Calls `each` with every name in `directory` ("" for the current one);
// nothing where it cannot be listed.
void list_names(const std::string& directory, const std::function<void(std::string_view)>& each);

// Removes `path`, a file that a run of process `process` left under a
// hidden name, where no live run holds it: the process is gone and the
// file's lock can be taken. EBUSY where a run may still hold it.
int remove_abandoned(const std::string& path, long process);

}  // namespace dos::host
