#include <string>

#include "dos/drives/path.h"
#include "dos/process/process.h"
#include "dos/text/text.h"

namespace dos {

namespace {

// Where `parsed`, found from the host's side as `where`, lies on the host:
// the exact names where they were found, the rest as typed.
HostPlace place_of(const DosPath& parsed, const Location& where, DriveTable& drives) {
  if (until_nul(parsed.text).empty()) return {};
  Result<Drive*> drive = drives.drive(parsed.drive);
  if (!drive.ok()) return {};
  std::string path;
  if (!parsed.names.empty()) {
    path = where.ok() ? where.path : typed_drive_path(parsed);
  }
  if (std::optional<std::string> host = drive.value->shown_host_path_of(path)) {
    return {shown_name(*host), false};
  }
  if (std::optional<std::string> image = drives.opened_from(parsed.drive)) {
    return {shown_name(*image), true};
  }
  return {};
}

void report_at(const DosPath& parsed, const HostPlace& place, int error) {
  if (place.shown.empty()) return;
  report_host_text(
      std::string(until_nul(parsed.text)) + (place.in_image ? " is read from the disc " : " is "),
      place.shown, ": " + error_text(error));
}

}  // namespace

HostPlace host_place(std::string_view dos_path, DriveTable& drives) {
  return host_place(parse_dos_path(dos_path), drives);
}

HostPlace host_place(const DosPath& dos_path, DriveTable& drives) {
  if (until_nul(dos_path.text).empty() || !drives.drive(dos_path.drive).ok()) return {};
  Location where;
  if (!dos_path.names.empty()) where = resolve(dos_path, Intent::create, drives);
  return place_of(dos_path, where, drives);
}

void report_place(std::string_view dos_path, int error, DriveTable& drives) {
  report_place(parse_dos_path(dos_path), error, drives);
}

void report_place(const DosPath& dos_path, int error, DriveTable& drives) {
  report_at(dos_path, host_place(dos_path, drives), error);
}

void report_place(const DosPath& dos_path, const Location& found, int error, DriveTable& drives) {
  report_at(dos_path, place_of(dos_path, found, drives), error);
}

}  // namespace dos
