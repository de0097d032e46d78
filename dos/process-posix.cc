// The process on a POSIX host.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "dos/process.h"
#include "dos/textstream.h"

namespace dos {

namespace {

int saved_argc = 0;
char** saved_argv = nullptr;
const char* saved_program = "";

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

void start(int argc, char** argv, const char* program) {
  saved_argc = argc;
  saved_argv = argv;
  saved_program = program;
  for (int fd = 0; fd <= 2; ++fd) hold_standard_stream(fd);
  // A reader that went away is a failed write, reported like any other.
  std::signal(SIGPIPE, SIG_IGN);
  err().ignore_failures();
}

const char* program_name() {
  return saved_program;
}

int arg_count() {
  return saved_argc > 0 ? saved_argc - 1 : 0;
}

std::string_view arg(int index) {
  if (index < 1 || index > arg_count()) return {};
  return saved_argv[index];
}

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

void exit(int status) {
  if (!out().flush() && status == 0) status = 1;
  TextFile::discard_all();
  ::_exit(status);
}

}  // namespace dos
