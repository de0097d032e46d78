// The process as DOS gives it to a program: its command line, its
// environment, its standard streams and its end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/io/io.h"
#include "dos/text/text.h"

namespace dos {

// Sets up the process for `program`, whose name prefixes the host layer's
// own messages. Call first in main.
void start(int argc, char** argv, const char* program);
const char* program_name();

// The words of the command line after the program name, counted from 1: as
// the host shell split them on POSIX, as DOS splits the command line on
// Windows, which hands over one text. An argument that was not given reads as an
// empty text; an empty word counts as given.
int arg_count();
std::string_view arg(int index);

// An environment variable: nothing when it is not set, an empty text when
// it is set and empty.
std::optional<std::string_view> env(const char* name);

// A command line to show after the usage text, as an operator types it:
// the words after the program's name, and a redirection ("< index") typed
// alike on every host. Where `maps_drive`, the first word is a drive that
// the example maps first.
struct HelpExample {
  std::vector<std::string> words;
  std::string redirection = {};
  bool maps_drive = true;
  // The program's own options, lines of their own after the example.
  std::string options = {};
};

// Answers a command line of "--help" or "--version" alone, on standard
// output, and ends the process with status 0: for --help, `usage` as the
// DOS program printed it, then the kit's own lines (how to map a drive,
// `example` typed as this host's shell wants it, where to read more); for
// --version, one line naming the program, the kit and its version. Any
// other command line returns. A usage text printed for a wrong command
// line stays the DOS program's alone.
void answer_help_or_version(std::string_view usage, const HelpExample& example);

// Whether standard output and standard error reach the same file or pipe,
// as "> log 2>&1" makes them, so that a log reads in the order the lines
// were written only where standard output is flushed before the other.
bool standard_streams_shared();

// Standard input, output and error as DOS text streams: standard error
// unbuffered, standard output unbuffered on the console and otherwise in
// blocks of 512 bytes. Where standard output or error is a terminal (looked
// at once, at start), text written there is drawn as the DOS console drew
// it; redirected, it is the bytes written.
TextReader& in();
TextWriter& out();
TextWriter& err();

// The host layer's own lines on standard error, after the program's name:
// "<program>: <text>", and "<program>: <what> <name>: <reason>" for the
// errno value `error`.
void report(std::string_view text);
void report(std::string_view what, std::string_view name, int error);
// The same for a line that shows host text between DOS text: `host` is a
// host path as shown_name shows it, written through write_host.
void report_host_text(std::string_view before, std::string_view host, std::string_view after);
// A line of the host layer's own that shows host text (a host path made
// safe by shown_name), "<program>: <shown>", written through write_host.
void report_host(std::string_view shown);

// Writes a message of the program's own, as it stands, to `stream` and
// ends the process with status 1.
[[noreturn]] void fail(TextWriter& stream, std::string_view message);

// What a failed write to standard output or a file does: one line
// "<program>: can't write <name>: <reason>" on standard error, then the
// end of the process with status 1.
[[noreturn]] void report_write_failure(TextWriter& failed, int error);

// What an interrupted run (a Ctrl-C, a kill, the terminal closed) says as
// it ends, after the program's name: `before`, the count last given to
// interruption_count, `after`. It ends by that signal, with the status a
// shell expects, once the files it was writing are gone.
void say_when_interrupted(std::string_view before, std::string_view after);
void interruption_count(long done);
// From here to the end nothing interrupts the run: for the last step,
// after which an earlier file is no longer "left as it was".
void hold_interruptions();

// Ends the process: standard output is flushed first, then every file still
// open is closed (and, not being committed, discarded). A failed flush of
// standard output is reported and turns the status into 1.
[[noreturn]] void end_process(int status);

}  // namespace dos
