// The operator's files on any POSIX host: each new file made under a
// hidden name beside its target and renamed over it (the host has no
// unnamed file to link into place), locked by fcntl; a held folder reached
// through its descriptor by the *at calls; where a folder lies told by its
// parents alone.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host/host.h"
#include "dos/host/posix/descriptor-posix.h"

namespace dos::host {

namespace {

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

// An fcntl lock over the whole file: a write lock on a file open for
// writing, a read lock to test one open for reading.
int lock_whole(int fd, short type) {
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd, F_SETLK, &whole) == 0 ? 0 : errno;
}

// A named file being written. Its lock is the process's fcntl lock, which
// POSIX ends at the first close of any descriptor of the file: it holds
// while the file is written, and ends with its close, just before the
// rename puts the file in place.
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

  int lock() override { return fd_ < 0 ? EBADF : lock_whole(fd_, F_WRLCK); }

  int close() override {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    return posix::close_fd(fd);
  }

  // Only a file that create_unnamed made has no name yet, and here it
  // makes none.
  int link_as(const std::string& /*path*/) override { return ENOTSUP; }
  int put_over(const std::string& /*target*/,
               const std::function<std::string()>& /*hidden*/) override {
    return ENOTSUP;
  }

 private:
  int fd_;
};

// A question of where a file lies that could not be asked to its end:
// then nobody can say the file is not on the disc, and the kit takes it
// to be. A file that is not there only leaves that one question unasked.
struct Doubt {
  bool unsure = false;
  // Notes the failure just now; false, for the question's answer.
  bool failed() {
    if (errno != ENOENT) unsure = true;
    return false;
  }
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// From the folder `inner` up through its parents to the root, each
// compared by device and inode with `outer`: "..", "../.." and on, each
// looked at from `inner` with no descriptor held but its own, so that a
// parent the process may search but not read is passed too. A parent that
// cannot be looked at leaves the answer in doubt, never "not within". A
// folder reached by a bind mount (or a null mount) of a folder below
// `outer` is not seen: from the mount's root ".." leads to the mount
// point's parent, never through `outer`.
bool reaches_by_parents(const posix::AtPath& inner, const struct stat& outer_st, Doubt& doubt) {
  struct stat st {};
  if (::fstatat(inner.dir, inner.name.c_str(), &st, 0) != 0) return doubt.failed();
  if (same_file(st, outer_st)) return true;
  // A file: its folder, then up from there.
  std::string up = S_ISDIR(st.st_mode) ? inner.name : directory_of(inner.name);
  if (up.empty()) up = ".";
  if (up.back() != '/') up += '/';
  if (!S_ISDIR(st.st_mode) && ::fstatat(inner.dir, up.c_str(), &st, 0) != 0) {
    return doubt.failed();
  }
  for (int depth = 0; depth < 4096; ++depth) {
    if (same_file(st, outer_st)) return true;
    up += "../";
    struct stat parent_st {};
    if (up.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return doubt.failed();
    }
    if (::fstatat(inner.dir, up.c_str(), &parent_st, 0) != 0) return doubt.failed();
    // The root is its own parent.
    if (same_file(parent_st, st)) return false;
    st = parent_st;
  }
  errno = ELOOP;
  return doubt.failed();
}

// A folder the run holds open, by the path it was held by: a path below
// it is reached through its descriptor by the *at calls, whatever the
// path names meanwhile, as the held folder of the Linux host is.
struct HeldFolder {
  std::string path;  // with its final slash
  posix::Descriptor fd;
};

std::vector<HeldFolder>& held_folders() {
  static std::vector<HeldFolder> held;
  return held;
}

// A host path as a directory and a name for the *at calls: through a held
// folder where it lies in one, else as it is.
posix::AtPath reached(const std::string& path) {
  for (const HeldFolder& folder : held_folders()) {
    if (path.starts_with(folder.path)) {
      std::string rest = path.substr(folder.path.size());
      return {folder.fd.get(), rest.empty() ? std::string(".") : std::move(rest)};
    }
    if (path.size() + 1 == folder.path.size() && folder.path.starts_with(path)) {
      return {folder.fd.get(), "."};
    }
  }
  return {AT_FDCWD, path.empty() ? std::string(".") : path};
}

// Follows symbolic links from `path` to the file they name.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < posix::max_links; ++hops) {
    char target[4096];
    const posix::AtPath at = reached(path);
    ssize_t size = ::readlinkat(at.dir, at.name.c_str(), target, sizeof target);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target) return path;
    std::string next(target, static_cast<std::size_t>(size));
    path = next.front() == '/' ? next : directory_of(path).append(next);
  }
  return path;
}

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

