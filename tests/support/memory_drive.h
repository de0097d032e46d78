// A drive held in memory, for tests that need a drive without the host:
// what it holds, what it refuses, and how often its directories were read.
// It keeps each path by its names joined by '/', "" the root.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "dos/drives/folder-drive.h"
#include "dos/io/io.h"
#include "memory_files.h"

namespace kit_test {

class MemoryDrive : public dos::Drive, public dos::FolderSide {
 public:
  std::set<std::string> dirs{""};
  std::map<std::string, std::string> files;
  std::map<std::string, int> unreadable;  // directory → errno of any look into it
  std::map<std::string, int> listings;    // directory → times it was listed
  bool read_only = true;

  dos::Result<bool> exists(const dos::DriveNames& path, dos::Reach) override {
    if (int error = refusal(path)) return {false, error};
    return {dirs.count(path.joined()) != 0 || files.count(path.joined()) != 0};
  }

  int list(const dos::DriveNames& path, dos::Reach,
           const std::function<void(std::string_view)>& each) override {
    const std::string& dir = path.joined();
    ++listings[dir];
    if (auto it = unreadable.find(dir); it != unreadable.end()) return it->second;
    const std::string prefix = dir.empty() ? dir : dir + "/";
    auto names_in = [&](const auto& entries, auto key) {
      for (const auto& entry : entries) {
        std::string_view name = key(entry);
        if (name.size() > prefix.size() && name.starts_with(prefix) &&
            name.find('/', prefix.size()) == std::string_view::npos) {
          each(name.substr(prefix.size()));
        }
      }
    };
    names_in(dirs, [](const std::string& d) -> std::string_view { return d; });
    names_in(files, [](const auto& f) -> std::string_view { return f.first; });
    return 0;
  }

  dos::Result<std::unique_ptr<dos::Input>> open(const dos::DriveNames& path, dos::Reach) override {
    if (int error = refusal(path)) return {.error = error};
    auto it = files.find(path.joined());
    if (it == files.end()) return {.error = dirs.count(path.joined()) ? EISDIR : ENOENT};
    return {std::make_unique<MemoryInput>(it->second)};
  }

  // A file that takes its place in `files` when committed.
  dos::Result<std::unique_ptr<dos::NewFile>> create_new(const dos::DriveNames& path) override {
    return create(path);
  }
  dos::Result<std::unique_ptr<dos::NewFile>> create(const dos::DriveNames& path) override {
    if (read_only) return {.error = EROFS};
    if (int error = refusal(path)) return {.error = error};
    const std::string& name = path.joined();
    if (dirs.count(path.parent().joined()) == 0) {
      return {.error = ENOENT};
    }
    if (dirs.count(name) != 0) return {.error = EISDIR};
    return {std::make_unique<Pending>(*this, name)};
  }

  int remove(const dos::DriveNames& path) override {
    if (read_only) return EROFS;
    return files.erase(path.joined()) != 0 ? 0 : ENOENT;
  }

  bool writable() const override { return !read_only; }
  int check_folder_for_writing(const dos::DriveNames&) override { return EROFS; }
  std::optional<std::string> host_path_of(const dos::DriveNames&) const override {
    return std::nullopt;
  }

 private:
  class Pending : public dos::NewFile {
   public:
    Pending(MemoryDrive& drive, std::string path) : drive_(drive), path_(std::move(path)) {}
    int write(const char* data, std::size_t size) override {
      bytes_.append(data, size);
      return 0;
    }
    int commit() override {
      drive_.files[path_] = bytes_;
      return 0;
    }
    void discard() override {}

   private:
    MemoryDrive& drive_;
    std::string path_;
    std::string bytes_;
  };

  // The errno value of a look below a directory that cannot be read.
  int refusal(const dos::DriveNames& path) const {
    for (const auto& [dir, why] : unreadable) {
      if (path.joined().starts_with(dir + "/")) return why;
    }
    return 0;
  }
};

}  // namespace kit_test
