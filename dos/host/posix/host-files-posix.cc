// The operator's files on a POSIX host, as the Linux and the portable host
// both keep them: host paths made absolute, new files made, renamed,
// removed and listed by the *at calls, each path reached as the host's own
// file says (host-files-posix.h).
#include "dos/host/posix/host-files-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace dos {

namespace posix {

// Where the process may, a new file takes over the owner, group and mode
// of the one it replaces (a run as root leaves the board's files to their
// user; the umask would otherwise have cut the mode): each set only where
// the new file's differs.
std::optional<GivenToNew> given_to(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return GivenToNew{st.st_uid, st.st_gid, st.st_mode & 07777U};
}

void take_over(int fd, const host::Target& replaced, const GivenToNew& given) {
  if (!replaced.exists) return;
  if (given.owner != replaced.owner || given.group != replaced.group) {
    if (::fchown(fd, replaced.owner, replaced.group) != 0) {
      // Not ours to give away: the file is then the process's own.
    }
  }
  if (given.mode != replaced.mode) ::fchmod(fd, static_cast<mode_t>(replaced.mode));
}

void take_over(int fd, const host::Target& replaced) {
  if (!replaced.exists) return;
  if (std::optional<GivenToNew> given = given_to(fd)) take_over(fd, replaced, *given);
}

std::string follow_links(std::string path) {
  for (int hops = 0; hops < max_links; ++hops) {
    char target[4096];
    const AtPath at = reach(path);
    ssize_t size = ::readlinkat(at.dir, at.name.c_str(), target, sizeof target);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target) return path;
    std::string next(target, static_cast<std::size_t>(size));
    path = next.front() == '/' ? next : host::directory_of(path).append(next);
  }
  return path;
}

int remove_leftover(const std::string& path, long process, int open_flags,
                    bool (*unlocked)(int fd)) {
  // A process of that number alive (or not ours to signal) may be the run.
  if (::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM) return EBUSY;
  // A run in another process namespace has its own numbers: its lock
  // tells. Only a regular file, never through a link.
  const AtPath at = reach(path);
  Descriptor file(::openat(at.dir, at.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | open_flags));
  if (file.get() < 0) return errno;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EBUSY;
  if (!unlocked(file.get())) return EBUSY;
  return ::unlinkat(at.dir, at.name.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace posix

namespace host {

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

int write_refused(const std::string& path) {
  const posix::AtPath at = posix::reach(path);
  return ::faccessat(at.dir, at.name.c_str(), W_OK, 0) == 0 ? 0 : errno;
}

Result<std::unique_ptr<WrittenFile>> create_new(const std::string& path, const Target& replaced) {
  const mode_t mode = replaced.exists ? static_cast<mode_t>(replaced.mode) : 0666;
  const posix::AtPath at = posix::reach(path);
  const int fd = ::openat(at.dir, at.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return {.error = errno};
  posix::take_over(fd, replaced);
  return {posix::written_file(fd)};
}

int rename_over(const std::string& from, const std::string& to) {
  const posix::AtPath old_path = posix::reach(from), new_path = posix::reach(to);
  return ::renameat(old_path.dir, old_path.name.c_str(), new_path.dir, new_path.name.c_str()) == 0
             ? 0
             : errno;
}

int remove_file(const std::string& path) {
  const posix::AtPath at = posix::reach(path);
  return ::unlinkat(at.dir, at.name.c_str(), 0) == 0 ? 0 : errno;
}

void list_names(const std::string& directory, const std::function<void(std::string_view)>& each) {
  const posix::AtPath at = posix::reach(directory);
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

}  // namespace host

}  // namespace dos