std::optional<bool> whether_within(const std::string& inner, const std::string& outer) {
  // By identity alone: the host keeps no table of its mounts that POSIX
  // lets the kit read, so a folder of the disc reached through another
  // mount of it is not told (docs/host-layer.md).
  Doubt doubt;
  struct stat outer_st {};
  const bool within = ::stat(outer.c_str(), &outer_st) == 0
                          ? reaches_by_parents(reached(inner), outer_st, doubt)
                          : doubt.failed();
  if (!within && doubt.unsure) return std::nullopt;
  return within;
}

Result<std::string> hold_directory(const std::string& path) {
  // No host path reaches a descriptor here: the folder keeps its path, and
  // this host reaches what lies below that path through the descriptor.
  HeldFolder folder{path.empty() ? std::string("./") : path,
                    posix::Descriptor(::open(path.empty() ? "." : path.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
  if (folder.fd.get() < 0) return {.error = errno};
  if (folder.path.back() != '/') folder.path += '/';
  held_folders().push_back(std::move(folder));
  return {.error = ENOTSUP};
}

Result<Target> look_at(const std::string& path) {
  Target target{path};
  struct stat st {};
  posix::AtPath at = reached(path);
  int found = ::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  if (found == 0 && S_ISLNK(st.st_mode)) {
    target.path = follow_links(path);
    at = reached(target.path);
    found = ::fstatat(at.dir, at.name.c_str(), &st, 0);
  }
  if (found != 0) {
    if (errno == ENOENT) return {std::move(target)};
    return {.error = errno};
  }
  target.exists = true;
  target.directory = S_ISDIR(st.st_mode);
  target.special = !target.directory && !S_ISREG(st.st_mode);
  if (::faccessat(at.dir, at.name.c_str(), W_OK, 0) != 0) target.refused = errno;
  target.mode = st.st_mode & 07777;
  target.owner = st.st_uid;
  target.group = st.st_gid;
  return {std::move(target)};
}

Result<std::unique_ptr<WrittenFile>> create_new(const std::string& path, const Target& replaced) {
  const mode_t mode = replaced.exists ? static_cast<mode_t>(replaced.mode) : 0666;
  const posix::AtPath at = reached(path);
  const int fd = ::openat(at.dir, at.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return {.error = errno};
  take_over(fd, replaced);
  return {std::make_unique<DescriptorFile>(fd)};
}

Result<std::unique_ptr<WrittenFile>> create_unnamed(const std::string& /*directory*/,
                                                    const Target& /*replaced*/) {
  return {.error = ENOTSUP};
}

int rename_over(const std::string& from, const std::string& to) {
  const posix::AtPath old_path = reached(from), new_path = reached(to);
  return ::renameat(old_path.dir, old_path.name.c_str(), new_path.dir, new_path.name.c_str()) == 0
             ? 0
             : errno;
}

int remove_file(const std::string& path) {
  const posix::AtPath at = reached(path);
  return ::unlinkat(at.dir, at.name.c_str(), 0) == 0 ? 0 : errno;
}

void list_names(const std::string& directory, const std::function<void(std::string_view)>& each) {
  const posix::AtPath at = reached(directory);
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
  const posix::AtPath at = reached(path);
  posix::Descriptor file(
      ::openat(at.dir, at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return errno;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EBUSY;
  if (lock_whole(file.get(), F_RDLCK) != 0) return EBUSY;
  return ::unlinkat(at.dir, at.name.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace dos::host
