// The host: every call the kit makes of the system it runs on, in one
// interface. Each host gives all of it from its own folder beside this
// header (posix/, linux/, win32/), which dos/CMakeLists.txt picks once;
// nothing else in the kit calls the host. The folders' front headers
// (process.h, replace.h, disc.h, drives.h, copy.h) build on it, and the
// programs call those.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/io/io.h"

namespace dos {
class Drive;  // dos/disc/drive.h
}

namespace dos {

struct HelpExample;
class ImageSource;
struct Specials;

// How a folder drive keeps what is read through it inside it: where the
// host can, the host's own lookup does (automatic); otherwise the drive
// opens the path name by name and follows each link itself (name_by_name,
// which tests also choose to try that way on any host).
enum class Confinement { automatic, name_by_name };

namespace host {

// --- The process (process-*.cc): its arguments, environment, standard
// streams, interruptions and end.

// The words of the command line after the program name.
std::vector<std::string> arguments(int argc, char** argv);

// Keeps closed standard streams taken, so that no file opened later lands
// on their numbers, and sets signals so that a failure that would end the
// process by a signal (a reader gone, a file-size limit) is a failed write,
// and an interruption undoes what the run was writing (interruption.h).
void start();
std::optional<std::string_view> env(const char* name);
Input& standard_input();
Output& standard_output();
Output& standard_error();
// The terminal or console that standard output or error is, with the
// code set it is written in; null where the stream is redirected. Looked
// at once, when first asked, which start() does.
Terminal* output_terminal();
Terminal* error_terminal();
bool standard_streams_shared();
// Keeps the signals or events that interrupt a run waiting until the end.
void hold_interruptions();
[[noreturn]] void end(int status);
// The kit's lines that follow the usage text for --help: how to map a
// drive and type `example` in this host's shell, and where the manual
// pages are.
std::string help_lines(std::string_view program, const HelpExample& example);

// --- Host paths and files on the operator's side (host-files-*.cc), by
// host paths: what replacing a file whole (replace.h) and the kit's
// checks ask.

// The characters that end a folder's name in the host's paths.
std::string_view path_separators();

// The directory part of a host path, with its final separator, or "" for
// a bare name.
inline std::string directory_of(std::string_view path) {
  const std::size_t end = path.find_last_of(path_separators());
  return end == std::string_view::npos ? std::string() : std::string(path.substr(0, end + 1));
}

long process_id();

// `path` from the root of the host's file system, for the kit's own lines:
// its folders as the host finds them, with no "." or ".." (nor, on POSIX,
// link) left, its last name as it is; a path that cannot be made
// absolute comes back as it is.
std::string absolute_path(const std::string& path);

// Whether the folder `inner` is the file or folder `outer`, or lies below
// it, by the identity of what each names (links followed), whatever the
// names and the mounts they are reached by. False where either is not
// there; nothing where the question cannot be asked to its end for want
// of descriptors or memory (on POSIX hosts).
std::optional<bool> whether_within(const std::string& inner, const std::string& outer);

// The same, where a question cut short takes the safe side: within.
inline bool lies_within(const std::string& inner, const std::string& outer) {
  return whether_within(inner, outer).value_or(true);
}

// A file being written, by the host's own handle, closed without a word
// where it is dropped.
class WrittenFile {
 public:
  virtual ~WrittenFile() = default;
  virtual int write(const char* data, std::size_t size) = 0;
  // Takes the host's lock on the file, held until the file is dropped,
  // closed or not, so that a run that finds it under a hidden name knows
  // its writer is alive (remove_abandoned).
  virtual int lock() = 0;
  // A close that fails is a failure: the bytes may not be on the disk.
  virtual int close() = 0;
  // Gives a file that create_unnamed made the name `path`; EEXIST where
  // the name is taken. Also after close, where the file is locked.
  virtual int link_as(const std::string& path) = 0;
  // Puts a file that create_unnamed made, closed and locked, in place of
  // `target`: linked under the first name `hidden` gives that is free,
  // then renamed over the target; a run interrupted in between removes
  // the hidden name (interruption.h).
  virtual int put_over(const std::string& target, const std::function<std::string()>& hidden) = 0;
};

// Holds the directory `path` open for the rest of the run: the host path
// that reaches it through what is held, whatever `path` names meanwhile,
// with its final separator; ENOTSUP where the host has no such path.
Result<std::string> hold_directory(const std::string& path);

// What stands where a file is to be replaced.
struct Target {
  std::string path;  // the operator's links followed to what they name
  bool exists = false;
  bool directory = false;
  // Neither a file nor a folder (a device, a pipe, a socket): a file put
  // in its place would do away with it, so none is.
  bool special = false;
  int refused = 0;  // why the host would not let it be replaced (EACCES)
  // Whether `refused` is still to be asked of the host (write_refused):
  // what a file's descriptor told did not answer it.
  bool access_unknown = false;
  // What a new file takes over from the one it replaces, where the host
  // keeps such things (POSIX: mode, owner and group).
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
};

// Looks at `path`, following links there as the host follows them.
Result<Target> look_at(const std::string& path);

// Why the host would not let the process write the file `path`, asked
// by its path (EACCES, EROFS...), 0 where it would.
int write_refused(const std::string& path);

// A new file at `path`, which must not exist (EEXIST where it does), that
// takes over what `replaced` keeps where `replaced` exists.
Result<std::unique_ptr<WrittenFile>> create_new(const std::string& path, const Target& replaced);

// A file with no name yet in `directory` ("" for the current one), that
// takes over what `replaced` keeps where `replaced` exists; ENOTSUP where
// the host or its file system has none.
Result<std::unique_ptr<WrittenFile>> create_unnamed(const std::string& directory,
                                                    const Target& replaced);

// Moves `from` over `to`, in one step.
int rename_over(const std::string& from, const std::string& to);

int remove_file(const std::string& path);

// Calls `each` with every name in `directory` ("" for the current one);
// nothing where it cannot be listed.
void list_names(const std::string& directory, const std::function<void(std::string_view)>& each);

// Removes `path`, a file that a run of process `process` left under a
// hidden name, where no live run holds it: the process is gone and the
// file's lock can be taken. EBUSY where a run may still hold it.
int remove_abandoned(const std::string& path, long process);

// --- Disc images (image-source-*.cc).

// Whether `host_path` is opened as a disc image rather than as a folder:
// on POSIX hosts where it names a regular file or a block device, on
// Windows where it names anything but a folder (open_image_source then
// refuses what is no regular file). Nothing is opened to tell.
bool opens_as_image(const std::string& host_path);

// Opens a host file or device for reading as an image source: not_a_file
// for anything but a regular file or a block device. Nothing waits and
// nothing is read before the type of what was opened is known.
Result<std::unique_ptr<ImageSource>> open_image_source(const std::string& host_path);

// --- Folders as drives (folder-drive-*.cc).

// A host folder as a drive; "." for the current directory.
Result<std::unique_ptr<Drive>> open_folder_drive(const std::string& host_path,
                                                 Confinement confinement = Confinement::automatic);

// The host folder that drive `letter` is where DOSDRIVE_X does not map it:
// Windows's own drive of that letter where there is one; nothing on POSIX.
std::optional<std::string> drive_root(char letter);

// --- The command interpreter (interpreter-*.cc).

struct InterpreterRun {
  int error = 0;           // the errno value of a failure to start it
  bool succeeded = false;  // it ended by itself with status 0
};

// Starts `interpreter` with the arguments "/c" and `command`, with the
// process's environment and the default signal dispositions, and waits
// for it to end.
InterpreterRun run_interpreter(const std::string& interpreter, const std::string& command);

Specials interpreter_specials();

// Why the program that COMSPEC names is not started for a copy from the
// disc on drive `disc` (as parse_dos_path gives it), or nothing where it
// is. On Windows a name without a folder is looked for in Windows's
// folders and on PATH, never in the current directory, which may be the
// disc; a path that depends on the current directory or drive, and a
// program on the disc, are refused.
std::optional<std::string> interpreter_refusal(const std::string& interpreter, char disc);

// The path the interpreter is handed for the DOS path `typed`, on drive
// `drive` (as parse_dos_path gives it), which the kit resolved to the
// names `resolved` below the drive's root: on Windows the full path from
// the drive's root, or from the current directory for a path on no drive,
// which cmd.exe reads as the same file ("" where the current directory has
// no path in the DOS code page); elsewhere `typed`.
std::string path_for_interpreter(std::string_view typed, char drive, const std::string& resolved);

// Whether the interpreter finds DOSDRIVE_X's drives as the kit does.
bool interpreter_sees_mapped_drives();

// Whether a COMSPEC that is set was set by the operator, not by the host
// for every program.
bool comspec_is_the_operators();

}  // namespace host

}  // namespace dos
