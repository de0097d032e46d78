// A host folder as a drive, on Linux.
//
// Reading stays inside the folder: the kernel resolves each path beneath a
// descriptor of the folder (openat2 with RESOLVE_IN_ROOT), and where it
// cannot, the drive opens the path name by name, each with O_PATH and
// O_NOFOLLOW, and resolves every link itself the same way. Writing is the
// operator's side, with host paths and links followed as usual
// (replacing-file.h).
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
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

// --- reading inside the folder ---------------------------------------------

// Opens `path` below `root` as openat2 with RESOLVE_IN_ROOT does, by hand:
// every name is opened with O_NOFOLLOW from the directory before it, a
// link's text is put in front of the names still to go (an absolute one
// from the root), and ".." never leaves the root. The last name is opened
// with `flags`; with O_NOFOLLOW among them, a link there is not followed.
// With `refuse_links`, any link on the way fails the open with ELOOP.
int open_name_by_name(int root, const DriveNames& path, int flags, bool refuse_links) {
  // The names still to go and the directories from the root down, in
  // room kept for the run: where the kernel's lookup is missing, every
  // list of a disc is opened this way. Both are emptied on every return,
  // so that no directory stays open past the walk.
  static std::deque<std::string> todo;
  static std::vector<Descriptor> above;
  struct Emptied {
    ~Emptied() {
      todo.clear();
      above.clear();
    }
  } emptied;
  // Name by name: assign() would take a fresh block of the deque each walk.
  for (std::string_view name : path) todo.emplace_back(name);
  if (todo.empty()) todo.emplace_back(".");
  const bool follow_last = (flags & O_NOFOLLOW) == 0;
  int links = 0;
  auto here = [&] { return above.empty() ? root : above.back().get(); };
  while (!todo.empty()) {
    std::string name = posix::take_next_name(todo, above);
    const bool last = todo.empty();
    if (last && !follow_last) return ::openat(here(), name.c_str(), flags | O_CLOEXEC);
    Descriptor step(::openat(here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (step.get() < 0) return -1;
    struct stat st {};
    if (::fstat(step.get(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      if (refuse_links || ++links > posix::max_links) {
        errno = ELOOP;
        return -1;
      }
      std::string target(PATH_MAX, '\0');
      ssize_t size = ::readlinkat(step.get(), "", target.data(), target.size());
      if (size < 0) return -1;
      target.resize(static_cast<std::size_t>(size));
      if (!target.empty() && target.front() == '/') above.clear();
      posix::put_names_first(todo, target);
      if (todo.empty()) posix::put_names_first(todo, ".");
      continue;
    }
    if (last) {
      // Opened again by name, with O_NOFOLLOW: a link put there since is
      // refused, never followed.
      return ::openat(here(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    }
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    above.push_back(std::move(step));
  }
  errno = ENOENT;
  return -1;
}

// openat2 with RESOLVE_IN_ROOT, and RESOLVE_NO_SYMLINKS with
// `refuse_links`; -1 with errno, ENOSYS where the kernel (or a sandbox in
// front of it) does not offer it.
int kernel_open(int root, const DriveNames& path, int flags, bool refuse_links) {
  const char* name = path.empty() ? "." : path.joined().c_str();
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_IN_ROOT | (refuse_links ? RESOLVE_NO_SYMLINKS : RESOLVE_NO_MAGICLINKS);
  for (int attempt = 0;; ++attempt) {
    long fd = ::syscall(SYS_openat2, root, name, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN: a rename raced with the lookup; another try settles it.
    if (errno != EAGAIN || attempt == 8) break;
  }
  if (errno == EPERM || errno == E2BIG) errno = ENOSYS;
  return -1;
}

// --- the drive ---------------------------------------------------------------

class LinuxFolderDrive : public FolderDrive {
 public:
  LinuxFolderDrive(Descriptor root, std::string host_root, Confinement confinement)
      : root_(std::move(root)),
        host_root_(std::move(host_root)),
        by_hand_(confinement == Confinement::name_by_name) {}

  Result<bool> exists(const DriveNames& path, Reach reach) override {
    if (reach == Reach::host) {
      struct stat st {};
      const posix::AtPath at = posix::at_path(operator_path(path));
      if (::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return {true};
    } else {
      Descriptor found(open_inside(path, O_PATH | O_NOFOLLOW, reach == Reach::no_links));
      if (found.get() >= 0) return {true};
    }
    if (errno == ENOENT || errno == ENOTDIR) return {false};
    return {false, errno};
  }

  int list(const DriveNames& path, Reach reach,
           const std::function<void(std::string_view)>& each) override {
    Descriptor fd;
    if (reach == Reach::host) {
      const posix::AtPath at = posix::at_path(operator_path(path));
      fd = Descriptor(::openat(at.dir, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
      fd = Descriptor(open_inside(path, O_RDONLY | O_DIRECTORY, reach == Reach::no_links));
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
    const posix::AtPath at =
        reach == Reach::host ? posix::at_path(operator_path(path)) : posix::AtPath{};
    Descriptor fd(reach == Reach::host
                      ? ::openat(at.dir, at.name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW)
                      : open_inside(path, flags, reach == Reach::no_links));
    if (reach == Reach::host && fd.get() < 0 && errno == ELOOP) {
      through_link = true;
      fd = Descriptor(::openat(at.dir, at.name.c_str(), flags | O_CLOEXEC));
    }
    return posix::regular_file_input(std::move(fd), through_link);
  }

  OpenedTarget open_target(const DriveNames& path) override {
    // O_NOFOLLOW fails at a link with ELOOP.
    return posix::open_target_at(host::Target{operator_path(path)},
                                 [](int error, const posix::AtPath&) { return error == ELOOP; });
  }

 private:
  std::string host_path(const DriveNames& path) const override {
    return host_root_ + path.joined();
  }

  int open_inside(const DriveNames& path, int flags, bool refuse_links) {
    if (!by_hand_) {
      int fd = kernel_open(root_.get(), path, flags, refuse_links);
      // EAGAIN after every try: renames elsewhere on a busy host kept
      // unsettling the kernel's lookup; this one lookup goes name by name.
      if (fd >= 0 || (errno != ENOSYS && errno != EAGAIN)) return fd;
      if (errno == ENOSYS) by_hand_ = true;
    }
    return open_name_by_name(root_.get(), path, flags, refuse_links);
  }

  Descriptor root_;
  std::string host_root_;  // with its final slash
  bool by_hand_;           // names opened one by one, not by the kernel's lookup
};

}  // namespace

namespace host {

Result<std::unique_ptr<Drive>> open_folder_drive(const std::string& host_path,
                                                 Confinement confinement) {
  Descriptor root(::open(host_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return {.error = errno};
  std::string host_root = host_path;
  if (host_root.back() != '/') host_root += '/';
  return {std::make_unique<LinuxFolderDrive>(std::move(root), std::move(host_root), confinement)};
}

std::optional<std::string> drive_root(char /*letter*/) {
  return std::nullopt;
}

}  // namespace host

}  // namespace dos
