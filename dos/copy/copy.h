// The command interpreter, which a program asks to copy a file.
//
// COMSPEC chooses it. Not set: the built-in copy copies in-process. Set and
// empty: there is no interpreter and nothing is copied. Set to a program:
// that program is started with "/c" and the copy command, without any host
// shell, and waited for, where the operator chose it: on a POSIX host only
// the operator sets COMSPEC; on Windows the system sets it for every
// program, so there the interpreter is used only where CDBBS_COPY is
// "comspec", and the built-in copy otherwise. On a host whose interpreter
// does not see the drives DOSDRIVE_X maps (Windows), a copy to or from
// such a drive is made by the built-in copy even then.
//
// What an interpreter is handed is held to plain DOS paths (copy-command.h),
// its source must be one the kit itself reads inside the disc, with no
// link on the way, and it writes beside the target: the kit puts its copy
// in place only once it has ended with status 0, so that an interpreter
// that fails or is killed leaves an earlier list copy whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/copy/copy-command.h"
#include "dos/copy/read-ahead.h"
#include "dos/drives/drives.h"

namespace dos {

// Whether a copy writes, or only tells what it would do: a preview makes
// every check and prints every line of a copy, reading its source and the
// target there, and writes nothing. The interpreter is not started in a
// preview: its copy is judged as the built-in copy would make it.
enum class Writing { done, previewed };

// What became of one copy. A copy that writes tells only made or not
// made; a preview tells what it would do to the target.
enum class Copied { not_made, made, left_alone, replaced };

// What a run's copies are made by, read from the environment once, at the
// run's start.
struct CopySettings {
  std::optional<std::string> comspec;  // COMSPEC, nothing where it is not set
  std::optional<std::string> choice;   // CDBBS_COPY, nothing where it is not set
};
CopySettings copy_settings_from_environment();

// How one copy is made, decided once for it: by no one (COMSPEC set and
// empty), in-process, by the interpreter, or refused (CDBBS_COPY holds
// what the kit does not know).
enum class Route { none, built_in, interpreter, refused };

// One copy, "copy <source> <target>": both taken apart once, for every
// step that finds, opens or names them. `disc_directory` is the part of
// `source` that the disc gave.
struct CopyJob {
  DosPath source, target;
  std::string disc_directory;
};
CopyJob copy_job(std::string source, std::string target, std::string disc_directory);
// The same, made in `job` in place of the copy it held: a run that makes
// a job an area reuses the room of the window before.
void reset_copy_job(CopyJob& job, std::string_view source, std::string_view target,
                    std::string_view disc_directory);

// The copies of a run. A failure is reported on standard error, by the kit
// or by the interpreter; what a copy gives tells whether it was made, for
// the run's count of copies not made.
class Copier {
 public:
  explicit Copier(CopySettings settings, DriveTable& drives = dos::drives());

  // Whether the run makes copies at all: not where COMSPEC is set and
  // empty.
  bool copies_are_made() const;

  // Ends the run with its line and status 1 where CDBBS_COPY holds
  // anything but its two words (unset or empty, and comspec), whether or
  // not COMSPEC is set: a program checks it at start, before anything is
  // written.
  void check_choice() const;

  // How a copy from drive `from` to drive `to` is made.
  Route route(char from, char to);

  // Reads the lists of each window ahead of their copies where they lie
  // on the disc drive `disc` and are copied in-process to drive `lists`
  // (read-ahead.h).
  void read_ahead(char disc, char lists, const ReadAheadBudget& budget = {});

  // How many copies a window holds: one where nothing is read ahead.
  std::size_t window() const { return ahead_ ? ahead_->window() : 1; }
  // What a window's copies may take of memory, as held_area_bytes counts
  // them (read-ahead.h): a window ends at whichever comes first.
  std::size_t window_bytes() const {
    return ahead_ ? ahead_->window_bytes() : budget::read_ahead_window_bytes;
  }

  // The window's copies, whose sources on the disc are looked up and
  // opened in the order of their places on it.
  void start_window(std::vector<CopyJob> jobs);
  // The copies of the window before, taken back for the next window's
  // jobs to be made in (reset_copy_job) with the room they hold; once
  // taken back, no copy of that window is made.
  std::vector<CopyJob> take_back_window() {
    std::vector<CopyJob> spent = std::move(window_);
    window_.clear();
    return spent;
  }
  const CopyJob& job(std::size_t i) const { return window_[i]; }

  // Makes the window's copy `i`, once.
  Copied copy(std::size_t i, Writing writing = Writing::done);
  // Makes one copy, outside any window.
  Copied copy(const CopyJob& job, Writing writing = Writing::done);

 private:
  Copied make(const CopyJob& job, Route route, std::optional<OpenedSource> opened, Writing writing);

  CopySettings settings_;
  DriveTable& drives_;
  std::optional<ReadAhead> ahead_;
  std::vector<CopyJob> window_;
  std::vector<Route> routes_;
  std::vector<const DosPath*> sources_;  // the window's, for the read-ahead
  // The route last decided, for the drives it was decided for: a run's
  // copies mostly go from one drive to one other.
  struct Decided {
    char from, to;
    Route route;
  };
  std::optional<Decided> decided_;
};

}  // namespace dos
