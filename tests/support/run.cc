#include "run.h"

#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace kit_test {

namespace fs = std::filesystem;

namespace {

// The Windows build under Wine, where the test run names it: the Wine
// loader and the folder of the .exe files.
struct WindowsBuild {
  std::string loader, bin;
};

const WindowsBuild* windows() {
  static const std::optional<WindowsBuild> build = []() -> std::optional<WindowsBuild> {
    const char* loader = std::getenv("KIT_TEST_WINE");
    const char* bin = std::getenv("KIT_TEST_WINDOWS_BIN");
    if (loader == nullptr || bin == nullptr || *loader == '\0' || *bin == '\0') return {};
    return WindowsBuild{loader, bin};
  }();
  return build ? &*build : nullptr;
}

// Where every scratch folder lies, and so every path a test hands a program.
constexpr std::string_view scratch_prefix = "/tmp/kit-test-";

}  // namespace

std::string help_lines(const std::string& program, const HelpLines& example) {
  if (windows_build()) {
    return std::string("\nOn Windows") +
           (example.maps_drive ? ", a drive is Windows's own, or a folder or disc image mapped by\n"
                                 "DOSDRIVE_<letter>:\n  set DOSDRIVE_M=C:\\discs\\disc.iso\n"
                               : ":\n") +
           "  " + example.windows + "\n" + example.options +
           "More: the pages in the kit's folder \"pages\": " + program +
           ".1.html, and cdbbs-kit.7.html for the drives and DOS text.\n";
  }
  return std::string("\n") +
         (example.maps_drive
              ? "On this host a drive is a folder, a disc image or a device, mapped by\n"
                "DOSDRIVE_<letter>. "
              : "") +
         (example.posix.find('\\') != std::string::npos
              ? "A DOS path that holds a backslash wants quotes in a\n"
                "POSIX shell, which otherwise takes the backslashes away:\n  "
              : "For example:\n  ") +
         example.posix + "\n" + example.options + "More: man " + program +
         ", and man cdbbs-kit for the drives and DOS text.\n";
}

bool windows_build() {
  return windows() != nullptr;
}

std::string terminal_view(std::string_view text) {
  if (windows() == nullptr) return std::string(text);
  std::string visible;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == 0x1B && at + 1 < text.size() && text[at + 1] == '[') {
      // A control sequence: parameters, then one final byte from 0x40 to 0x7E.
      at += 2;
      while (at < text.size() && (static_cast<unsigned char>(text[at]) < 0x40 ||
                                  static_cast<unsigned char>(text[at]) > 0x7E)) {
        ++at;
      }
    } else if (byte > 0x20 && byte != 0x7F) {
      visible += text[at];
    }
  }
  return visible;
}

std::string program_view(std::string_view text) {
  std::string seen(text);
  if (windows() == nullptr) return seen;
  std::size_t at = seen.find(scratch_prefix);
  if (at == std::string::npos) return seen;
  std::replace(seen.begin() + static_cast<std::ptrdiff_t>(at), seen.end(), '/', '\\');
  return seen.insert(at, "Z:");
}

std::string image_drive_line(std::string_view program, char letter, const std::string& path,
                             std::string_view found) {
  std::string said(found);
  if (portable_host) {
    said += said.empty() ? "" : ", and ";
    said += "sees the image's changes only by its size and times";
  }
  if (said.empty()) return "";
  return std::string(program) + ": drive " + letter + ": (" + program_view(path) + ") " + said +
         "\r\n";
}

bool windows_can_pass(const std::vector<std::string>& args) {
  if (windows() == nullptr) return true;
  std::size_t length = 0;
  for (const auto& arg : args) {
    if (arg.empty() || arg.find('"') != std::string::npos) return false;
    // Wine makes Windows's characters of the words' bytes through the
    // host's locale, which has no single-byte code page here.
    for (char c : arg) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    // Wine quotes a word that holds a blank, and doubles the backslashes
    // before its closing quote.
    if (arg.find_first_of(" \t") != std::string::npos && arg.back() == '\\') return false;
    length += arg.size() + 3;
  }
  return length < 32000;
}

std::string program_path(const std::string& program) {
  return std::string(KIT_BIN_DIR) + "/" + program;
}

namespace {

void drain(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // end, or EIO once a terminal's other side is closed
    }
  }
}

