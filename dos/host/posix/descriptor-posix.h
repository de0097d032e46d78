// Files by descriptor on a POSIX host, shared by the standard streams, the
// folder drive and disc images.
#pragma once

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/io/file.h"
#include "dos/io/result.h"

namespace dos::posix {

// Links followed in one path at most, as the kernel follows them.
constexpr int max_links = 40;

// Like read(2) and write(2), retried on EINTR and waited out (poll) on
// EAGAIN, so that a descriptor left non-blocking by whoever set it up
// behaves as a blocking one.
Result<std::size_t> read_some(int fd, char* data, std::size_t size);
int write_all(int fd, const char* data, std::size_t size);
// The errno value of a close that reports an error.
int close_fd(int fd);

// Closes a descriptor when it goes out of scope, leaving errno as the
// failure that made it go out of scope set it.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      const int error = errno;
      close_fd(fd_);
      errno = error;
    }
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close_fd(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Reads a descriptor. Given the size a regular file had when it was
// opened, a read that comes short of what it asked for with all of that
// size delivered is taken for the end, so that no read is spent to learn
// of it; a file that has grown since reads on to its end.
class DescriptorInput : public Input {
 public:
  DescriptorInput(int fd, bool owned, std::optional<std::uint64_t> size = std::nullopt,
                  bool through_link = false)
      : fd_(fd), owned_(owned), size_(size), through_link_(through_link) {}
  ~DescriptorInput() override;
  DescriptorInput(const DescriptorInput&) = delete;
  DescriptorInput& operator=(const DescriptorInput&) = delete;
  Result<std::size_t> read(char* data, std::size_t size) override;
  int rewind() override;
  bool through_link() const override { return through_link_; }
  std::optional<std::uint64_t> size() const override { return size_; }

 private:
  int fd_;
  bool owned_;
  std::optional<std::uint64_t> size_;
  bool through_link_;
  std::uint64_t delivered_ = 0;
  bool at_end_ = false;
};

// A host path as a directory descriptor and a name for the *at calls: a
// path through a folder held open, "/proc/self/fd/<n>/<rest>", goes
// straight to descriptor <n> (which is what the path means), sparing the
// kernel its walk through /proc; any other path is taken as it is.
struct AtPath {
  int dir = AT_FDCWD;
  std::string name;
};
inline AtPath at_path(const std::string& path) {
  constexpr std::string_view held = "/proc/self/fd/";
  if (path.starts_with(held)) {
    const std::size_t slash = path.find('/', held.size());
    const std::string_view number = std::string_view(path).substr(held.size(), slash - held.size());
    if (slash != std::string::npos && !number.empty() && number.size() < 10 &&
        number.find_first_not_of("0123456789") == std::string_view::npos) {
      int fd = 0;
      for (char digit : number) fd = fd * 10 + (digit - '0');
      std::string rest = path.substr(slash + 1);
      return {fd, rest.empty() ? std::string(".") : std::move(rest)};
    }
  }
  return {AT_FDCWD, path.empty() ? std::string(".") : path};
}

// The signals that interrupt a run (a Ctrl-C, a kill, a closed terminal)
// held back while in scope, for a step that must not be cut in two: a
// file given its name and put in place, a child started and noted.
class InterruptionsHeld {
 public:
  InterruptionsHeld() {
    sigset_t interrupting;
    sigemptyset(&interrupting);
    sigaddset(&interrupting, SIGINT);
    sigaddset(&interrupting, SIGTERM);
    sigaddset(&interrupting, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &interrupting, &before_);
  }
  ~InterruptionsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

 private:
  sigset_t before_{};
};

class DescriptorOutput : public Output {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  int write(const char* data, std::size_t size) override { return write_all(fd_, data, size); }

 private:
  int fd_;
};

// The file a folder drive opened for reading, as `fd` (-1, errno telling
// why, where the open failed): a regular file, its size carried to the
// reads; EISDIR for a directory, not_a_file for anything else, a socket or
// a device without a driver that refused the open among them.
Result<std::unique_ptr<Input>> regular_file_input(Descriptor fd, bool through_link);

// Hands `each` every name in the directory open as `fd` but "." and
// "..", then closes it: 0, or why it could not be read.
int list_directory(Descriptor fd, const std::function<void(std::string_view)>& each);

// Puts the names of a link's text, host text that the host splits at each
// slash, before the names a walk has still to go. A final slash leaves an
// empty last name: what stands before it must then be a directory, as the
// host requires.
inline void put_names_first(std::deque<std::string>& todo, std::string_view text) {
  std::vector<std::string> names;
  const bool final_slash = text.size() > 1 && text.back() == '/';
  while (!text.empty()) {
    const std::size_t slash = text.find('/');
    names.emplace_back(text.substr(0, slash));
    text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
  }
  if (final_slash) names.emplace_back();
  todo.insert(todo.begin(), names.begin(), names.end());
}

// The next name a walk takes from `todo`, which holds one at least: ".."
// goes back to the directory before among `above`, never above the walk's
// root, and stands for the directory reached; an empty name or "." is
// passed over, but as the last name stands for the directory reached (".").
inline std::string take_next_name(std::deque<std::string>& todo, std::vector<Descriptor>& above) {
  for (;;) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == "..") {
      if (!above.empty()) above.pop_back();
      name = ".";
    }
    if (!name.empty() && name != ".") return name;
    if (todo.empty()) return ".";
  }
}

}  // namespace dos::posix
