// Opening a host path as a drive: a folder drive for a directory, an
// image drive for a disc image, a device, a cue sheet or the descriptor
// of another image format. The only place where an image's host files
// are opened.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/disc/disc.h"
#include "dos/drives/drives.h"
#include "dos/host/host.h"
#include "dos/io/budgets.h"
#include "dos/replace/replace.h"
#include "dos/text/text.h"

namespace dos {

namespace {

// The kinds of host file told by their names' extensions: those that
// describe where the sectors lie, and the rest, told by their bytes.
enum class Kind { image, cue_sheet, clone_cd, alcohol, nero, disc_juggler };

std::string_view extension_of(std::string_view host_path) {
  const std::size_t dot = host_path.find_last_of('.');
  const std::size_t separator = host_path.find_last_of(host::path_separators());
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) {
    return {};
  }
  return host_path.substr(dot);
}

Kind kind_of(std::string_view host_path) {
  const std::string_view extension = extension_of(host_path);
  if (equal_folded(extension, ".CUE")) return Kind::cue_sheet;
  if (equal_folded(extension, ".CCD")) return Kind::clone_cd;
  if (equal_folded(extension, ".MDS")) return Kind::alcohol;
  if (equal_folded(extension, ".NRG")) return Kind::nero;
  if (equal_folded(extension, ".CDI")) return Kind::disc_juggler;
  return Kind::image;
}

HostDrive no_drive(std::string why, int error) {
  return {nullptr, error, std::move(why)};
}

// The `count` bytes of `source` that end at its end, or why not.
Result<std::vector<unsigned char>> last_bytes(ImageSource& source, std::uint64_t count) {
  const std::uint64_t size = source.size();
  std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min(size, count)));
  if (int error = source.read_at(size - bytes.size(), bytes)) return {{}, error};
  return {std::move(bytes)};
}

// The file `name` beside `descriptor`, found with the case rule of the
// kit's names: the exact name, else the first in byte order that differs
// from it only in the case of a to z.
std::string beside(const std::string& descriptor, const std::string& name) {
  const std::string directory = host::directory_of(descriptor);
  std::string exact = directory + name;
  if (host::opens_as_image(exact)) return exact;
  Result<std::unique_ptr<Drive>> folder =
      host::open_folder_drive(directory.empty() ? std::string(".") : directory);
  if (!folder.ok()) return exact;
  std::optional<std::string> found;
  folder.value->list({}, Reach::inside, [&](std::string_view entry) {
    if (equal_folded(entry, name) && (!found || entry < *found)) found = std::string(entry);
  });
  return found ? directory + *found : exact;
}

// How a layout's sectors are told in a drive line.
std::string sectors_told(const SectorLayout& layout) {
  if (layout.stride == iso9660::block_size) return "plain 2048-byte sectors";
  if (layout.stride == 2336) return "2336-byte Mode 2 sectors, without their sync and header";
  std::string told = std::string("raw 2352-byte ") +
                     (layout.data_offset == 16 ? "Mode 1" : "Mode 2 Form 1") + " sectors";
  if (layout.stride != iso9660::raw_sector_size) told += ", each with 96 bytes of sub-channel";
  return told;
}

// A drive on an image that the host cannot watch for writes says so in its
// drive line, once: a rewrite within one tick of a coarse clock is missed.
HostDrive watched_or_said(HostDrive drive, bool sees_every_write) {
  if (drive.drive != nullptr && !sees_every_write) {
    drive.why += drive.why.empty() ? "" : ", and ";
    drive.why += "sees the image's changes only by its size and times";
  }
  return drive;
}

// An image without a descriptor, its layout told by its first bytes. Where
// its name says another (raw sectors in a .iso, plain ones in a .bin), the
// drive line says what was found.
HostDrive open_by_bytes(const std::string& host_path, std::unique_ptr<ImageSource> source) {
  const bool watched = source->sees_every_write();
  const std::uint64_t size = source->size();
  std::vector<unsigned char> first(
      static_cast<std::size_t>(std::min<std::uint64_t>(size, iso9660::detected_bytes)));
  if (int error = source->read_at(0, first)) {
    return no_drive("can't be read: " + error_text(error), error);
  }
  // A compressed image, told by its signature: said so, rather than
  // taken for a file that is no image at all.
  constexpr std::string_view chd_signature = "MComprHD";
  if (first.size() >= chd_signature.size() &&
      std::equal(chd_signature.begin(), chd_signature.end(), first.begin())) {
    return no_drive(
        "is a compressed CHD image, which the kit does not read: chdman extractcd makes a cue "
        "sheet and image of it",
        EINVAL);
  }
  std::string problem;
  const std::optional<SectorLayout> layout = iso9660::detect_layout(first, problem);
  // An empty file, or one whose first sector holds no data: the image
  // drive says why.
  if (size == 0 || !layout) {
    return watched_or_said(open_iso9660_drive(std::move(source), std::nullopt), watched);
  }
  const std::string_view extension = extension_of(host_path);
  const bool named_plain = equal_folded(extension, ".ISO");
  const bool named_raw = equal_folded(extension, ".BIN") || equal_folded(extension, ".RAW");
  const bool plain = layout->stride == iso9660::block_size;
  HostDrive drive = open_iso9660_drive(std::move(source), layout);
  if (drive.drive != nullptr && drive.why.empty() &&
      ((named_plain && !plain) || (named_raw && layout->stride < iso9660::raw_sector_size))) {
    drive.why = "holds " + sectors_told(*layout) + ", whatever its name says, and is read so";
  }
  return watched_or_said(std::move(drive), watched);
}

