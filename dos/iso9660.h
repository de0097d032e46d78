// Disc images as drives: the primary directory tree of an ISO 9660 image,
// read as DOS read a CD through its CD-ROM extensions.
//
// Everything here is portable and reads the image only through
// ImageSource, a "read these bytes at this offset" call that the host layer
// gives (pread on POSIX) and tests and fuzz targets give over memory. The
// image is untrusted: every field is checked against the length of the
// record that holds it and the size of the image before it is used, a
// directory that fails any check is unreadable as a whole (EIO), and only
// the directories on a looked-up path are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dos/drive.h"

namespace dos {

// The bytes of an image, read at any offset.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // Fills `into` with the bytes at `offset`; false with errno set on
  // failure, EIO for bytes beyond the end.
  virtual bool read_at(std::uint64_t offset, std::span<unsigned char> into) = 0;
  virtual std::uint64_t size() const = 0;
  // False once the disc in a drive is another than when the source was
  // opened, where the drive tells (Linux counts the discs a device has
  // held); true where it cannot change or cannot be told.
  virtual bool same_disc() { return true; }
  // The block at which the last session of a disc of several begins,
  // where a drive tells; 0 for an image file and a disc of one session.
  virtual std::uint64_t last_session() const { return 0; }
};

// Where the 2,048 data bytes of each sector lie in an image file: at the
// start of 2,048-byte sectors for a plain image, after the sync pattern and
// header of 2,352-byte raw sectors for a rip (16 bytes in Mode 1, 24 in
// Mode 2 Form 1).
struct SectorLayout {
  std::uint64_t start = 0;  // the byte at which sector 0 begins
  std::uint32_t stride = 2048;
  std::uint32_t data_offset = 0;
};

namespace iso9660 {

constexpr std::size_t block_size = 2048;
constexpr std::uint32_t raw_sector_size = 2352;

// What the primary volume descriptor tells.
struct Volume {
  std::uint32_t blocks = 0;  // the volume space size
  std::uint32_t root_extent = 0;
  std::uint32_t root_size = 0;
};

// Reads a volume descriptor block. Primary: the volume, or "" and a reason
// in `problem` when the descriptor is not a usable primary one.
enum class Descriptor { primary, terminator, other, foreign };
Descriptor descriptor_kind(std::span<const unsigned char> block);
std::optional<Volume> parse_primary(std::span<const unsigned char> block, std::string& problem);

// One directory record as it stands in a directory block.
struct Record {
  std::size_t length = 0;  // bytes the record takes
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  std::uint8_t attribute_blocks = 0;  // extended attribute record before the data
  std::uint8_t flags = 0;
  bool interleaved = false;
  std::string_view name;  // as recorded, version and all

  static constexpr std::uint8_t hidden = 0x01;
  static constexpr std::uint8_t directory = 0x02;
  static constexpr std::uint8_t associated = 0x04;
  static constexpr std::uint8_t more_extents = 0x80;
  bool is_directory() const { return (flags & directory) != 0; }
  // The records "." and ".." of every directory, named by bytes 0 and 1.
  bool is_self_or_parent() const {
    return name.size() == 1 && (name[0] == '\0' || name[0] == '\1');
  }
};

// The record at the start of `bytes` (the rest of a directory block).
// end_of_block: a zero length byte, after which the block holds no more
// records. damaged: a length or field that does not fit or disagrees with
// its other-endian copy.
enum class Parsed { record, end_of_block, damaged };
Parsed parse_record(std::span<const unsigned char> bytes, Record& record);

// The name DOS gave a recorded name: its ";" version and then one trailing
// "." dropped ("README.;1" is README). Nothing for a name no DOS path can
// name: empty, "." or "..", or holding a control character, a slash or a
// backslash.
std::optional<std::string_view> dos_name(std::string_view recorded);

// The layout of an image file from its first bytes: raw sectors where they
// start with the CD sync pattern (00, ten FF, 00), plain sectors otherwise.
// Nothing, with a reason, for raw sectors of a mode that holds no data.
std::optional<SectorLayout> detect_layout(std::span<const unsigned char> first_bytes,
                                          std::string& problem);

}  // namespace iso9660

// What a cue sheet tells: the one image file it names, beside it, and the
// layout of its first data track. `problem` says why not, where it cannot
// be used ("names several files").
struct CueSheet {
  std::string file;
  SectorLayout layout;
  std::string problem;
};
CueSheet parse_cue_sheet(std::string_view text);

// Opens the primary tree of an ISO 9660 image as a read-only drive, with
// the layout given or, without one, the layout its first bytes show. Null
// where the image cannot be used, with errno set and `why` ending the line
// that names the drive ("is not an ISO 9660 image").
std::unique_ptr<Drive> open_iso9660_drive(std::unique_ptr<ImageSource> source,
                                          const std::optional<SectorLayout>& layout,
                                          std::string& why);

// Opens the disc an image file holds as a read-only drive: the file itself,
// or, for a cue sheet (a name ending in .cue), the one image it names
// beside it. `open_source` opens a host file as an image source (null with
// errno set); `separators` are the characters that end a folder's name in
// the host's paths. Null where the disc cannot be used, with errno set and
// `why` ending the line that names the drive.
std::unique_ptr<Drive> open_image_file(
    const std::string& host_path, std::string_view separators,
    const std::function<std::unique_ptr<ImageSource>(const std::string&)>& open_source,
    std::string& why);

// What one image drive's indexes of directories may take together.
constexpr std::size_t image_index_budget = std::size_t{512} << 10;

}  // namespace dos
