#include <optional>
#include <string>

#include "dos/drives/folder-drive.h"
#include "dos/drives/path.h"
#include "dos/process/process.h"
#include "dos/text/text.h"

namespace dos {

namespace {

// Where `parsed`, found from the host's side as `where`, lies on the host:
// the exact names where they were found, the rest as typed.
OnHost shown_on_host(const DosPath& parsed, const Location& where, DriveTable& drives) {
  if (until_nul(parsed.text).empty()) return {};
  Result<Drive*> drive = drives.drive(parsed.drive);
  if (!drive.ok()) return {};
  DriveNames path;
  if (!parsed.names.empty()) {
    path = where.ok() ? where.path : typed_drive_path(parsed);
  }
  FolderSide* folder = folder_side(*drive.value);
  if (std::optional<std::string> host =
          folder != nullptr ? folder->shown_host_path_of(path) : std::nullopt) {
    return {shown_name(*host), false};
  }
  if (std::optional<std::string> image = drives.opened_from(parsed.drive)) {
    return {shown_name(*image), true};
  }
  return {};
}

// Where `parsed` lies on the host, found from the host's side.
OnHost where_on_host(const DosPath& parsed, DriveTable& drives) {
  if (until_nul(parsed.text).empty() || !drives.drive(parsed.drive).ok()) return {};
  Location where;
  if (!parsed.names.empty()) where = resolve(parsed, Intent::create, drives);
  return shown_on_host(parsed, where, drives);
}

// The line that says where `parsed` lies, before the message about it.
void report_at(const DosPath& parsed, const OnHost& on_host, int error) {
  if (on_host.shown.empty()) return;
  report_host_text(
      std::string(until_nul(parsed.text)) + (on_host.in_image ? " is read from the disc " : " is "),
      on_host.shown, ": " + error_text(error));
}

}  // namespace

OnHost where_on_host(std::string_view dos_path, DriveTable& drives) {
  return where_on_host(parse_dos_path(dos_path), drives);
}

void warn_at(std::string_view what, const DosPath& dos_path, int error, DriveTable& drives) {
  report_at(dos_path, where_on_host(dos_path, drives), error);
  report(what, dos_path.text, error);
}

void warn_at(std::string_view what, const DosPath& dos_path, const Location& found, int error,
             DriveTable& drives) {
  report_at(dos_path, shown_on_host(dos_path, found, drives), error);
  report(what, dos_path.text, error);
}

void fail_at(std::string_view dos_path, int error, TextWriter& stream, std::string_view message) {
  const DosPath parsed = parse_dos_path(dos_path);
  report_at(parsed, where_on_host(parsed, dos::drives()), error);
  fail(stream, message);
}

}  // namespace dos
