// What a host folder as a drive is on every host: reading stays inside the
// folder, as each host's drive keeps it (folder-drive-*.cc under
// dos/host); writing is the operator's side, where a file is
// replaced whole by its host path (replacing-file.h).
//
// The operator's side of a drive (FolderSide) is a host folder's alone: a
// disc image is read, and has nothing to write, remove or show a host path
// of.
#pragma once

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dos/disc/drive.h"
#include "dos/io/io.h"
#include "dos/replace/replace.h"

namespace dos {

// The operator's file opened from the host's side to be compared with
// what is to take its place (FolderSide::open_target).
struct OpenedTarget {
  Result<std::unique_ptr<Input>> file;
  // No name at all stands there, not even a link: the open was the lookup.
  bool absent = false;
  // What the open saw of the file, by its descriptor, where the drive
  // tells it and no link was followed: the replace goes by it.
  std::optional<host::Target> seen;
};

// An open_target that found no file to compare: `absent` where nothing
// stands under the name.
inline OpenedTarget target_not_opened(int error, bool absent = false) {
  OpenedTarget opened;
  opened.file.error = error;
  opened.absent = absent;
  return opened;
}

// An open_target's file, with what was seen of it where anything was.
inline OpenedTarget target_opened(Result<std::unique_ptr<Input>> file,
                                  std::optional<host::Target> seen = std::nullopt) {
  OpenedTarget opened;
  opened.file = std::move(file);
  opened.seen = std::move(seen);
  return opened;
}

// The operator's side of a drive that is a host folder: paths of exact
// names below its root, as the disc side takes them, seen
// from the host's side with links followed as the host follows them.
class FolderSide {
 public:
  virtual ~FolderSide() = default;

  // Starts a file that takes the place of whatever `path` names once
  // committed (a link there is followed, and its target replaced); the
  // directory must exist. EISDIR for a directory, EROFS where the folder
  // cannot be written.
  virtual Result<std::unique_ptr<NewFile>> create(const DriveNames& path) = 0;
  // The same for a name that does not stand in its directory (found so
  // from the host's side just now): a new name, not looked at again.
  virtual Result<std::unique_ptr<NewFile>> create_new(const DriveNames& path) = 0;

  // The file `path` names, opened from the host's side as Drive::open
  // opens it there (a link followed and told of), with no lookup before
  // it. `absent` only where nothing stands under the name; any other
  // failure is for the caller to look at as before. ENOTSUP where the
  // drive has no such open.
  virtual OpenedTarget open_target(const DriveNames& /*path*/) {
    return target_not_opened(ENOTSUP);
  }
  // Starts a file in place of `path`, as create does, where open_target
  // saw it as `seen` just now: it is not looked at again.
  virtual Result<std::unique_ptr<NewFile>> create_seen(const DriveNames& path,
                                                       const host::Target& /*seen*/) {
    return create(path);
  }

  // Removes the file `path`.
  virtual int remove(const DriveNames& path) = 0;

  virtual bool writable() const = 0;

  // Whether `path` is a folder that files can be made in, with links
  // followed: 0, or ENOENT, ENOTDIR, EACCES, EROFS (a folder that cannot
  // be written) as the reason it is not.
  virtual int check_folder_for_writing(const DriveNames& path) = 0;

  // The host path of `path`, for the kit's own lines that say where a DOS
  // path lies.
  virtual std::optional<std::string> host_path_of(const DriveNames& path) const = 0;
  // The same as the operator knows it, for a line: the path typed for the
  // drive, where host_path_of may name a held folder by its descriptor.
  virtual std::optional<std::string> shown_host_path_of(const DriveNames& path) const {
    return host_path_of(path);
  }

  // Holds the folder `path` for the rest of the run, where the host can:
  // what is made, looked up or removed in it from the host's side is then
  // reached through the folder held, not its path, so that renaming the
  // folder or putting a link in its place meanwhile changes nothing. 0, or
  // why it could not be held.
  virtual int hold_folder(const DriveNames& /*path*/) { return 0; }
};

// The operator's side of `drive`, nothing where it has none (a disc).
inline FolderSide* folder_side(Drive& drive) {
  return dynamic_cast<FolderSide*>(&drive);
}

// Whether files can be made on `drive`: not on a disc.
inline bool writable(Drive& drive) {
  FolderSide* folder = folder_side(drive);
  return folder != nullptr && folder->writable();
}

// The host path of `path` on `drive`, nothing on a drive with no host
// paths (a disc image).
inline std::optional<std::string> host_path_of(Drive& drive, const DriveNames& path) {
  FolderSide* folder = folder_side(drive);
  return folder != nullptr ? folder->host_path_of(path) : std::nullopt;
}

class FolderDrive : public Drive, public FolderSide {
 public:
  Result<std::unique_ptr<NewFile>> create(const DriveNames& path) override {
    return start_replacing(operator_path(path), nullptr);
  }
  Result<std::unique_ptr<NewFile>> create_seen(const DriveNames& /*path*/,
                                               const host::Target& seen) override {
    return start_replacing(seen.path, &seen);
  }
  Result<std::unique_ptr<NewFile>> create_new(const DriveNames& path) override {
    const host::Target absent{operator_path(path)};
    return start_replacing(absent.path, &absent);
  }
  int remove(const DriveNames& path) override { return host::remove_file(operator_path(path)); }
  bool writable() const override { return true; }
  int check_folder_for_writing(const DriveNames& path) override {
    Result<host::Target> found = host::look_at(operator_path(path));
    if (!found.ok()) return found.error;
    if (!found.value.exists) return ENOENT;
    if (!found.value.directory) return ENOTDIR;
    return found.value.refused;
  }
  int hold_folder(const DriveNames& path) override {
    Result<std::string> held = host::hold_directory(host_path(path));
    // A host that holds no directory goes by the path, as before.
    if (held.error == ENOTSUP) return 0;
    if (!held.ok()) return held.error;
    held_folder_ = path;
    held_prefix_ = std::move(held.value);
    holding_ = true;
    return 0;
  }
  std::optional<std::string> host_path_of(const DriveNames& path) const override {
    return host::absolute_path(operator_path(path));
  }
  std::optional<std::string> shown_host_path_of(const DriveNames& path) const override {
    // The drive's root made absolute, with no "." or ".." left, as the
    // host finds it (the operator's own path); below it the names as they
    // lie on the drive, whose own links the line does not follow.
    const std::string root = host_path({});
    return host::absolute_path(root) + host_path(path).substr(root.size());
  }

 protected:
  // The host path of `path`, a path of exact names below the folder.
  virtual std::string host_path(const DriveNames& path) const = 0;

  // The host path the operator's side reaches `path` by: through the held
  // folder where it lies there, so that what is made there lands in the
  // folder that was checked, whatever its path names meanwhile.
  std::string operator_path(const DriveNames& path) const {
    if (holding_ && path.within(held_folder_)) {
      // Made in one string, sized once: a list copy's path is made so for
      // every area.
      const std::string_view below = path.joined_below(held_folder_);
      std::string host;
      host.reserve(held_prefix_.size() + below.size());
      host += held_prefix_;
      host += below;
      return host;
    }
    return host_path(path);
  }

 private:
  bool holding_ = false;
  DriveNames held_folder_;   // exact names below the folder
  std::string held_prefix_;  // the host path that reaches it, with its final separator
};

}  // namespace dos
