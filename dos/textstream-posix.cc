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
  if (fd < 0) return -1;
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

}  // namespace

int create_beside(const std::string& requested, std::string& temp_path) {
  const std::string target = follow_links(requested);
  struct stat st {};
  mode_t mode = 0666;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (::access(target.c_str(), W_OK) != 0) return -1;
    mode = st.st_mode & 07777;
  }
  static std::atomic<unsigned> serial{0};
  const std::string dir = directory_of(target);
  const std::string base = target.substr(dir.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), serial++);
    std::string candidate = dir;
    candidate.append(".").append(base).append(suffix);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      // The umask applies to new files only; a replaced file keeps its mode.
      if (mode != 0666) ::fchmod(fd, mode);
      temp_path = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool replace(const std::string& temp_path, const std::string& target) {
  return ::rename(temp_path.c_str(), follow_links(target).c_str()) == 0;
}

void remove_file(const std::string& host_path) {
  ::unlink(host_path.c_str());
}

}  // namespace dos::host
