// The operator's files on Linux: POSIX calls, and the unnamed files of
// O_TMPFILE, linked into place by their descriptor (AT_EMPTY_PATH) or
// through /proc.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dos/host/host.h"
#include "dos/host/posix/descriptor-posix.h"
#include "dos/host/posix/host-files-posix.h"
#include "dos/io/interruption.h"
#include "dos/replace/replace.h"

namespace dos::host {

namespace {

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

// A question of where a file lies that could not be asked to its end for
// want of descriptors or memory (under a limit such as ulimit -n): then
// nobody can say the file is not on the disc, and the kit takes it to be.
// A file that is not there, or a table the host does not keep, only
// leaves that one question unasked.
struct Doubt {
  bool unsure = false;
  // Notes the failure just now; false, for the question's answer.
  bool failed() {
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) unsure = true;
    return false;
  }
};

// From the folder `inner` up through its parents to the root, each
// compared by device and inode with `outer`. This misses a folder reached
// by a bind mount of a folder below `outer`: from the mount's root ".."
// leads to the mount point's parent, never through `outer`.
bool reaches_by_parents(int inner, int outer, Doubt& doubt) {
  struct stat outer_st {};
  if (::fstat(outer, &outer_st) != 0) return doubt.failed();
  posix::Descriptor here(::fcntl(inner, F_DUPFD_CLOEXEC, 0));
  if (here.get() < 0) return doubt.failed();
  for (int depth = 0; here.get() >= 0 && depth < 4096; ++depth) {
    struct stat st {};
    if (::fstat(here.get(), &st) != 0) return doubt.failed();
    if (st.st_dev == outer_st.st_dev && st.st_ino == outer_st.st_ino) return true;
    posix::Descriptor parent(::openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat parent_st {};
    if (parent.get() < 0 || ::fstat(parent.get(), &parent_st) != 0) return doubt.failed();
    // The root is its own parent.
    if (parent_st.st_dev == st.st_dev && parent_st.st_ino == st.st_ino) return false;
    here = std::move(parent);
  }
  return false;
}

// Where an opened file lies as its file system knows it, whatever mount
// it was reached by: the file system (its device's number, or, for a loop
// device, the file behind it) and the file's path from that file system's
// own root.
struct FileSystemPlace {
  dev_t device = 0;
  std::optional<std::pair<dev_t, ino_t>> backing;  // a loop device's file
  std::string path;
};

// A field of the mount table, its space, tab, newline and backslash
// written as \ooo there.
std::string unescaped(std::string_view field) {
  std::string text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] == '\\' && at + 3 < field.size() && field[at + 1] >= '0' &&
        field[at + 1] <= '3') {
      text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                (field[at + 3] - '0'));
      at += 3;
    } else {
      text += field[at];
    }
  }
  return text;
}

// The mount a descriptor was opened through: statx's mount ID, or where the
// kernel is older than that (5.8), the one /proc/self/fdinfo shows.
std::optional<unsigned long long> mount_of(int fd, Doubt& doubt) {
  struct statx stx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &stx) == 0 &&
      (stx.stx_mask & STATX_MNT_ID) != 0) {
    return stx.stx_mnt_id;
  }
  char info_path[48];
  std::snprintf(info_path, sizeof info_path, "/proc/self/fdinfo/%d", fd);
  std::FILE* info = std::fopen(info_path, "re");
  if (info == nullptr) {
    doubt.failed();
    return std::nullopt;
  }
  std::optional<unsigned long long> id;
  char line[256];
  while (std::fgets(line, sizeof line, info) != nullptr) {
    unsigned long long value = 0;
    if (std::sscanf(line, "mnt_id: %llu", &value) == 1) id = value;
  }
  std::fclose(info);
  return id;
}

