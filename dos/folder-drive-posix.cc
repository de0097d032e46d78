// A host folder as a drive, on a POSIX host.
//
// Reading stays inside the folder: on Linux the kernel resolves each path
// beneath a descriptor of the folder (openat2 with RESOLVE_IN_ROOT), and
// where it cannot, the drive walks the path name by name, opening each with
// O_NOFOLLOW and resolving every link itself the same way. Writing is the
// operator's side, with host paths and links followed as usual.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

#include "dos/descriptor-posix.h"
#include "dos/drive.h"

namespace dos {

namespace {

using posix::close_fd;
using posix::Descriptor;

// Links followed in one path at most, as the kernel follows them.
constexpr int max_links = 40;

bool fail_with(int error) {
  errno = error;
  return false;
}

// --- reading inside the folder ---------------------------------------------

// Opens `path` below `root` as openat2 with RESOLVE_IN_ROOT does, by hand:
// every name is opened with O_NOFOLLOW from the directory before it, a
// link's text is put in front of the names still to go (an absolute one
// from the root), and ".." never leaves the root. The last name is opened
// with `flags`; with O_NOFOLLOW among them, a link there is not followed.
// With `refuse_links`, any link on the way fails the open with ELOOP.
int walk_open(int root, std::string_view path, int flags, bool refuse_links) {
  std::deque<std::string> todo;
  auto push_names = [&todo](std::string_view text) {
    std::vector<std::string> names;
    // A final slash leaves an empty last name: what stands before it must
    // then be a directory, as the host requires.
    const bool final_slash = text.size() > 1 && text.back() == '/';
    while (!text.empty()) {
      std::size_t slash = text.find('/');
      names.emplace_back(text.substr(0, slash));
      text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
    }
    if (final_slash) names.emplace_back();
    todo.insert(todo.begin(), names.begin(), names.end());
  };
  push_names(path.empty() ? std::string_view(".") : path);
  const bool follow_last = (flags & O_NOFOLLOW) == 0;
  std::vector<Descriptor> above;  // the directories from the root down
  int links = 0;
  auto here = [&] { return above.empty() ? root : above.back().get(); };
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == "..") {
      if (!above.empty()) above.pop_back();
      name = ".";
    }
    // An empty name or "." stays where it is; as the last name, it opens
    // the directory reached.
    if (name.empty() || name == ".") {
      if (!todo.empty()) continue;
      name = ".";
    }
    const bool last = todo.empty();
    if (last && !follow_last) return ::openat(here(), name.c_str(), flags | O_CLOEXEC);
    Descriptor step(::openat(here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (step.get() < 0) return -1;
    struct stat st {};
    if (::fstat(step.get(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      if (refuse_links || ++links > max_links) {
        errno = ELOOP;
        return -1;
      }
      std::string target(PATH_MAX, '\0');
      ssize_t size = ::readlinkat(step.get(), "", target.data(), target.size());
      if (size < 0) return -1;
      target.resize(static_cast<std::size_t>(size));
      if (!target.empty() && target.front() == '/') above.clear();
      push_names(target);
      if (todo.empty()) push_names(".");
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

#if defined(__linux__)
// openat2 with RESOLVE_IN_ROOT, and RESOLVE_NO_SYMLINKS with
// `refuse_links`; -1 with errno, ENOSYS where the kernel (or a sandbox in
// front of it) does not offer it.
int kernel_open(int root, std::string_view path, int flags, bool refuse_links) {
  std::string name = path.empty() ? std::string(".") : std::string(path);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_IN_ROOT | (refuse_links ? RESOLVE_NO_SYMLINKS : RESOLVE_NO_MAGICLINKS);
  for (int attempt = 0;; ++attempt) {
    long fd = ::syscall(SYS_openat2, root, name.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN: a rename raced with the lookup; another try settles it.
    if (errno != EAGAIN || attempt == 8) break;
  }
  if (errno == EPERM || errno == E2BIG) errno = ENOSYS;
  return -1;
}
#else
int kernel_open(int, std::string_view, int, bool) {
  errno = ENOSYS;
  return -1;
}
#endif

// --- writing on the operator's side ----------------------------------------

// The directory part of a host path, with its final slash, or "" for a
// bare name.
std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links from `path` to the file they name, so that a
// link to a control file keeps pointing at the replaced file.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < max_links; ++hops) {
    char target[4096];
    ssize_t size = ::readlink(path.c_str(), target, sizeof target);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target) return path;
    std::string next(target, static_cast<std::size_t>(size));
    path = next.front() == '/' ? next : directory_of(path).append(next);
  }
  return path;
}

// An unnamed file is linked into its directory by its descriptor, where
// the process may, or else through /proc, which shows its open files.
bool unnamed_files_can_be_linked() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

bool link_unnamed(int fd, const std::string& path) {
  static bool by_descriptor = true;
  if (by_descriptor) {
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
    // Refused as ENOENT without the privilege to link by descriptor.
    if (errno != ENOENT) return false;
  }
  char proc_path[48];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc_path, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  by_descriptor = false;
  return true;
}

// Opens a new file under a hidden temporary name beside `target`, or links
// the unnamed file `unnamed` there when it is not -1; the name goes to
// `temp_path`. -1 with errno on failure.
int open_temp_beside(const std::string& target, mode_t mode, int unnamed, std::string& temp_path) {
  static std::atomic<unsigned> serial{0};
  static const long pid = static_cast<long>(::getpid());
  const std::string dir = directory_of(target);
  const std::string base = target.substr(dir.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", pid, serial++);
    std::string candidate = dir;
    candidate.append(".").append(base).append(suffix);
    int fd = unnamed;
    if (unnamed < 0) {
      fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } else if (!link_unnamed(unnamed, candidate)) {
      fd = -1;
    }
    if (fd >= 0) {
      temp_path = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// A file written beside its target and put in its place when complete.
// Where the target does not exist yet and the host allows it, the file has
// no name until then, so that nothing of it is left if the process ends
// first; otherwise it has a hidden temporary name beside the target.
class PendingFile : public NewFile {
 public:
  ~PendingFile() override { drop(); }

  // False with errno on failure.
  bool start(std::string requested) {
    target_ = std::move(requested);
    struct stat st {};
    int found = ::lstat(target_.c_str(), &st);
    if (found == 0 && S_ISLNK(st.st_mode)) {
      target_ = follow_links(std::move(target_));
      found = ::stat(target_.c_str(), &st);
    }
    if (found == 0) {
      if (S_ISDIR(st.st_mode)) return fail_with(EISDIR);
      if (::access(target_.c_str(), W_OK) != 0) return false;
      fd_ = open_temp_beside(target_, st.st_mode & 07777, -1, temp_path_);
      if (fd_ < 0) return false;
      // A replaced file keeps its owner and group where the process may
      // set them (a run as root leaves the board's files to their user),
      // and its mode, which the umask would otherwise have cut.
      if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
        // Not ours to give away: the file is then the process's own.
      }
      ::fchmod(fd_, st.st_mode & 07777);
      return true;
    }
    if (errno != ENOENT) return false;
    if (unnamed_files_can_be_linked()) {
      std::string dir = directory_of(target_);
      fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
      if (fd_ >= 0) return true;
      // Not on this file system: a named file then, which reports its own
      // failure where the directory is the cause.
    }
    fd_ = open_temp_beside(target_, 0666, -1, temp_path_);
    return fd_ >= 0;
  }

  bool write(const char* data, std::size_t size) override {
    return fd_ >= 0 ? posix::write_all(fd_, data, size) : fail_with(EBADF);
  }

  bool commit() override {
    if (fd_ < 0) return fail_with(EBADF);
    const int fd = fd_;
    fd_ = -1;
    if (temp_path_.empty()) {
      if (link_unnamed(fd, target_)) {
        if (close_fd(fd)) return true;
        // The target did not exist before: without it, it is as it was.
        int error = errno;
        ::unlink(target_.c_str());
        return fail_with(error);
      }
      // Where the target has appeared since, the file replaces it as it
      // would have replaced an older one: under a temporary name, renamed.
      int error = errno;
      if (error != EEXIST || open_temp_beside(target_, 0, fd, temp_path_) < 0) {
        error = errno;
        close_fd(fd);
        return fail_with(error);
      }
    }
    if (close_fd(fd) && ::rename(temp_path_.c_str(), target_.c_str()) == 0) {
      temp_path_.clear();
      return true;
    }
    int error = errno;
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
    return fail_with(error);
  }

  void discard() override { drop(); }

 private:
  void drop() {
    if (fd_ >= 0) close_fd(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }

  int fd_ = -1;
  std::string target_;     // symbolic links followed
  std::string temp_path_;  // empty while the file has no name
};

// --- the drive ---------------------------------------------------------------

class FolderDrive : public Drive {
 public:
  FolderDrive(Descriptor root, std::string host_root, Confinement confinement)
      : root_(std::move(root)),
        host_root_(std::move(host_root)),
        walk_(confinement == Confinement::walk) {}

  bool exists(std::string_view path, Reach reach, int& error) override {
    error = 0;
    if (reach == Reach::host) {
      struct stat st {};
      if (::lstat(host_path(path).c_str(), &st) == 0) return true;
    } else {
      Descriptor found(open_inside(path, O_PATH | O_NOFOLLOW));
      if (found.get() >= 0) return true;
    }
    if (errno != ENOENT && errno != ENOTDIR) error = errno;
    return false;
  }

  int list(std::string_view path, Reach reach,
           const std::function<void(std::string_view)>& each) override {
    DIR* dir = nullptr;
    if (reach == Reach::host) {
      dir = ::opendir(host_path(path).c_str());
    } else {
      Descriptor fd(open_inside(path, O_RDONLY | O_DIRECTORY));
      if (fd.get() >= 0 && (dir = ::fdopendir(fd.get())) != nullptr) fd.release();
    }
    if (dir == nullptr) return errno;
    int error = 0;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        error = errno;
        break;
      }
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") each(name);
    }
    ::closedir(dir);
    return error;
  }

  std::unique_ptr<Input> open(std::string_view path, Reach reach) override {
    // Without blocking, so that a pipe does not hold the run; the type is
    // checked on what was opened before anything is read.
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    Descriptor fd(reach == Reach::host ? ::open(host_path(path).c_str(), flags | O_CLOEXEC)
                                       : open_inside(path, flags));
    if (fd.get() < 0) {
      // A socket, or a device without a driver, refuses to be opened.
      if (errno == ENXIO) errno = not_a_file;
      return nullptr;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : not_a_file;
      return nullptr;
    }
    return std::make_unique<posix::DescriptorInput>(fd.release(), true);
  }

  bool passes_link(std::string_view path) override {
    // O_PATH alone: a link in the last name is a link on the way too.
    Descriptor found(open_inside(path, O_PATH, true));
    return found.get() < 0;
  }

  std::unique_ptr<NewFile> create(std::string_view path) override {
    auto file = std::make_unique<PendingFile>();
    if (!file->start(host_path(path))) return nullptr;
    return file;
  }

  int remove(std::string_view path) override {
    return ::unlink(host_path(path).c_str()) == 0 ? 0 : errno;
  }

  bool writable() const override { return true; }

 private:
  std::string host_path(std::string_view path) const {
    return path.empty() ? host_root_ : host_root_ + std::string(path);
  }

  int open_inside(std::string_view path, int flags, bool refuse_links = false) {
    if (!walk_) {
      int fd = kernel_open(root_.get(), path, flags, refuse_links);
      if (fd >= 0 || errno != ENOSYS) return fd;
      walk_ = true;
    }
    return walk_open(root_.get(), path, flags, refuse_links);
  }

  Descriptor root_;
  std::string host_root_;  // with its final slash
  bool walk_;
};

}  // namespace

std::unique_ptr<Drive> open_folder_drive(const std::string& host_path, Confinement confinement) {
  Descriptor root(::open(host_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return nullptr;
  std::string host_root = host_path;
  if (host_root.back() != '/') host_root += '/';
  return std::make_unique<FolderDrive>(std::move(root), std::move(host_root), confinement);
}

std::optional<std::string> host_drive_root(char /*letter*/) {
  return std::nullopt;
}

}  // namespace dos