// Whether the pages wholly inside `bytes` are mapped into a forked child.
// The child has no use for its standard input, which the parent writes, so
// a large input is kept out of the child and out of its peak_rss_kb.
void map_into_child(const std::string& bytes, bool mapped) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t begin = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + bytes.size()) / page * page;
  if (end > begin) {
    ::madvise(reinterpret_cast<void*>(begin), end - begin, mapped ? MADV_DOFORK : MADV_DONTFORK);
  }
}

// Binds each source over its target in a new mount namespace: as root
// directly, otherwise inside a new user namespace that maps the caller.
bool bind_in_own_namespace(const std::vector<std::pair<std::string, std::string>>& mounts) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      int fd = ::open(file, O_WRONLY);
      bool ok =
          fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  for (const auto& [source, target] : mounts) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  }
  return true;
}

// What a child executes: the program's path, its words and its
// environment, the pointers into them made before the fork.
struct Command {
  std::string path;
  std::vector<std::string> argv_text, env_text;
  std::vector<char*> argv, envp;
  // A program run unprivileged is held open before the privileges go, and
  // started through its descriptor: the checkout it was built in may lie
  // where that user cannot reach (root's own home, a folder of mode 0700).
  int program_fd = -1;
};

// build/bin/<program> as `how` starts it, or the Windows build's .exe
// under Wine where `build` names it.
Command command_for(const std::string& program, const Launch& how, const WindowsBuild* build) {
  Command command{program_path(program)};
  std::vector<std::string>& argv_text = command.argv_text;
  std::vector<std::string>& env_text = command.env_text;
  argv_text = {command.path};
  env_text = {"PATH=/usr/bin:/bin"};
  // Sanitizer settings reach the programs, so that a report fails the test.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env_text.push_back(std::string(name) + "=" + value);
  }
  if (build != nullptr) {
    for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "HOME"}) {
      if (const char* value = std::getenv(name))
        env_text.push_back(std::string(name) + "=" + value);
    }
    // The .exe under Wine, handed the same words and drives, with host
    // paths as Windows sees them. Other variables are for the test's own
    // helper scripts and stay as they are.
    command.path = build->loader;
    argv_text = {command.path, build->bin + "/" + program + ".exe"};
    for (const auto& arg : how.args) argv_text.push_back(program_view(arg));
    for (const auto& entry : how.env) {
      const bool read_by_program = entry.starts_with("DOSDRIVE_") || entry.starts_with("COMSPEC=");
      env_text.push_back(read_by_program ? program_view(entry) : entry);
    }
  } else {
    argv_text.insert(argv_text.end(), how.args.begin(), how.args.end());
    env_text.insert(env_text.end(), how.env.begin(), how.env.end());
  }
  for (auto& s : argv_text) command.argv.push_back(s.data());
  for (auto& s : env_text) command.envp.push_back(s.data());
  command.argv.push_back(nullptr);
  command.envp.push_back(nullptr);
  if (how.unprivileged && ::geteuid() == 0) {
    command.program_fd = ::open(command.path.c_str(), O_PATH | O_CLOEXEC);
    if (command.program_fd < 0) throw std::runtime_error("open " + command.path);
  }
  return command;
}

