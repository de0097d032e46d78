// The drives that DOS paths name: A: to Z: and the current directory, each
// opened when a path first lies on it, with the listings of their
// directories that the case rule keeps.
//
// Drive X: is the host folder, image or device that DOSDRIVE_X names (X in
// upper case); where that is not set, it is the host's own drive of that
// letter where the host has drive letters (Windows), and otherwise none.
// A path without a drive letter lies on the current directory. A drive
// that is mapped but cannot be used is reported once, in one line naming
// what its variable gives; one that is not mapped, once, naming the
// variable that would map it. The process has one table (drives()); tests
// make their own, with an environment and a report of their own.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/disc/drive.h"
#include "dos/drives/directory-cache.h"
#include "dos/io/io.h"

namespace dos {

class FolderSide;

class DriveTable {
 public:
  // An environment variable's value, nothing where it is not set.
  using Environment = std::function<std::optional<std::string_view>(const char* name)>;
  // Where the one line about a drive that cannot be used goes. It shows
  // what DOSDRIVE_X gives, a host path, through shown_name: host text.
  using Report = std::function<void(std::string_view line)>;

  DriveTable(Environment environment, Report report);

  // The drive that `letter` names: 'A' to 'Z', 0 for the current
  // directory; '?' (a letter outside A to Z) names none. ENOENT where
  // there is no such drive, the reason where it cannot be used.
  Result<Drive*> drive(char letter);

  // Whether DOSDRIVE_X maps drive `letter`.
  bool is_mapped(char letter) const;

  // The host folder, image or device that drive `letter` was opened from
  // ("." for the current directory); nothing for a drive not opened, or
  // put in place by mount().
  std::optional<std::string> opened_from(char letter) const;

  // Puts `drive` in place as drive `letter` for as long as the table
  // lasts, whatever DOSDRIVE_X says.
  void mount(char letter, std::unique_ptr<Drive> drive);

  // Forgets every drive and every directory read, so that DOSDRIVE_X and
  // the current directory are looked at afresh.
  void forget();

  // The operator's side of the drive `letter` names, nothing where it
  // has none (a disc) or is not open: told once, as the drive is put in
  // place, and not asked of the drive at every path that lies on it.
  FolderSide* folder_side(char letter) const;
  // The same for a drive found by a path: its slot's, or where the table
  // does not hold it, asked of the drive.
  FolderSide* folder_side(Drive& drive) const;

  DirectoryCache& directories() { return directories_; }

 private:
  struct Slot {
    std::unique_ptr<Drive> drive;
    std::string host;      // what the drive was opened from
    int failure = 0;       // why that could not be used
    bool mounted = false;  // put in place by mount()
    bool reported_unmapped = false;
    FolderSide* folder = nullptr;  // the drive's side, as put()
  };
  static std::size_t slot_of(char letter) { return letter == 0 ? 0 : letter - 'A' + 1; }
  std::optional<std::string_view> mapping(char letter) const;
  void put(Slot& slot, Slot fresh);

  Environment environment_;
  Report report_;
  std::array<Slot, 27> slots_;  // [0] the current directory, [1] to [26] A: to Z:
  DirectoryCache directories_;
};

// The process's own table, on its environment, reporting on standard error
// as host text (report_host).
DriveTable& drives();

}  // namespace dos
