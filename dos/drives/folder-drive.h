// What a host folder as a drive is on every host: reading stays inside the
// folder, as each host's drive keeps it (folder-drive-linux.cc,
// folder-drive-win32.cc); writing is the operator's side, where a file is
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
    return start_replacing(host_path(path), known_absent);
  }
  int remove(std::string_view path) override { return host::remove_file(host_path(path)); }
  bool writable() const override { return true; }
  int check_folder_for_writing(std::string_view path) override {
    Result<host::Target> found = host::look_at(host_path(path));
    if (!found.ok()) return found.error;
    if (!found.value.exists) return ENOENT;
    if (!found.value.directory) return ENOTDIR;
    return found.value.refused;
  }
  std::optional<std::string> host_path_of(std::string_view path) const override {
    // The drive's root made absolute, with no "." or ".." left, as the
    // host finds it (the operator's own path); below it the names as they
    // lie on the drive, whose own links the line does not follow.
    const std::string root = host_path({});
    return host::absolute_path(root) + host_path(path).substr(root.size());
  }

 protected:
  // The host path of `path`, a path of exact names below the folder.
  virtual std::string host_path(std::string_view path) const = 0;
};

}  // namespace dos