// The file behind a loop device, as sysfs names it, by its identity.
std::optional<std::pair<dev_t, ino_t>> loop_backing_file(dev_t device, Doubt& doubt) {
  char sys_path[96];
  std::snprintf(sys_path, sizeof sys_path, "/sys/dev/block/%u:%u/loop/backing_file",
                ::major(device), ::minor(device));
  std::FILE* named = std::fopen(sys_path, "re");
  if (named == nullptr) {
    doubt.failed();
    return std::nullopt;
  }
  std::string path(PATH_MAX + 1, '\0');
  const bool read = std::fgets(path.data(), static_cast<int>(path.size()), named) != nullptr;
  std::fclose(named);
  if (!read) return std::nullopt;
  path.resize(path.find_first_of("\n\0"));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// The place of the file open on `fd`: its path as this process sees it
// (/proc/self/fd), less the mount point of the mount it was opened
// through, joined to that mount's root inside its file system, both from
// the mount table. Nothing where any of them cannot be had or do not fit
// (a file reached by no path from this process's root).
std::optional<FileSystemPlace> place_in_file_system(int fd, Doubt& doubt) {
  const std::optional<unsigned long long> mount = mount_of(fd, doubt);
  if (!mount) return std::nullopt;
  char fd_path[48];
  std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd);
  std::string seen(PATH_MAX + 1, '\0');
  const ssize_t size = ::readlink(fd_path, seen.data(), seen.size());
  if (size < 0) doubt.failed();
  if (size <= 0 || static_cast<std::size_t>(size) >= seen.size()) return std::nullopt;
  seen.resize(static_cast<std::size_t>(size));
  if (seen.front() != '/') return std::nullopt;
  std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) {
    doubt.failed();
    return std::nullopt;
  }
  std::optional<FileSystemPlace> place;
  char* line = nullptr;
  std::size_t room = 0;
  while (!place && ::getline(&line, &room, table) > 0) {
    // mount-ID parent-ID major:minor root mount-point options ...
    unsigned long long id = 0;
    unsigned major = 0, minor = 0;
    int fields_end = 0;
    if (std::sscanf(line, "%llu %*u %u:%u %n", &id, &major, &minor, &fields_end) != 3 ||
        id != *mount) {
      continue;
    }
    std::string_view rest(line + fields_end);
    const std::size_t root_end = rest.find(' ');
    if (root_end == std::string_view::npos) break;
    const std::string root = unescaped(rest.substr(0, root_end));
    rest.remove_prefix(root_end + 1);
    const std::string mount_point = unescaped(rest.substr(0, rest.find(' ')));
    std::string_view below = seen;
    if (mount_point != "/") {
      if (!below.starts_with(mount_point)) break;
      below.remove_prefix(mount_point.size());
      if (!below.empty() && below.front() != '/') break;
    } else {
      below.remove_prefix(1);
    }
    while (below.starts_with('/')) below.remove_prefix(1);
    std::string path = root;
    if (!path.ends_with('/')) path += '/';
    path.append(below);
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    const dev_t device = ::makedev(major, minor);
    place = FileSystemPlace{device, loop_backing_file(device, doubt), std::move(path)};
  }
  std::free(line);
  std::fclose(table);
  return place;
}

// Whether the folder open on `inner` is the file open on `outer` or lies
// below it in the same file system, by the mount table: so a folder of the
// disc is found by whatever mount it is reached (a bind mount of the disc
// or of a folder in it, the disc's file system mounted twice). A loop
// device counts as the file behind it: a folder on an image mounted
// through one is a folder of that image, and of another loop device's
// mount of the same image. What the kit cannot see: a file system that
// serves another's files under another device (FUSE, as bindfs; an
// overlay, whose writes go to its upper folder, not its lower one), and
// an image copied or mounted through a device that is no loop device.
bool nests_in_file_system(int inner, int outer, Doubt& doubt) {
  const std::optional<FileSystemPlace> in = place_in_file_system(inner, doubt);
  struct stat outer_st {};
  if (!in) return false;
  if (::fstat(outer, &outer_st) != 0) return doubt.failed();
  // The disc as an image file, mounted through a loop device, or as a
  // device that is mounted.
  if (S_ISREG(outer_st.st_mode)) {
    return in->backing && in->backing == std::pair{outer_st.st_dev, outer_st.st_ino};
  }
  if (S_ISBLK(outer_st.st_mode)) return in->device == outer_st.st_rdev;
  const std::optional<FileSystemPlace> out = place_in_file_system(outer, doubt);
  if (!out) return false;
  const bool same_file_system =
      in->backing || out->backing ? in->backing == out->backing : in->device == out->device;
  if (!same_file_system) return false;
  if (out->path == "/" || in->path == out->path) return true;
  return in->path.starts_with(out->path) && in->path[out->path.size()] == '/';
}

}  // namespace

}  // namespace dos::host

namespace dos::posix {

AtPath reach(const std::string& path) {
  return at_path(path);
}

std::unique_ptr<host::WrittenFile> written_file(int fd) {
  return std::make_unique<host::DescriptorFile>(fd);
}

}  // namespace dos::posix

