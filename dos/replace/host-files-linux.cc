// The operator's files on Linux: POSIX calls, and the unnamed files of
// O_TMPFILE, linked into place by their descriptor (AT_EMPTY_PATH) or
// through /proc.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>

#include "dos/io/descriptor-posix.h"
#include "dos/io/interruption.h"
#include "dos/replace/replace.h"

namespace dos::host {

namespace {

// Follows symbolic links from `path` to the file they name.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < posix::max_links; ++hops) {
    char target[4096];
    const posix::AtPath at = posix::at_path(path);
    ssize_t size = ::readlinkat(at.dir, at.name.c_str(), target, sizeof target);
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

// Where the process may, a new file takes over the owner, group and mode
// of the one it replaces (a run as root leaves the board's files to their
// user; the umask would otherwise have cut the mode): each set only where
// the new file's differs.
void take_over(int fd, const Target& replaced) {
  if (!replaced.exists) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  if (st.st_uid != replaced.owner || st.st_gid != replaced.group) {
    if (::fchown(fd, replaced.owner, replaced.group) != 0) {
      // Not ours to give away: the file is then the process's own.
    }
  }
  if ((st.st_mode & 07777) != replaced.mode) ::fchmod(fd, static_cast<mode_t>(replaced.mode));
}

class DescriptorFile : public WrittenFile {
 public:
  explicit DescriptorFile(int fd) : fd_(fd) {}
  ~DescriptorFile() override {
    if (fd_ >= 0) posix::close_fd(fd_);
    if (lock_fd_ >= 0) posix::close_fd(lock_fd_);
  }
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  int write(const char* data, std::size_t size) override {
    return posix::write_all(fd_, data, size);
  }

  int lock() override {
    if (lock_fd_ >= 0) return 0;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return errno;
    // A descriptor of its own for the lock, so that the file's close is
    // still the checked one that tells whether its bytes reached the disk.
    lock_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    return lock_fd_ < 0 ? errno : 0;
  }

  int close() override {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    return posix::close_fd(fd);
  }

  int link_as(const std::string& path) override {
    const int fd = fd_ >= 0 ? fd_ : lock_fd_;
    const posix::AtPath to = posix::at_path(path);
    static bool by_descriptor = true;
    if (by_descriptor) {
      if (::linkat(fd, "", to.dir, to.name.c_str(), AT_EMPTY_PATH) == 0) return 0;
      // Refused as ENOENT without the privilege to link by descriptor.
      if (errno != ENOENT) return errno;
    }
    char proc_path[48];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc_path, to.dir, to.name.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return errno;
    by_descriptor = false;
    return 0;
  }

  int put_over(const std::string& target, const std::function<std::string()>& hidden) override {
    for (std::string name = hidden(); !name.empty(); name = hidden()) {
      // An interruption from the link to the rename removes the hidden
      // name. Held before the link: a signal that comes while the link is
      // made is delivered as it returns. A name already taken holds this
      // process's number, so it can only be a dead run's leftover.
      const int slot = interruption::hold_name(name);
      int error = link_as(name);
      if (error != 0) {
        interruption::release_name(slot);
        if (error == EEXIST) continue;
        return error;
      }
      const posix::AtPath from = posix::at_path(name), to = posix::at_path(target);
      if (::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) != 0) {
        error = errno;
        ::unlinkat(from.dir, from.name.c_str(), 0);
      }
      interruption::release_name(slot);
      return error;
    }
    return EEXIST;
  }

 private:
  int fd_;
  int lock_fd_ = -1;
};

}  // namespace

std::string_view path_separators() {
  return "/";
}

long process_id() {
  static const long pid = static_cast<long>(::getpid());
  return pid;
}

std::string absolute_path(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string here(PATH_MAX, '\0');
  if (::getcwd(here.data(), here.size()) == nullptr) return path;
  here.resize(std::char_traits<char>::length(here.c_str()));
  std::string_view rest = path;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  if (rest == ".") rest = {};
  if (here.back() != '/') here += '/';
  return here.append(rest);
}

