// Opening a host path as a drive: a folder drive for a directory, an
// image drive for a disc image, a device or a cue sheet. The only place
// where an image's host files are opened.
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "dos/disc/disc.h"
#include "dos/drives/drives.h"
#include "dos/replace/replace.h"
#include "dos/text/text.h"

namespace dos {

namespace {

bool is_cue_sheet(const std::string& host_path) {
  return host_path.size() > 4 &&
         equal_folded(std::string_view(host_path).substr(host_path.size() - 4), ".CUE");
}

// A cue sheet of more than this is no cue sheet of a CD.
constexpr std::size_t largest_cue_sheet = 64 << 10;

HostDrive no_drive(std::string why, int error) {
  return {nullptr, error, std::move(why)};
}

// The disc a host file holds: the file itself or, for a cue sheet (a name
// ending in .cue), the one image it names beside it.
// A drive on an image that the host cannot watch for writes says so in its
// drive line, once: a rewrite within one tick of a coarse clock is missed.
HostDrive watched_or_said(HostDrive drive, bool sees_every_write) {
  if (drive.drive != nullptr && !sees_every_write) {
    drive.why += drive.why.empty() ? "" : ", and ";
    drive.why += "sees the image's changes only by its size and times";
  }
  return drive;
}

HostDrive open_image_file(const std::string& host_path) {
  Result<std::unique_ptr<ImageSource>> source = host::open_image_source(host_path);
  if (!source.ok()) return no_drive("can't be used: " + error_text(source.error), source.error);
  if (!is_cue_sheet(host_path)) {
    const bool watched = source.value->sees_every_write();
    return watched_or_said(open_iso9660_drive(std::move(source.value), std::nullopt), watched);
  }
  const std::uint64_t size = source.value->size();
  if (size > largest_cue_sheet) return no_drive("is too large for a cue sheet", EINVAL);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (int error =
          source.value->read_at(0, {reinterpret_cast<unsigned char*>(text.data()), text.size()})) {
    return no_drive("can't be read: " + error_text(error), error);
  }
  CueSheet sheet = parse_cue_sheet(text);
  if (!sheet.problem.empty()) return no_drive(sheet.problem, EINVAL);
  const std::string named = "names the image " + shown_name(sheet.file) + ", which ";
  Result<std::unique_ptr<ImageSource>> image =
      host::open_image_source(host::directory_of(host_path) + sheet.file);
  if (!image.ok())
    return no_drive(named + "can't be opened: " + error_text(image.error), image.error);
  const bool watched = image.value->sees_every_write();
  HostDrive drive = open_iso9660_drive(std::move(image.value), sheet.layout);
  if (drive.drive == nullptr) drive.why = named + drive.why;
  return watched_or_said(std::move(drive), watched);
}

}  // namespace

HostDrive open_host_drive(const std::string& host_path) {
  if (host::opens_as_image(host_path)) return open_image_file(host_path);
  Result<std::unique_ptr<Drive>> folder = host::open_folder_drive(host_path);
  if (!folder.ok()) return {nullptr, folder.error, "can't be used: " + error_text(folder.error)};
  return {std::move(folder.value), 0, {}};
}

}  // namespace dos
