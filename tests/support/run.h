// Test helpers: run a built program as an operator would, and lay out
// scratch directories for its drives and working directory.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dos_text.h"

#ifndef __has_feature
#define __has_feature(feature) 0
#endif

namespace kit_test {

// Whether the tests and the programs run under AddressSanitizer, which
// takes more memory and address space than a plain build.
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

struct Launch {
  std::vector<std::string> args;  // the words after the program name
  // The environment: PATH plus these NAME=value entries, nothing else.
  std::vector<std::string> env;
  std::filesystem::path cwd;  // empty: the test's own directory
  std::string input;          // standard input
  enum class Output {
    separate,  // stdout and stderr to two pipes
    shared,    // both to one file, as "> log 2>&1" does
    terminal,  // both to one pseudo-terminal
  } output = Output::separate;
  // Every signal starts at its default, SIGXFSZ and SIGPIPE included.
  rlim_t file_size_limit = RLIM_INFINITY;
  rlim_t address_space_limit = RLIM_INFINITY;  // bytes, as ulimit -v sets it
  bool stdout_closed = false;
  std::string stdout_path;  // stdout to this host file instead (e.g. /dev/full)
  // Host files bound over files of the scratch tree (source, target) in a
  // mount namespace of the child's own, as a damaged disc would hold them.
  // Where the host allows no such namespace, the run ends with status
  // no_namespace.
  std::vector<std::pair<std::string, std::string>> bind_mounts;
  // The program runs as a user whom file modes stop. Where the tests run as
  // root, whom they do not stop, the child takes unprivileged_id as its
  // user and group, with no supplementary groups, just before the program
  // starts (after any bind mounts); the scratch tree must then be that
  // user's (Scratch::hand_to_unprivileged). Otherwise the test's own user
  // is that user already.
  bool unprivileged = false;
  // For start(), which leaves the output to the test: the descriptor
  // standard output goes to (-1: /dev/null).
  int stdout_fd = -1;
  // Called in the child just before the program starts, its signals
  // already reset: to start it as a shell with signals of its own would.
  void (*prepare)() = nullptr;
};

constexpr int no_namespace = 125;
// nobody and nogroup on Debian.
constexpr unsigned unprivileged_id = 65534;

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // stdout; for shared and terminal output, everything
  std::string err;
  // The child's peak resident set in kilobytes, as wait4 reports it. A
  // forked child starts out with the pages the test holds (standard input
  // and freed heap left out), so the figure is at least that much: compare
  // runs made from the same test rather than reading it as the program's
  // own size.
  long peak_rss_kb = 0;
};

// Runs build/bin/<program>, or the Windows build's <program>.exe under Wine
// where the test run names one (KIT_TEST_WINE, the Wine loader, and
// KIT_TEST_WINDOWS_BIN, the folder of the .exe files).
Result run(const std::string& program, const Launch& how);
std::string program_path(const std::string& program);

// Starts build/bin/<program> as `how` says and returns its process id, for
// a test that reads its output while it runs: standard input and standard
// error on /dev/null, standard output on how.stdout_fd; `input` and
// `output` are not used. Always this host's build, also where run() starts
// the Windows build: what such a test hands on (a descriptor's flags, a
// signal's disposition) only a POSIX process has.
pid_t start(const std::string& program, const Launch& how);
// The exit status of a child start() made, or 128 + the signal that ended it.
int wait_for(pid_t pid);

// Whether run() starts the Windows build.
bool windows_build();

// Whether the Windows build gets `args` as these very words. Windows hands
// a program one command-line text, split by DOS's rules, in which an empty
// word or a double quote does not survive, and which holds at most 32,767
// characters; under Wine, only ASCII passes unchanged. Always true on Linux.
bool windows_can_pass(const std::vector<std::string>& args);