bool lies_within(const std::string& inner, const std::string& outer) {
  struct stat outer_st {};
  if (::stat(outer.c_str(), &outer_st) != 0) return false;
  // From `inner` up through its parents to the root, each compared by
  // device and inode with `outer`.
  posix::Descriptor here(::open(inner.c_str(), O_PATH | O_CLOEXEC));
  for (int depth = 0; here.get() >= 0 && depth < 4096; ++depth) {
    struct stat st {};
    if (::fstat(here.get(), &st) != 0) return false;
    if (st.st_dev == outer_st.st_dev && st.st_ino == outer_st.st_ino) return true;
    posix::Descriptor parent(::openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat parent_st {};
    if (parent.get() < 0 || ::fstat(parent.get(), &parent_st) != 0) return false;
    // The root is its own parent.
    if (parent_st.st_dev == st.st_dev && parent_st.st_ino == st.st_ino) return false;
    here = std::move(parent);
  }
  return false;
}

Result<std::string> hold_directory(const std::string& path) {
  // Reached through /proc, which shows the process's open files, as an
  // unnamed file is linked.
  if (!unnamed_files_can_be_linked()) return {.error = ENOTSUP};
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {.error = errno};
  // Kept open to the end of the process.
  return {"/proc/self/fd/" + std::to_string(fd) + "/"};
}

Result<Target> look_at(const std::string& path) {
  Target target{path};
  struct stat st {};
  posix::AtPath at = posix::at_path(path);
  int found = ::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  if (found == 0 && S_ISLNK(st.st_mode)) {
    target.path = follow_links(path);
    at = posix::at_path(target.path);
    found = ::fstatat(at.dir, at.name.c_str(), &st, 0);
  }
  if (found != 0) {
    if (errno == ENOENT) return {std::move(target)};
    return {.error = errno};
  }
  target.exists = true;
  target.directory = S_ISDIR(st.st_mode);
  if (::faccessat(at.dir, at.name.c_str(), W_OK, 0) != 0) target.refused = errno;
  target.mode = st.st_mode & 07777;
  target.owner = st.st_uid;
  target.group = st.st_gid;
  return {std::move(target)};
}

Result<std::unique_ptr<WrittenFile>> create_new(const std::string& path, const Target& replaced) {
  const mode_t mode = replaced.exists ? static_cast<mode_t>(replaced.mode) : 0666;
  const posix::AtPath at = posix::at_path(path);
  const int fd = ::openat(at.dir, at.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return {.error = errno};
  take_over(fd, replaced);
  return {std::make_unique<DescriptorFile>(fd)};
}

Result<std::unique_ptr<WrittenFile>> create_unnamed(const std::string& directory,
                                                    const Target& replaced) {
  if (!unnamed_files_can_be_linked()) return {.error = ENOTSUP};
  const posix::AtPath at = posix::at_path(directory);
  const int fd = ::openat(at.dir, at.name.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) return {.error = errno};
  take_over(fd, replaced);
  return {std::make_unique<DescriptorFile>(fd)};
}

int rename_over(const std::string& from, const std::string& to) {
  const posix::AtPath old_path = posix::at_path(from), new_path = posix::at_path(to);
  return ::renameat(old_path.dir, old_path.name.c_str(), new_path.dir, new_path.name.c_str()) == 0
             ? 0
             : errno;
}

int remove_file(const std::string& path) {
  const posix::AtPath at = posix::at_path(path);
  return ::unlinkat(at.dir, at.name.c_str(), 0) == 0 ? 0 : errno;
}

void list_names(const std::string& directory, const std::function<void(std::string_view)>& each) {
  const posix::AtPath at = posix::at_path(directory);
  const int fd = ::openat(at.dir, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) each(entry->d_name);
  ::closedir(listing);
}

int remove_abandoned(const std::string& path, long process) {
  // A process of that number alive (or not ours to signal) may be the run.
  if (::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM) return EBUSY;
  // A run in another process namespace has its own numbers: its lock
  // tells. Only a regular file, never through a link.
  const posix::AtPath at = posix::at_path(path);
  posix::Descriptor file(
      ::openat(at.dir, at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return errno;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EBUSY;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return EBUSY;
  return ::unlinkat(at.dir, at.name.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace dos::host
