// The operator's files on Linux: POSIX calls, and the unnamed files of
// O_TMPFILE, linked into place by their descriptor (AT_EMPTY_PATH) or
// through /proc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/io/descriptor-posix.h"
#include "dos/replace/replace.h"

namespace dos::host {

namespace {

// Follows symbolic links from `path` to the file they name.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < posix::max_links; ++hops) {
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

class DescriptorFile : public WrittenFile {
 public:
  explicit DescriptorFile(int fd) : fd_(fd) {}
  ~DescriptorFile() override {
    if (fd_ >= 0) posix::close_fd(fd_);
  }
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  int write(const char* data, std::size_t size) override {
    return posix::write_all(fd_, data, size);
  }

  int close() override {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    return posix::close_fd(fd);
  }

  int link_as(const std::string& path) override {
    static bool by_descriptor = true;
    if (by_descriptor) {
      if (::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
      // Refused as ENOENT without the privilege to link by descriptor.
      if (errno != ENOENT) return errno;
    }
    char proc_path[48];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd_);
    if (::linkat(AT_FDCWD, proc_path, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    by_descriptor = false;
    return 0;
  }

 private:
  int fd_;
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
  std::string whole = path;
  if (whole.empty() || whole.front() != '/') {
    std::string here(PATH_MAX, '\0');
    if (::getcwd(here.data(), here.size()) == nullptr) return path;
    here.resize(std::char_traits<char>::length(here.c_str()));
    if (here.back() != '/') here += '/';
    whole = here + whole;
  }
  // The folders on the way as the host finds them, with no "." or ".."
  // and no link left; the last name as it is, since a link there is the
  // name the line speaks of; from the first folder that is not there on,
  // the names as they are.
  std::string rest;
  std::string folders = whole;
  // A last name of "." or ".." names a folder on the way, not a name.
  const std::string_view last =
      std::string_view(whole).substr(whole.find_last_of('/', whole.size() - 2) + 1);
  if (last == "./" || last == "." || last == "../" || last == "..") {
    char* real = ::realpath(whole.c_str(), nullptr);
    if (real != nullptr) {
      std::string found(real);
      std::free(real);
      if (whole.back() == '/' && found.back() != '/') found += '/';
      return found;
    }
  }
  while (folders.size() > 1) {
    const std::size_t slash = folders.rfind('/', folders.size() - 2);
    if (slash == std::string::npos) break;
    if (!rest.empty()) rest.insert(0, 1, '/');
    rest.insert(0, folders, slash + 1, std::string::npos);
    folders.resize(slash == 0 ? 1 : slash);
    char* real = ::realpath(folders.c_str(), nullptr);
    if (real != nullptr) {
      std::string found(real);
      std::free(real);
      if (found.back() != '/') found += '/';
      return found + rest;
    }
  }
  return whole;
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

Result<Target> look_at(const std::string& path) {
  Target target{path};
  struct stat st {};
  int found = ::lstat(path.c_str(), &st);
  if (found == 0 && S_ISLNK(st.st_mode)) {
    target.path = follow_links(path);
    found = ::stat(target.path.c_str(), &st);
  }
  if (found != 0) {
    if (errno == ENOENT) return {std::move(target)};
    return {.error = errno};
  }
  target.exists = true;
  target.directory = S_ISDIR(st.st_mode);
  if (::access(target.path.c_str(), W_OK) != 0) target.refused = errno;
  target.mode = st.st_mode & 07777;
  target.owner = st.st_uid;
  target.group = st.st_gid;
  return {std::move(target)};
}

Result<std::unique_ptr<WrittenFile>> create_new(const std::string& path, const Target& replaced) {
  const mode_t mode = replaced.exists ? static_cast<mode_t>(replaced.mode) : 0666;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return {.error = errno};
  if (replaced.exists) {
    // A replaced file keeps its owner and group where the process may set
    // them (a run as root leaves the board's files to their user), and its
    // mode, which the umask would otherwise have cut.
    if (::fchown(fd, replaced.owner, replaced.group) != 0) {
      // Not ours to give away: the file is then the process's own.
    }
    ::fchmod(fd, mode);
  }
  return {std::make_unique<DescriptorFile>(fd)};
}

Result<std::unique_ptr<WrittenFile>> create_unnamed(const std::string& directory) {
  if (!unnamed_files_can_be_linked()) return {.error = ENOTSUP};
  const int fd =
      ::open(directory.empty() ? "." : directory.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) return {.error = errno};
  return {std::make_unique<DescriptorFile>(fd)};
}

int rename_over(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace dos::host
