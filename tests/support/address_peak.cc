// Runs a program and reports the most address space it held (VmPeak), for
// tests of what a run reserves rather than what it touches: a test's own
// pages come with a forked child's resident set, and a reservation never
// touched shows in no resident set at all. The figure is read at the
// program's exit, where the kernel still holds it, through ptrace's exit
// stop.
//
//   address_peak REPORT PROGRAM [ARGS...]
//
// Writes "<kB>\n" to the file REPORT (nothing where the figure cannot be
// had, as where ptrace is refused) and ends with the program's status.
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 126;
  const pid_t pid = ::fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execv(argv[2], argv + 2);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  std::string peak;
  for (;;) {
    if (::waitpid(pid, &status, 0) < 0) return 126;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    long passed = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(proc, line);) {
        if (line.starts_with("VmPeak:")) peak = std::to_string(std::stol(line.substr(7)));
      }
    } else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP) {
      passed = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(passed));
  }
  if (!peak.empty()) std::ofstream(argv[1]) << peak << '\n';
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
