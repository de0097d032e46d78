#include "dos/drives/drive-table.h"

#include <cerrno>

#include "dos/drives/drives.h"
#include "dos/drives/folder-drive.h"
#include "dos/process/process.h"
#include "dos/text/text.h"

namespace dos {

DriveTable::DriveTable(Environment environment, Report report)
    : environment_(std::move(environment)), report_(std::move(report)) {}

std::optional<std::string_view> DriveTable::mapping(char letter) const {
  char variable[] = "DOSDRIVE_?";
  variable[9] = letter;
  std::optional<std::string_view> value = environment_(variable);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

bool DriveTable::is_mapped(char letter) const {
  return letter >= 'A' && letter <= 'Z' && mapping(letter).has_value();
}

std::optional<std::string> DriveTable::opened_from(char letter) const {
  if (letter != 0 && (letter < 'A' || letter > 'Z')) return std::nullopt;
  const Slot& slot = slots_[slot_of(letter)];
  if (slot.mounted || slot.drive == nullptr || slot.host.empty()) return std::nullopt;
  return slot.host;
}

void DriveTable::put(Slot& slot, Slot fresh) {
  // The drive's listings go with it.
  if (slot.drive != nullptr) directories_.forget(*slot.drive);
  slot = std::move(fresh);
  slot.folder = slot.drive != nullptr ? dos::folder_side(*slot.drive) : nullptr;
}

FolderSide* DriveTable::folder_side(Drive& drive) const {
  for (const Slot& slot : slots_) {
    if (slot.drive.get() == &drive) return slot.folder;
  }
  return dos::folder_side(drive);
}

FolderSide* DriveTable::folder_side(char letter) const {
  if (letter != 0 && (letter < 'A' || letter > 'Z')) return nullptr;
  return slots_[slot_of(letter)].folder;
}

Result<Drive*> DriveTable::drive(char letter) {
  if (letter != 0 && (letter < 'A' || letter > 'Z')) return {nullptr, ENOENT};
  Slot& slot = slots_[slot_of(letter)];
  if (slot.mounted) return {slot.drive.get()};
  // A drive opened, or found unusable, stays so until forget(): its
  // variable is read once a run, not once a path.
  if (slot.drive != nullptr || slot.failure != 0) return {slot.drive.get(), slot.failure};
  std::string_view host = ".";
  std::optional<std::string> root;
  if (letter != 0) {
    if (std::optional<std::string_view> mapped = mapping(letter)) {
      host = *mapped;
    } else if ((root = host::drive_root(letter))) {
      host = *root;
    } else {
      // Said once, before whatever message the program gives for the path.
      if (!slot.reported_unmapped) {
        report_(std::string("drive ") + letter + ": is not mapped: set DOSDRIVE_" + letter +
                " to its folder or disc image");
        slot.reported_unmapped = true;
      }
      return {nullptr, ENOENT};
    }
  }
  // A folder, or an image file or device holding a disc.
  std::string path(host);
  HostDrive opened = open_host_drive(path);
  Slot fresh{std::move(opened.drive), std::move(path)};
  if (fresh.drive == nullptr) fresh.failure = opened.error;
  // Why it cannot be used, or why it is used not as asked for (a disc's
  // first session shown in place of its last).
  if (fresh.drive == nullptr || !opened.why.empty()) {
    const std::string which =
        letter == 0 ? std::string("the current directory")
                    : std::string("drive ") + letter + ": (" + shown_name(fresh.host) + ")";
    report_(which + " " + opened.why);
  }
  put(slot, std::move(fresh));
  return {slot.drive.get(), slot.failure};
}

void DriveTable::mount(char letter, std::unique_ptr<Drive> drive) {
  if (letter < 'A' || letter > 'Z') return;
  put(slots_[slot_of(letter)], Slot{std::move(drive), {}, 0, true, false});
}

void DriveTable::forget() {
  for (Slot& slot : slots_) put(slot, Slot{});
}

DriveTable& drives() {
  static DriveTable table([](const char* name) { return env(name); },
                          [](std::string_view line) { report_host(line); });
  return table;
}

std::optional<bool> whether_within_host(const Location& folder, const std::string& host_outer) {
  if (!folder.ok()) return false;
  const std::optional<std::string> host = host_path_of(*folder.drive, folder.path);
  if (!host) return false;
  return host::whether_within(*host, host_outer);
}

bool reached_through_link(const Location& found) {
  const std::optional<std::string> host = host_path_of(*found.drive, found.path);
  if (!host) return false;
  const Result<host::Target> there = host::look_at(*host);
  return !there.ok() || there.value.path != *host;
}

}  // namespace dos