namespace dos::host {

std::optional<bool> whether_within(const std::string& inner, const std::string& outer) {
  // Each opened once, and both questions asked of what was opened.
  Doubt doubt;
  const posix::Descriptor outer_fd(::open(outer.c_str(), O_PATH | O_CLOEXEC));
  if (outer_fd.get() < 0) doubt.failed();
  const posix::Descriptor inner_fd(outer_fd.get() < 0 ? -1
                                                      : ::open(inner.c_str(), O_PATH | O_CLOEXEC));
  if (outer_fd.get() >= 0 && inner_fd.get() < 0) doubt.failed();
  const bool within = outer_fd.get() >= 0 && inner_fd.get() >= 0 &&
                      (reaches_by_parents(inner_fd.get(), outer_fd.get(), doubt) ||
                       nests_in_file_system(inner_fd.get(), outer_fd.get(), doubt));
  if (!within && doubt.unsure) return std::nullopt;
  return within;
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

namespace {

// Whether the host lets the process write the file `st` tells of, where
// that file itself answers it: its owner is the process's real user, for
// whom the owner's bits alone count (whatever access list the file has),
// the owner's write bit is set, and its file system says it is not
// immutable. A file system mounted read-only then refuses the new file
// beside it, as it would have refused the write, with the same EROFS.
// Anything else (a folder, another's file, a file system that keeps no
// immutable flag) is asked of the host.
bool owner_may_write(const struct statx& st) {
  static const uid_t real_user = ::getuid();
  return S_ISREG(st.stx_mode) && (st.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0 &&
         (st.stx_attributes & STATX_ATTR_IMMUTABLE) == 0 && st.stx_uid == real_user &&
         (st.stx_mode & S_IWUSR) != 0;
}

// What stands at `at`, as statx tells it; where a sandbox in front of the
// kernel refuses statx (EPERM, as older container filters do), or the C
// library has no answer for a kernel without it, as fstatat does, with no
// flags told.
int look_up(const posix::AtPath& at, int flags, struct statx& st) {
  static bool by_statx = true;
  if (by_statx) {
    if (::statx(at.dir, at.name.c_str(), flags | AT_STATX_SYNC_AS_STAT,
                STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID, &st) == 0) {
      return 0;
    }
    if (errno != ENOSYS && errno != EPERM) return -1;
    by_statx = false;
  }
  struct stat old {};
  if (::fstatat(at.dir, at.name.c_str(), &old, flags) != 0) return -1;
  st = {};
  st.stx_mode = static_cast<std::uint16_t>(old.st_mode);
  st.stx_uid = old.st_uid;
  st.stx_gid = old.st_gid;
  return 0;
}

}  // namespace

Result<Target> look_at(const std::string& path) {
  Target target{path};
  struct statx st {};
  posix::AtPath at = posix::at_path(path);
  int found = look_up(at, AT_SYMLINK_NOFOLLOW, st);
  if (found == 0 && S_ISLNK(st.stx_mode)) {
    target.path = posix::follow_links(path);
    at = posix::at_path(target.path);
    found = look_up(at, 0, st);
  }
  if (found != 0) {
    if (errno == ENOENT) return {std::move(target)};
    return {.error = errno};
  }
  target.exists = true;
  target.directory = S_ISDIR(st.stx_mode);
  target.special = !target.directory && !S_ISREG(st.stx_mode);
  if (!owner_may_write(st) && ::faccessat(at.dir, at.name.c_str(), W_OK, 0) != 0) {
    target.refused = errno;
  }
  target.mode = st.stx_mode & 07777;
  target.owner = st.stx_uid;
  target.group = st.stx_gid;
  return {std::move(target)};
}

}  // namespace dos::host

namespace dos::posix {

int look_at_opened(int fd, host::Target& seen, std::uint64_t& size) {
  // One statx of the descriptor in place of the fstat that tells an
  // opened file's type and size; fstat where statx is refused, as look_up
  // falls back.
  static bool by_statx = true;
  struct statx st {};
  bool answered = false;
  if (by_statx) {
    answered = ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT,
                       STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE, &st) == 0;
    if (!answered && errno != ENOSYS && errno != EPERM) return -1;
    by_statx = answered;
  }
  if (!answered) {
    struct stat old {};
    if (::fstat(fd, &old) != 0) return -1;
    st.stx_mode = static_cast<std::uint16_t>(old.st_mode);
    st.stx_uid = old.st_uid;
    st.stx_gid = old.st_gid;
    st.stx_size = static_cast<std::uint64_t>(old.st_size);
  }
  seen.exists = true;
  seen.directory = S_ISDIR(st.stx_mode);
  seen.special = !seen.directory && !S_ISREG(st.stx_mode);
  // The owner's own file answers it here; anything else is asked by the
  // path, as look_at asks, but only once the file is to be replaced.
  seen.access_unknown = !host::owner_may_write(st);
  seen.mode = st.stx_mode & 07777;
  seen.owner = st.stx_uid;
  seen.group = st.stx_gid;
  size = st.stx_size;
  return 0;
}

}  // namespace dos::posix

namespace dos::host {

Result<std::unique_ptr<WrittenFile>> create_unnamed(const std::string& directory,
                                                    const Target& replaced) {
  if (!unnamed_files_can_be_linked()) return {.error = ENOTSUP};
  const posix::AtPath at = posix::at_path(directory);
  const int fd = ::openat(at.dir, at.name.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd < 0) return {.error = errno};
  if (replaced.exists) {
    // Every unnamed file a run makes in one folder is made alike, by one
    // process with one umask in a folder the run holds, and is given the
    // same owner, group and mode: the first is looked at, the rest go by
    // what it was given.
    static std::string given_in;
    static std::optional<posix::GivenToNew> given;
    if (!given || given_in != directory) {
      given = posix::given_to(fd);
      given_in = directory;
    }
    if (given) posix::take_over(fd, replaced, *given);
  }
  return {std::make_unique<DescriptorFile>(fd)};
}

int remove_abandoned(const std::string& path, long process) {
  return posix::remove_leftover(path, process, 0,
                                [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; });
}

}  // namespace dos::host
