// The process on a POSIX host.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "dos/host/host.h"
#include "dos/host/posix/descriptor-posix.h"
#include "dos/io/interruption.h"
#include "dos/process/process.h"
#include "dos/text/text.h"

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

// A terminal, written in the code set of the locale: DOS text each byte as
// the DOS console drew it, in pieces of a fixed size, so that a message
// needs no memory to be shown (out of memory is one); host text as it is
// (dos/text/console-text.h).
class TerminalOutput : public Terminal {
 public:
  TerminalOutput(int fd, console::CodeSet code_set) : fd_(fd), code_set_(code_set) {}
  int write(const char* data, std::size_t size) override {
    std::array<char, 1024> piece{};
    std::size_t filled = 0;
    for (std::size_t at = 0; at < size; ++at) {
      const console::Drawn drawn = console::drawn(static_cast<unsigned char>(data[at]), code_set_);
      if (filled + drawn.size > piece.size()) {
        if (int error = posix::write_all(fd_, piece.data(), filled)) return error;
        filled = 0;
      }
      for (std::size_t i = 0; i < drawn.size; ++i) piece[filled++] = drawn.bytes[i];
    }
    return posix::write_all(fd_, piece.data(), filled);
  }
  int write_host(const char* data, std::size_t size) override {
    const std::string text = console::host_text(std::string_view(data, size), code_set_);
    return posix::write_all(fd_, text.data(), text.size());
  }

 private:
  int fd_;
  console::CodeSet code_set_;
};

// The code set the terminal is written in. The program is linked
// statically and sets no locale of its own, so it comes from the variables
// that name the locale.
console::CodeSet terminal_code_set() {
  return console::code_set_of_locale(
      console::character_locale(env("LC_ALL"), env("LC_CTYPE"), env("LANG")));
}

// What an interrupted run does before it ends: the interpreter it waits
// for stopped and reaped, so that it writes nothing more; the named files
// it was writing removed (an unnamed one goes with the process); the line
// the program prepared; then the end by the signal itself, at its default,
// so that a shell sees the status it expects (128 + the signal). Only
// calls that a handler may make.
void on_interruption(int signal) {
  if (const long child = interruption::held_child(); child > 0) {
    ::kill(static_cast<pid_t>(child), SIGKILL);
    while (::waitpid(static_cast<pid_t>(child), nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (std::size_t slot = 0; slot < interruption::most_names; ++slot) {
    if (const char* name = interruption::held_name(slot)) ::unlink(name);
  }
  char line[640];
  if (const std::size_t size = interruption::told(program_name(), line, sizeof line)) {
    ssize_t written = ::write(2, line, size);
    static_cast<void>(written);
  }
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  ::sigaction(signal, &by_default, nullptr);
  ::raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal);
}

}  // namespace

void start() {
  for (int fd = 0; fd <= 2; ++fd) hold_standard_stream(fd);
  // A reader that went away, or a file-size limit reached, is a failed
  // write, reported like any other.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A run interrupted undoes what it was doing; a signal the run was
  // started with ignored (nohup, a background job) stays ignored.
  struct sigaction handled {};
  handled.sa_handler = on_interruption;
  sigfillset(&handled.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction was {};
    if (::sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &handled, nullptr);
  }
}

void hold_interruptions() {
  sigset_t interrupting;
  sigemptyset(&interrupting);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupting, signal);
  ::pthread_sigmask(SIG_BLOCK, &interrupting, nullptr);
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

Terminal* output_terminal() {
  static TerminalOutput terminal(1, terminal_code_set());
  static Terminal* const shown = ::isatty(1) == 1 ? &terminal : nullptr;
  return shown;
}

Terminal* error_terminal() {
  static TerminalOutput terminal(2, terminal_code_set());
  static Terminal* const shown = ::isatty(2) == 1 ? &terminal : nullptr;
  return shown;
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

namespace {

// A word as a POSIX shell must be given it: bare where every byte stands
// for itself there, otherwise in single quotes (a quote inside as '\'').
std::string shell_word(std::string_view word) {
  constexpr std::string_view bare =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
  if (!word.empty() && word.find_first_not_of(bare) == std::string_view::npos) {
    return std::string(word);
  }
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string help_lines(std::string_view program, const HelpExample& example) {
  std::string lines = "\n";
  std::string command;
  if (example.maps_drive && !example.words.empty()) {
    lines +=
        "On this host a drive is a folder, a disc image or a device, mapped by\n"
        "DOSDRIVE_<letter>. ";
    command = "DOSDRIVE_" + upper_case(example.words.front()).substr(0, 1) + "=/path/to/disc ";
  }
  bool backslash = false;
  for (const std::string& word : example.words) backslash |= word.find('\\') != std::string::npos;
  lines += backslash ? "A DOS path that holds a backslash wants quotes in a\n"
                       "POSIX shell, which otherwise takes the backslashes away:\n  "
                     : "For example:\n  ";
  command += program;
  for (const std::string& word : example.words) command += " " + shell_word(word);
  if (!example.redirection.empty()) command += " " + example.redirection;
  lines += command + "\n" + example.options + "More: man " + std::string(program) +
           ", and man cdbbs-kit for the drives and DOS text.\n";
  return lines;
}

}  // namespace dos::host
