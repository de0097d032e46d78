// POSIX host calls behind the text streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "dos/host-io.h"

namespace dos::host {

long read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd, data, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool close_fd(int fd) {
  return ::close(fd) == 0 || errno == EINTR;
}

bool is_terminal(int fd) {
  return ::isatty(fd) == 1;
}

int open_for_reading(const std::string& host_path) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd < 0 ? -1 : refuse_directory(fd);
}

int refuse_directory(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

namespace {

// The directory part of a host path, with its final slash, or "" for a
// bare name.
std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links from `path` to the file they name, so that a
// link to a control file keeps pointing at the replaced file.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    char target[4096];
    ssize_t size = ::readlink(path.c_str(), target, sizeof target);
    if (size < 0 || static_cast<std::size_t>(size) >= sizeof target) return path;
    std::string next(target, static_cast<std::size_t>(size));
    path = next.front() == '/' ? next : directory_of(path).append(next);
  }
  return path;
}

// An unnamed file is linked into its directory by its descriptor, where
// the kernel allows that, or else through /proc, which shows the process's
// open files.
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

// Opens a new file under a temporary name beside `target`, or links the
// unnamed file `unnamed` there when it is not -1; the name goes to
// `temp_path`. -1 with errno on failure.
int open_temp_beside(const std::string& target, mode_t mode, int unnamed, std::string& temp_path) {
  static std::atomic<unsigned> serial{0};
  const std::string dir = directory_of(target);
  const std::string base = target.substr(dir.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), serial++);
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

bool fail_with(int error) {
  errno = error;
  return false;
}

}  // namespace

bool create_beside(const std::string& requested, bool target_exists, PendingFile& file) {
  file = PendingFile{-1, target_exists ? follow_links(requested) : requested, {}};
  struct stat st {};
  if (target_exists && ::stat(file.target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail_with(EISDIR);
    if (::access(file.target.c_str(), W_OK) != 0) return false;
    file.fd = open_temp_beside(file.target, st.st_mode & 07777, -1, file.temp_path);
    // The umask applies to new files only; a replaced file keeps its mode.
    if (file.fd >= 0) ::fchmod(file.fd, st.st_mode & 07777);
    return file.fd >= 0;
  }
  if (unnamed_files_can_be_linked()) {
    std::string dir = directory_of(file.target);
    file.fd = ::open(dir.empty() ? "." : dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (file.fd >= 0) return true;
    // Not on this file system: a named file then, which reports its own
    // failure where the directory is the cause.
  }
  file.fd = open_temp_beside(file.target, 0666, -1, file.temp_path);
  return file.fd >= 0;
}

bool put_in_place(PendingFile& file) {
  const int fd = file.fd;
  file.fd = -1;
  if (file.temp_path.empty()) {
    if (link_unnamed(fd, file.target)) {
      if (close_fd(fd)) return true;
      // The target did not exist before: without it, it is as it was.
      int error = errno;
      ::unlink(file.target.c_str());
      return fail_with(error);
    }
    // Where the target has appeared since, the file replaces it as it
    // would have replaced an older one: under a temporary name, renamed.
    int error = errno;
    if (error != EEXIST || open_temp_beside(file.target, 0, fd, file.temp_path) < 0) {
      error = errno;
      close_fd(fd);
      return fail_with(error);
    }
  }
  if (close_fd(fd) && ::rename(file.temp_path.c_str(), file.target.c_str()) == 0) return true;
  int error = errno;
  ::unlink(file.temp_path.c_str());
  return fail_with(error);
}

void discard(PendingFile& file) {
  if (file.fd >= 0) close_fd(file.fd);
  file.fd = -1;
  if (!file.temp_path.empty()) ::unlink(file.temp_path.c_str());
}

}  // namespace dos::host
