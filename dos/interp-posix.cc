// The command interpreter on a POSIX host. There is no DOS interpreter
// here, so unless COMSPEC names one, the copy is made in-process.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dos/host-io.h"
#include "dos/interp.h"
#include "dos/path.h"
#include "dos/process.h"
#include "dos/textstream.h"

extern char** environ;

namespace dos {

namespace {

void complain(std::string_view what, std::string_view dos_path, int error) {
  err().write(std::string(program_name()) + ": " + std::string(what) + " " + std::string(dos_path) +
              ": " + std::strerror(error) + "\n");
}

// Copies the bytes of `source` unchanged, as DOS copies files, and puts
// them in place of `target` only once they are all written, so that a
// failed copy leaves an earlier target whole.
void builtin_copy(std::string_view source, std::string_view target) {
  int in = open_file(source);
  if (in < 0) {
    complain("can't copy", source, errno);
    return;
  }
  HostPath to = resolve(target, Intent::create);
  host::PendingFile copy;
  if (!to.ok() || !host::create_beside(to.path, to.found, copy)) {
    complain("can't write", target, to.ok() ? errno : to.error);
    host::close_fd(in);
    return;
  }
  // One buffer serves every copy of the run.
  static char buffer[std::size_t{64} * 1024];
  int error = 0;
  for (;;) {
    long got = host::read_some(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      complain("can't copy", source, errno);
      error = -1;
      break;
    }
    if (!host::write_all(copy.fd, buffer, static_cast<std::size_t>(got))) {
      error = errno;
      break;
    }
  }
  host::close_fd(in);
  if (error == 0) {
    if (host::put_in_place(copy)) {
      note_created(to.path);
      return;
    }
    error = errno;
  } else {
    host::discard(copy);
  }
  if (error > 0) complain("can't write", target, error);
}

void external_copy(const std::string& interpreter, std::string_view source,
                   std::string_view target) {
  std::string command = "copy " + std::string(source) + " " + std::string(target);
  const char* refusal = nullptr;
  if (command.size() > max_interpreter_command) {
    refusal = "command longer than 123 characters";
  } else if (command.find_first_of("<>|") != std::string::npos) {
    // A DOS interpreter would take these as redirection or a pipe.
    refusal = "command holds <, > or |";
  }
  if (refusal != nullptr) {
    err().write(std::string(program_name()) + ": copy not run, " + refusal + "\n");
    return;
  }
  std::string switch_c = "/c";
  char* argv[] = {const_cast<char*>(interpreter.c_str()), switch_c.data(), command.data(), nullptr};
  pid_t child = 0;
  int error = ::posix_spawn(&child, interpreter.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    complain("can't start", interpreter, error);
    return;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void run_copy(std::string_view source, std::string_view target) {
  std::optional<std::string_view> interpreter = env("COMSPEC");
  // Set and empty: no interpreter, as under DOS without COMSPEC.
  if (interpreter && interpreter->empty()) return;
  // Whatever the copy prints comes after what the program wrote before it.
  out().flush();
  err().flush();
  if (!interpreter) {
    builtin_copy(source, target);
  } else {
    external_copy(std::string(*interpreter), source, target);
  }
}

}  // namespace dos
