// DOS paths: which drive a path lies on and which names on it it means.
//
// The drives are those of a DriveTable (drive-table.h): the process's own
// unless a caller gives another. Backslash and slash both separate names;
// "." and ".." are taken as DOS takes them and never climb above the
// drive's root. Each name is found without regard to the case of a to z:
// the exact name wins, then the first of its case variants in byte order.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/disc/drive.h"
#include "dos/drives/dos-path.h"
#include "dos/drives/drive-table.h"
#include "dos/io/io.h"
#include "dos/text/text.h"

namespace dos {

enum class Intent {
  open,    // every name must exist, looked at from inside the drive
  create,  // every name but the last must exist, from the host's side
  find,    // every name must exist, from the host's side
};

// A DOS path found on its drive. `drive` is the table's own, good while
// the table keeps that drive (until it forgets it or DOSDRIVE_X changes).
struct Location {
  Drive* drive = nullptr;
  DriveNames path;      // exact names below the drive's root
  bool exists = false;  // the last name exists (for Intent::create it may not)
  int error = 0;        // why the path names nothing
  bool ok() const { return error == 0; }
};

// Finds the names that a DOS path means on its drive. For Intent::create, a
// last name that does not exist in any case is kept as given. Reading looks
// from inside the drive, creating and finding from the host's side.
Location resolve(const DosPath& dos_path, Intent intent, DriveTable& drives = dos::drives());

// `dos_path` found as resolve() finds it for Intent::create, where it lies
// in the directory of `near_path`, found as `near` for Intent::create or
// find: only its last name is looked up in that directory, which is not
// found again (a name beside a target, or the target itself once another
// program may have written beside it). Where it lies elsewhere, or `near`
// is no place, it is resolved afresh.
Location resolve_in_directory_of(const DosPath& dos_path, const DosPath& near_path,
                                 const Location& near, DriveTable& drives = dos::drives());

// Opens the file a DOS path names for reading: EISDIR for a directory (DOS
// opens no directory as a file), not_a_file for anything but a regular
// file.
Result<std::unique_ptr<Input>> open_for_reading(const DosPath& dos_path,
                                                DriveTable& drives = dos::drives());
// The same where the directory that holds it was found just now, as
// `directory` (Drive::find_directory, from inside the drive): only its
// last name is looked up, in that directory.
Result<std::unique_ptr<Input>> open_for_reading(const DosPath& dos_path,
                                                const FoundDirectory& directory,
                                                DriveTable& drives = dos::drives());

// A file opened with the exact names it was found under on its drive.
struct OpenedAt {
  std::unique_ptr<Input> input;
  DriveNames path;  // exact names below the drive's root
};

// Opens the file that resolve() finds for a DOS path (Intent::open) with
// no symbolic link allowed on the way: ELOOP where there is one. Where
// it fails, `path` names what was found, empty where nothing was.
Result<OpenedAt> open_with_no_links(const DosPath& dos_path, DriveTable& drives = dos::drives());

// What a new file does where its target already holds exactly its bytes:
// replaces it all the same, or leaves it as it is (mode, owner and time
// with it), as a re-run finds most of its copies. A target left so holds
// the new bytes whatever the host would say to replacing it (a read-only
// one included): nothing needed writing.
enum class WhenEqual { replace, keep };

// Starts a file that replaces the one found just now at `target`
// (resolve(), Intent::create), which is not looked up again, once
// committed. With WhenEqual::keep, `expected` is the size the new file
// will have where known: a target of another size is replaced at once.
Result<std::unique_ptr<NewFile>> create_file(const Location& target,
                                             DriveTable& drives = dos::drives(),
                                             WhenEqual equal = WhenEqual::replace,
                                             std::optional<std::uint64_t> expected = std::nullopt);

// A copy's target: `dos_path` found from the host's side as resolve()
// finds it for Intent::create, into `found`, and the file that replaces
// it started as create_file with WhenEqual::keep starts it. The names
// the case rule tries first are opened at once, with no lookup before
// them, and the file found so is the one compared and, where it is
// replaced, the one whose mode and owner the new file takes over. The
// file returned looks at `found` where it starts a replacement: `found`
// must outlast it.
Result<std::unique_ptr<NewFile>> create_copy_target(const DosPath& dos_path, DriveTable& drives,
                                                    std::optional<std::uint64_t> expected,
                                                    std::optional<Location>& found);

// Removes the file found at `found` (resolve(), Intent::create or find)
// from the host's side: EROFS on a drive that cannot be written.
int remove_found(const Location& found);

// What a file started at a target would do there once committed, where a
// preview writes nothing: made (no file there), left as it is (the same
// bytes), or replaced.
enum class WouldBe { made, left_alone, replaced };

// A file that writes nothing and, once committed, tells in `outcome` what
// create_file with WhenEqual::keep would have done at `target` (found by
// resolve(), Intent::create): the target there is read alongside the
// writes, as it would be. `outcome` must outlive the file. The same
// failures as create_file where the target cannot be a file.
Result<std::unique_ptr<NewFile>> preview_file(const Location& target, WouldBe& outcome,
                                              std::optional<std::uint64_t> expected = std::nullopt);

// The same as text streams, on the process's drives. A text file's failed
// write or commit ends the process (report_write_failure) unless its writer
// is given another handler.
Result<std::unique_ptr<TextReader>> open_text(std::string_view dos_path);
Result<std::unique_ptr<TextFile>> create_text(std::string_view dos_path,
                                              WhenEqual equal = WhenEqual::replace);
Result<std::unique_ptr<TextFile>> preview_text(std::string_view dos_path, WouldBe& outcome);

// The folder a DOS path names on the operator's side, for files to be made
// in: found with the case rule from the host's side, links followed; its
// error says why it is no such folder (ENOENT, ENOTDIR, EACCES, EROFS). A
// path of a drive alone names the drive's root.
Location find_folder_for_writing(std::string_view dos_path, DriveTable& drives = dos::drives());
// The same, the folder found then held for the rest of the run where the
// host can (Drive::hold_folder) and checked as held: the files made in it
// land in the folder checked, whatever its path names meanwhile.
Location hold_folder_for_writing(std::string_view dos_path, DriveTable& drives = dos::drives());

// Where a DOS path lies on the host, shown as the kit's own lines show host
// text (shown-name.h): the host path of a name on a host folder (names not
// found shown as typed), or the disc image that holds it. Empty where the
// path lies on no drive.
struct OnHost {
  std::string shown;
  bool in_image = false;
};
OnHost where_on_host(std::string_view dos_path, DriveTable& drives = dos::drives());

// The kit's lines about a file a DOS path names that could not be opened,
// read or written, in the spirit of err and warn: each call writes first
// the line that says where the path lies on the host ("<program>:
// <dos_path> is <host path>: <reason>", or "... is read from the disc
// <image>: <reason>"; nothing where it lies on no drive, which its
// drive's own line has said), then its message.
//
// warn_at: then "<program>: <what> <dos_path>: <reason>". With `found`,
// the path as found from the host's side just now (Intent::create or
// find): the names found are shown, not looked up again. A path read
// inside its drive is looked up from the host's side, where its host path
// lies.
void warn_at(std::string_view what, const DosPath& dos_path, int error,
             DriveTable& drives = dos::drives());
void warn_at(std::string_view what, const DosPath& dos_path, const Location& found, int error,
             DriveTable& drives = dos::drives());
// fail_at: then the program's own message, as it stands, on `stream`, and
// the end of the process with status 1.
[[noreturn]] void fail_at(std::string_view dos_path, int error, TextWriter& stream,
                          std::string_view message);

// Forgets the listings of the directory that holds `found`, which another
// program may have changed.
void forget_directory_of(const Location& found, DriveTable& drives = dos::drives());

}  // namespace dos
