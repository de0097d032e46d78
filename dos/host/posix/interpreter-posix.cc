// Starting the command interpreter on a POSIX host.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "dos/copy/copy.h"
#include "dos/host/host.h"
#include "dos/host/posix/descriptor-posix.h"
#include "dos/io/interruption.h"

extern char** environ;

namespace dos::host {

std::optional<std::string> interpreter_refusal(const std::string& /*interpreter*/, char /*disc*/) {
  // COMSPEC is the operator's own, and execve takes it as a path.
  return std::nullopt;
}

std::string path_for_interpreter(std::string_view typed, char /*drive*/,
                                 const std::string& /*resolved*/) {
  return std::string(typed);
}

InterpreterRun run_interpreter(const std::string& interpreter, const std::string& command) {
  std::string program = interpreter;
  std::string switch_c = "/c";
  std::string words = command;
  char* argv[] = {program.data(), switch_c.data(), words.data(), nullptr};
  // The child tells a failed exec through this pipe, which the exec
  // closes. Marked close-on-exec after it is made (POSIX has no pipe2 of
  // its own before 2024): the run has one thread, so no other starts a
  // program in between.
  int report[2];
  if (::pipe(report) != 0) return {errno, false};
  for (int end : report) {
    if (::fcntl(end, F_SETFD, FD_CLOEXEC) != 0) {
      const int error = errno;
      ::close(report[0]);
      ::close(report[1]);
      return {error, false};
    }
  }
  pid_t child = 0;
  {
    // An interruption stops the child it waits for: the child is noted
    // before one is let in.
    const posix::InterruptionsHeld held;
    child = ::fork();
    if (child > 0) interruption::hold_child(child);
  }
  if (child < 0) {
    int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return {error, false};
  }
  if (child == 0) {
    // The interpreter gets every signal at its default and none blocked,
    // whatever the kit itself ignores (SIGPIPE, SIGXFSZ) or was handed.
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &by_default, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(interpreter.c_str(), argv, environ);
    int error = errno;
    ssize_t told = ::write(report[1], &error, sizeof error);
    ::_exit(told == sizeof error ? 127 : 126);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got != sizeof error) error = 0;
  int status = 0;
  pid_t ended = 0;
  do {
    ended = ::waitpid(child, &status, 0);
  } while (ended < 0 && errno == EINTR);
  interruption::release_child();
  const bool succeeded = ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return {error, error == 0 && succeeded};
}

Specials interpreter_specials() {
  return {"<>|", "command holds <, > or |"};
}

bool interpreter_sees_mapped_drives() {
  return true;
}

bool comspec_is_the_operators() {
  return true;
}

}  // namespace dos::host