// In the child, its standard descriptors in place: the rest of what `how`
// asks for, then the program.
[[noreturn]] void become(const Command& command, const Launch& how) {
  if (!how.stdout_path.empty()) {
    int fd = ::open(how.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(fd, 1);
  }
  if (how.stdout_closed) ::close(1);
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != command.program_fd) ::close(fd);
  }
  if (!how.cwd.empty() && ::chdir(how.cwd.c_str()) != 0) ::_exit(126);
  if (how.file_size_limit != RLIM_INFINITY) {
    rlimit limit{how.file_size_limit, how.file_size_limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (how.address_space_limit != RLIM_INFINITY) {
    rlimit limit{how.address_space_limit, how.address_space_limit};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  if (!how.bind_mounts.empty() && !bind_in_own_namespace(how.bind_mounts)) {
    ::_exit(no_namespace);
  }
  // Groups first: once the user is not root, they can no longer be set.
  // A child that cannot drop root must not run the program as root.
  if (how.unprivileged && ::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 ||
       ::setuid(unprivileged_id) != 0)) {
    ::_exit(126);
  }
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (how.prepare != nullptr) how.prepare();
  if (command.program_fd >= 0) {
    ::syscall(SYS_execveat, command.program_fd, "", command.argv.data(), command.envp.data(),
              AT_EMPTY_PATH);
  } else {
    ::execve(command.path.c_str(), command.argv.data(), command.envp.data());
  }
  ::_exit(127);
}

// The exit status a wait reports, or 128 + the signal that ended the child.
int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Result run(const std::string& program, const Launch& how) {
  int in_pipe[2], out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (::pipe(in_pipe) != 0) throw std::runtime_error("pipe");
  int terminal = -1, terminal_side = -1;
  std::string shared_log;
  if (how.output == Launch::Output::terminal) {
    if (::openpty(&terminal, &terminal_side, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty");
    }
    termios mode{};
    ::tcgetattr(terminal_side, &mode);
    ::cfmakeraw(&mode);  // bytes pass unchanged: no LF to CR LF of its own
    ::tcsetattr(terminal_side, TCSANOW, &mode);
  } else if (how.output == Launch::Output::shared) {
    char name[] = "/tmp/kit-shared-XXXXXX";
    int fd = ::mkstemp(name);
    ::close(fd);
    shared_log = name;
  } else {
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  }

  const Command command = command_for(program, how, windows());

  // Free heap pages go back to the system first, so that the child starts
  // with the pages the test holds and no more.
  ::malloc_trim(0);
  map_into_child(how.input, false);
  pid_t pid = ::fork();
  if (pid != 0) map_into_child(how.input, true);
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    if (how.output == Launch::Output::terminal) {
      ::setsid();
      ::dup2(terminal_side, 1);
      ::dup2(terminal_side, 2);
    } else if (how.output == Launch::Output::shared) {
      int fd = ::open(shared_log.c_str(), O_WRONLY | O_TRUNC);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    } else {
      ::dup2(out_pipe[1], 1);
      ::dup2(err_pipe[1], 2);
    }
    become(command, how);
  }
  if (command.program_fd >= 0) ::close(command.program_fd);

  ::close(in_pipe[0]);
  if (terminal_side >= 0) ::close(terminal_side);
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  if (err_pipe[1] >= 0) ::close(err_pipe[1]);
  // Standard input goes in whole before the output is read: the programs
  // read their input to the end (or stop early) before writing much.
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t sent = 0;
  while (sent < how.input.size()) {
    ssize_t put = ::write(in_pipe[1], how.input.data() + sent, how.input.size() - sent);
    if (put <= 0) break;
    sent += static_cast<std::size_t>(put);
  }
  ::close(in_pipe[1]);

  Result result;
  if (how.output == Launch::Output::terminal) {
    drain(terminal, result.out);
    ::close(terminal);
  } else if (out_pipe[0] >= 0) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
      ::poll(fds, 2, -1);
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[65536];
        ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          into[i]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peak_rss_kb = usage.ru_maxrss;
  result.status = exit_status(status);
  if (how.output == Launch::Output::shared) {
    result.out = read_file(shared_log);
    ::unlink(shared_log.c_str());
  }
  return result;
}

pid_t start(const std::string& program, const Launch& how) {
  const Command command = command_for(program, how, nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(how.stdout_fd >= 0 ? how.stdout_fd : null, 1);
    ::dup2(null, 2);
    become(command, how);
  }
  if (command.program_fd >= 0) ::close(command.program_fd);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return exit_status(status);
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

Scratch::Scratch() {
  std::string name = std::string(scratch_prefix) + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
  root_ = name;
}

Scratch::~Scratch() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; open them up first.
  for (auto it = fs::recursive_directory_iterator(root_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

void Scratch::write(const std::string& relative, const std::string& bytes) const {
  fs::path target = root_ / relative;
  fs::create_directories(target.parent_path());
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  file << bytes;
}

std::string Scratch::read(const std::string& relative) const {
  return read_file(root_ / relative);
}

bool Scratch::exists(const std::string& relative) const {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(root_ / relative, ignored));
}

std::vector<std::string> Scratch::files() const {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), root_).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

void Scratch::hand_to_unprivileged() const {
  if (::geteuid() != 0) return;
  auto give = [](const fs::path& path) {
    if (::lchown(path.c_str(), unprivileged_id, unprivileged_id) != 0) {
      throw std::runtime_error("lchown " + path.string());
    }
  };
  give(root_);
  // Root walks folders of any mode; links are given, not followed.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) give(entry.path());
}

std::string rows_not_checked(const std::vector<std::string>& rows) {
  std::string text = "not checked here:";
  for (const auto& row : rows) text += " [" + row + "]";
  return text;
}

}  // namespace kit_test