// Why a test, or part of one, does not run against the Windows build.
namespace not_on_windows {
constexpr const char* limits =
    "Windows has no file-size or address-space limit; under Wine one stops Wine itself";
constexpr const char* terminal = "Wine redraws console output with escape codes";
constexpr const char* console_locale =
    "the Windows build writes characters to the console whatever the locale, and Wine draws "
    "them for a terminal in the locale of its own";
constexpr const char* interpreter =
    "on Windows a copy between drives that DOSDRIVE_X maps is made by the built-in copy, "
    "never by COMSPEC, which cannot see those drives; scripts/test-windows runs cmd.exe on a "
    "drive of Wine's own";
constexpr const char* bind_mount =
    "the read error comes from a bind mount in the test's own mount namespace, and Wine's "
    "server, which opens the program's files, is outside it";
constexpr const char* posix_files = "Windows files have no POSIX mode, owner or group";
}  // namespace not_on_windows
// Whether the programs are built on the portable POSIX host
// (dos/host/portable), which gives none of the Linux host's own calls.
#if defined(KIT_PORTABLE_HOST)
constexpr bool portable_host = true;
#else
constexpr bool portable_host = false;
#endif

// Why a test, or part of one, does not run on the portable host: what it
// checks is what a Linux-only call gives.
namespace not_on_portable_host {
constexpr const char* mount_table =
    "the portable host reads no mount table (/proc/self/mountinfo): a folder of the disc reached "
    "through another mount of it is not told";
constexpr const char* no_descriptors =
    "the portable host tells where a folder lies by stat alone, which takes no descriptor";
constexpr const char* write_watch =
    "the portable host has no inotify: an image's changes are seen by its size and times alone";
constexpr const char* disc_sequence =
    "the portable host counts no discs (BLKGETDISKSEQ): a disc changed in its drive is not seen";
}  // namespace not_on_portable_host

// The rows of a table test that could not be checked here, each as "row:
// reason", as one text for the GTEST_SKIP that ends such a test: a test
// that left rows out does not pass as if it had checked them all.
std::string rows_not_checked(const std::vector<std::string>& rows);

// What a terminal shows of `text`, as far as a test can compare it: on
// Linux, the text itself; under Wine, which redraws its console on the
// terminal with escape sequences of its own (cursor moves, blanks drawn as
// erasing) and wraps its lines, only the visible characters in order:
// escape sequences, spaces and control characters left out.
std::string terminal_view(std::string_view text);

// What --help prints after the DOS program's usage text, line ends as
// written (LF): the kit's own lines for the host whose build run() starts,
// `posix` or `windows` being the example command line as typed there, which
// on POSIX comes with the word on quotes where it holds a backslash.
struct HelpLines {
  bool maps_drive;
  std::string posix, windows;
  std::string options = {};  // the program's own lines after the example
};
std::string help_lines(const std::string& program, const HelpLines& example);

// A host path (or a text ending in one) as the program run() starts sees
// it: unchanged on Linux; under Wine, the same file through drive Z:.
std::string program_view(std::string_view text);

// The line `program` writes first for its drive `letter` mapped to the
// image `path`: what the drive found (`found`, "" for nothing) and, where
// the host tells of no write to an image file (the portable host), that
// the drive sees the image's changes by its size and times alone; "" where
// neither is said.
std::string image_drive_line(std::string_view program, char letter, const std::string& path,
                             std::string_view found = "");

// A scratch directory, removed again at the end of the test.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path operator/(const std::string& relative) const { return root_ / relative; }
  // Writes `bytes` to a file below the scratch directory, making its
  // directories as needed.
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // Every regular file below the directory, as sorted relative paths.
  std::vector<std::string> files() const;
  // Gives the directory and everything below it, modes unchanged, to the
  // user an unprivileged Launch runs as, so that the program reaches what
  // the modes let it reach and no more. Nothing changes where the tests do
  // not run as root. Files made after it stay the test's own.
  void hand_to_unprivileged() const;

 private:
  std::filesystem::path root_;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace kit_test
