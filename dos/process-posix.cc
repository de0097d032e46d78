// The process on a POSIX host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "dos/descriptor-posix.h"
#include "dos/process.h"

namespace dos::host {

namespace {

// A standard stream that was closed is kept taken, so that no file opened
// later lands on its number; writes to it then fail and are reported.
void hold_standard_stream(int fd) {
  if (::fcntl(fd, F_GETFD) != -1) return;
  int held = ::open("/dev/null", O_RDONLY);
  if (held >= 0 && held != fd) {
    ::dup2(held, fd);
    ::close(held);
  }
}

}  // namespace

void start() {
  for (int fd = 0; fd <= 2; ++fd) hold_standard_stream(fd);
  // A reader that went away, or a file-size limit reached, is a failed
  // write, reported like any other.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

Input& standard_input() {
  static posix::DescriptorInput input(0, false);
  return input;
}

Output& standard_output() {
  static posix::DescriptorOutput output(1);
  return output;
}

Output& standard_error() {
  static posix::DescriptorOutput output(2);
  return output;
}

bool output_is_console() {
  return ::isatty(1) == 1;
}

bool standard_streams_shared() {
  // A file, a pipe or a socket: a device such as /dev/null keeps no order
  // to read, and a terminal has standard output unbuffered.
  struct stat out {
  }, err{};
  if (::fstat(1, &out) != 0 || ::fstat(2, &err) != 0) return false;
  const bool kept = S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode);
  return kept && out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

void end(int status) {
  ::_exit(status);
}

}  // namespace dos::host
