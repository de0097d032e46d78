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
#include "dos/host/posix/host-files-posix.h"

namespace dos::host {

namespace {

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
  // By count: GCC 12 takes `up = "."` here, once inlined, for an
  // overlapping copy (-Wrestrict).
  if (up.empty()) up.assign(1, '.');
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

}  // namespace

}  // namespace dos::host

namespace dos::posix {

AtPath reach(const std::string& path) {
  return host::reached(path);
}

std::unique_ptr<host::WrittenFile> written_file(int fd) {
  return std::make_unique<host::DescriptorFile>(fd);
}

}  // namespace dos::posix

namespace dos::host {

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
    target.path = posix::follow_links(path);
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

}  // namespace dos::host

namespace dos::posix {

int look_at_opened(int fd, host::Target& seen, std::uint64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  seen.exists = true;
  seen.directory = S_ISDIR(st.st_mode);
  seen.special = !seen.directory && !S_ISREG(st.st_mode);
  // As look_at, whether the file may be written is asked by its path:
  // here only once it is to be replaced.
  seen.access_unknown = true;
  seen.mode = st.st_mode & 07777;
  seen.owner = st.st_uid;
  seen.group = st.st_gid;
  size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

}  // namespace dos::posix

namespace dos::host {

Result<std::unique_ptr<WrittenFile>> create_unnamed(const std::string& /*directory*/,
                                                    const Target& /*replaced*/) {
  return {.error = ENOTSUP};
}

int remove_abandoned(const std::string& path, long process) {
  return posix::remove_leftover(path, process, O_NOCTTY,
                                [](int fd) { return lock_whole(fd, F_RDLCK) == 0; });
}

}  // namespace dos::host
