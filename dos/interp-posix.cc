// Starting the command interpreter on a POSIX host.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "dos/interp.h"

extern char** environ;

namespace dos::host {

namespace {

// Spawn attributes that give the interpreter every signal at its default
// and none blocked, whatever the kit itself ignores (SIGPIPE, SIGXFSZ).
class DefaultSignals {
 public:
  DefaultSignals() {
    ::posix_spawnattr_init(&attributes_);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~DefaultSignals() { ::posix_spawnattr_destroy(&attributes_); }
  DefaultSignals(const DefaultSignals&) = delete;
  DefaultSignals& operator=(const DefaultSignals&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

}  // namespace

int run_interpreter(const std::string& interpreter, const std::string& command) {
  std::string program = interpreter;
  std::string switch_c = "/c";
  std::string words = command;
  char* argv[] = {program.data(), switch_c.data(), words.data(), nullptr};
  DefaultSignals signals;
  pid_t child = 0;
  int error = ::posix_spawn(&child, interpreter.c_str(), nullptr, signals.get(), argv, environ);
  if (error != 0) return error;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace dos::host
