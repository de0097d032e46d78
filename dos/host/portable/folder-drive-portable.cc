// A host folder as a drive, on any POSIX host.
//
// Reading stays inside the folder by a walk name by name: each name is
// opened from the directory before it with O_NOFOLLOW, every link is
// resolved by the drive itself below the folder, and ".." goes back to a
// directory the walk holds open, never to the host's parent. Writing is
// the operator's side, with host paths and links followed as usual
// (replacing-file.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "dos/drives/drives.h"
#include "dos/drives/folder-drive.h"
#include "dos/host/host.h"
#include "dos/host/posix/descriptor-posix.h"
#include "dos/host/posix/folder-target-posix.h"
#include "dos/host/posix/host-files-posix.h"

namespace dos {

namespace {

using posix::Descriptor;

// A directory opened only to look names up in it: where the host has
// O_SEARCH, without the right to read it, as a lookup needs; otherwise
// for reading, which a folder the operator may only search refuses.
#if defined(O_SEARCH)
constexpr int to_search = O_SEARCH;
#else
constexpr int to_search = O_RDONLY;
#endif

// What `name` in `dir` is, a link not followed: true for a link, false
// for anything else, nothing where it cannot be looked at.
std::optional<bool> is_link(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return S_ISLNK(st.st_mode);
}

// Walks the names `path` below `root` as a kernel lookup confined to it would: every
// name is opened with O_NOFOLLOW from the directory before it, a link's
// text is put in front of the names still to go (an absolute one from the
// root), and ".." never leaves the root. The last name, with `follow_last`
// followed where it is a link, is handed to `last` with the directory it
// lies in; `last` gives a descriptor or 0, or -1 with errno. With
// `refuse_links`, any link on the way fails the walk with ELOOP.
//
// A name opened with O_NOFOLLOW that fails is looked at again: where it is
// a link, the walk follows it; where it is not, the open's own failure
// stands. A link swapped in or out between the two fails the walk, never
// leads it on (a directory's open refuses a link; readlinkat refuses a
// name that is no link).
int walk_name_by_name(int root, const DriveNames& path, bool follow_last, bool refuse_links,
                      const std::function<int(int dir, const std::string& name)>& last) {
  std::deque<std::string> todo;
  // The drive's own names come one by one; only a link's text is split.
  for (std::string_view name : path) todo.emplace_back(name);
  if (todo.empty()) todo.emplace_back(".");
  std::vector<Descriptor> above;  // the directories from the root down
  int links = 0;
  auto here = [&] { return above.empty() ? root : above.back().get(); };
  // Follows the link `name` in the current directory: false with errno
  // where it may not or cannot be.
  auto follow = [&](const std::string& name) {
    if (refuse_links || ++links > posix::max_links) {
      errno = ELOOP;
      return false;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t size = ::readlinkat(here(), name.c_str(), target.data(), target.size());
    if (size < 0) return false;
    target.resize(static_cast<std::size_t>(size));
    if (!target.empty() && target.front() == '/') above.clear();
    posix::put_names_first(todo, target);
    if (todo.empty()) posix::put_names_first(todo, ".");
    return true;
  };
  while (!todo.empty()) {
    std::string name = posix::take_next_name(todo, above);
    if (todo.empty()) {
      const int got = last(here(), name);
      if (got >= 0 || !follow_last || name == ".") return got;
      const int error = errno;
      if (is_link(here(), name) != std::optional<bool>(true)) {
        errno = error;
        return -1;
      }
      if (!follow(name)) return -1;
      continue;
    }
    Descriptor step(
        ::openat(here(), name.c_str(),
                 to_search | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (step.get() >= 0) {
      above.push_back(std::move(step));
      continue;
    }
    const int error = errno;
    if (is_link(here(), name) != std::optional<bool>(true)) {
      errno = error;
      return -1;
    }
    if (!follow(name)) return -1;
  }
  errno = ENOENT;
  return -1;
}

// --- the drive ---------------------------------------------------------------

class PortableFolderDrive : public FolderDrive {
 public:
  PortableFolderDrive(Descriptor root, std::string host_root)
      : root_(std::move(root)), host_root_(std::move(host_root)) {}

  Result<bool> exists(const DriveNames& path, Reach reach) override {
    struct stat st {};
    int found = -1;
    if (reach == Reach::host) {
      const posix::AtPath at = posix::at_path(operator_path(path));
      found = ::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    } else {
      // A link there is there, wherever it leads.
      found = walk_name_by_name(root_.get(), path, false, reach == Reach::no_links,
                                [&st](int dir, const std::string& name) {
                                  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
                                });
    }
    if (found >= 0) return {true};
    if (errno == ENOENT || errno == ENOTDIR) return {false};
    return {false, errno};
  }

  int list(const DriveNames& path, Reach reach,
           const std::function<void(std::string_view)>& each) override {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    Descriptor fd;
    if (reach == Reach::host) {
      const posix::AtPath at = posix::at_path(operator_path(path));
      fd = Descriptor(::openat(at.dir, at.name.c_str(), flags));
    } else {
      fd = Descriptor(open_inside(path, flags, reach == Reach::no_links));
    }
    return posix::list_directory(std::move(fd), each);
  }

  Result<std::unique_ptr<Input>> open(const DriveNames& path, Reach reach) override {
    // Without blocking, so that a pipe does not hold the run; the type is
    // checked on what was opened before anything is read.
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    // From the host's side a link in the last name is followed, and told
    // of: one that leads onto the disc is not the operator's file to keep.
    bool through_link = false;
    Descriptor fd;
    if (reach == Reach::host) {
      const posix::AtPath at = posix::at_path(operator_path(path));
      fd = Descriptor(::openat(at.dir, at.name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW));
      if (fd.get() < 0 && is_link(at.dir, at.name) == std::optional<bool>(true)) {
        through_link = true;
        fd = Descriptor(::openat(at.dir, at.name.c_str(), flags | O_CLOEXEC));
      }
    } else {
      fd = Descriptor(open_inside(path, flags, reach == Reach::no_links));
    }
    return posix::regular_file_input(std::move(fd), through_link);
  }

  OpenedTarget open_target(const DriveNames& path) override {
    // O_NOFOLLOW fails at a link with an errno of the host's own, never as
    // a name not there: whether a link stands there is asked only then.
    return posix::open_target_at(host::Target{operator_path(path)},
                                 [](int, const posix::AtPath& at) {
                                   return is_link(at.dir, at.name) == std::optional<bool>(true);
                                 });
  }

 private:
  std::string host_path(const DriveNames& path) const override {
    return host_root_ + path.joined();
  }

  // Opens `path` below the folder with `flags`, the last name never
  // through a link put there since it was looked at.
  int open_inside(const DriveNames& path, int flags, bool refuse_links) {
    return walk_name_by_name(root_.get(), path, true, refuse_links,
                             [flags](int dir, const std::string& name) {
                               return ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
                             });
  }

  Descriptor root_;
  std::string host_root_;  // with its final slash
};

}  // namespace

namespace host {

// Every folder drive goes name by name here: the host gives no lookup of
// its own that keeps to a folder.
Result<std::unique_ptr<Drive>> open_folder_drive(const std::string& host_path,
                                                 Confinement /*confinement*/) {
  Descriptor root(::open(host_path.c_str(), to_search | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return {.error = errno};
  std::string host_root = host_path;
  if (host_root.back() != '/') host_root += '/';
  return {std::make_unique<PortableFolderDrive>(std::move(root), std::move(host_root))};
}

std::optional<std::string> drive_root(char /*letter*/) {
  return std::nullopt;
}

}  // namespace host

}  // namespace dos
