// What a host folder as a drive is on every host: reading stays inside the
// folder, as each host's drive keeps it (folder-drive-*.cc under
// dos/host); writing is the operator's side, where a file is
// replaced whole by its host path (replacing-file.h).
#pragma once

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/io/io.h"
#include "dos/replace/replace.h"

namespace dos {

class FolderDrive : public Drive {
 public:
  Result<std::unique_ptr<NewFile>> create(std::string_view path, bool known_absent) override {
    return start_replacing(operator_path(path), known_absent);
  }
  int remove(std::string_view path) override { return host::remove_file(operator_path(path)); }
  bool writable() const override { return true; }
  int check_folder_for_writing(std::string_view path) override {
    Result<host::Target> found = host::look_at(operator_path(path));
    if (!found.ok()) return found.error;
    if (!found.value.exists) return ENOENT;
    if (!found.value.directory) return ENOTDIR;
    return found.value.refused;
  }
  int hold_folder(std::string_view path) override {
    Result<std::string> held = host::hold_directory(host_path(path));
    // A host that holds no directory goes by the path, as before.
    if (held.error == ENOTSUP) return 0;
    if (!held.ok()) return held.error;
    held_folder_ = std::string(path);
    held_prefix_ = std::move(held.value);
    holding_ = true;
    return 0;
  }
  std::optional<std::string> host_path_of(std::string_view path) const override {
    return host::absolute_path(operator_path(path));
  }
  std::optional<std::string> shown_host_path_of(std::string_view path) const override {
    // The drive's root made absolute, with no "." or ".." left, as the
    // host finds it (the operator's own path); below it the names as they
    // lie on the drive, whose own links the line does not follow.
    const std::string root = host_path({});
    return host::absolute_path(root) + host_path(path).substr(root.size());
  }

 protected:
  // The host path of `path`, a path of exact names below the folder.
  virtual std::string host_path(std::string_view path) const = 0;

  // The host path the operator's side reaches `path` by: through the held
  // folder where it lies there, so that what is made there lands in the
  // folder that was checked, whatever its path names meanwhile.
  std::string operator_path(std::string_view path) const {
    if (holding_) {
      if (path == held_folder_) return held_prefix_;
      if (held_folder_.empty()) return held_prefix_ + std::string(path);
      if (path.size() > held_folder_.size() && path.starts_with(held_folder_) &&
          path[held_folder_.size()] == '/') {
        return held_prefix_ + std::string(path.substr(held_folder_.size() + 1));
      }
    }
    return host_path(path);
  }

 private:
  bool holding_ = false;
  std::string held_folder_;  // exact names below the folder
  std::string held_prefix_;  // the host path that reaches it, with its final separator
};

}  // namespace dos