// The drive a descriptor's layout gives: in the descriptor's own file, or
// in the file it names beside it.
HostDrive open_described(const std::string& host_path, std::unique_ptr<ImageSource> own,
                         const DescribedImage& described) {
  if (!described.problem.empty()) return no_drive(described.problem, EINVAL);
  if (described.file.empty()) {
    const bool watched = own->sees_every_write();
    return watched_or_said(open_iso9660_drive(std::move(own), described.layout), watched);
  }
  std::string name = described.file;
  if (described.own_name) {
    // The descriptor's own name with the image's extension.
    const std::string own_name = host_path.substr(host::directory_of(host_path).size());
    name = own_name.substr(0, own_name.size() - extension_of(own_name).size()) + name;
  }
  const std::string named = "names the image " + shown_name(name) + ", which ";
  Result<std::unique_ptr<ImageSource>> image = host::open_image_source(beside(host_path, name));
  if (!image.ok()) {
    return no_drive(named + "can't be opened: " + error_text(image.error), image.error);
  }
  const bool watched = image.value->sees_every_write();
  HostDrive drive = open_iso9660_drive(std::move(image.value), described.layout);
  if (drive.drive == nullptr) drive.why = named + drive.why;
  return watched_or_said(std::move(drive), watched);
}

// The disc a host file holds: the file itself, told by its bytes, or
// where its descriptor says.
HostDrive open_image_file(const std::string& host_path) {
  Result<std::unique_ptr<ImageSource>> source = host::open_image_source(host_path);
  if (!source.ok()) return no_drive("can't be used: " + error_text(source.error), source.error);
  const Kind kind = kind_of(host_path);
  if (kind == Kind::image) return open_by_bytes(host_path, std::move(source.value));
  const std::uint64_t size = source.value->size();
  if (kind == Kind::nero || kind == Kind::disc_juggler) {
    const std::size_t tail =
        kind == Kind::nero ? budget::nero_tail_bytes : budget::disc_juggler_tail_bytes;
    Result<std::vector<unsigned char>> bytes = last_bytes(*source.value, tail);
    if (!bytes.ok()) return no_drive("can't be read: " + error_text(bytes.error), bytes.error);
    const DescribedImage described =
        kind == Kind::nero ? parse_nero(bytes.value, size) : parse_disc_juggler(bytes.value, size);
    return open_described(host_path, std::move(source.value), described);
  }
  if (kind == Kind::cue_sheet && size > budget::largest_cue_sheet) {
    return no_drive("is too large for a cue sheet", EINVAL);
  }
  if (size > budget::largest_descriptor)
    return no_drive("is too large for a descriptor of a CD", EINVAL);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (int error =
          source.value->read_at(0, {reinterpret_cast<unsigned char*>(text.data()), text.size()})) {
    return no_drive("can't be read: " + error_text(error), error);
  }
  if (kind == Kind::clone_cd) {
    return open_described(host_path, std::move(source.value), parse_clone_cd(text));
  }
  if (kind == Kind::alcohol) {
    return open_described(
        host_path, std::move(source.value),
        parse_alcohol({reinterpret_cast<const unsigned char*>(text.data()), text.size()}));
  }
  CueSheet sheet = parse_cue_sheet(text);
  return open_described(host_path, std::move(source.value),
                        {std::move(sheet.file), sheet.layout, std::move(sheet.problem), false});
}

}  // namespace

HostDrive open_host_drive(const std::string& host_path) {
  if (host::opens_as_image(host_path)) return open_image_file(host_path);
  Result<std::unique_ptr<Drive>> folder = host::open_folder_drive(host_path);
  if (!folder.ok()) return {nullptr, folder.error, "can't be used: " + error_text(folder.error)};
  return {std::move(folder.value), 0, {}};
}

}  // namespace dos
