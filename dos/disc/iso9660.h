// The ISO 9660 (ECMA-119) format as DOS read a CD through its CD-ROM
// extensions: volume descriptors, directory records, the names DOS showed
// and the order mastering tools keep them in, and where the data bytes of
// each sector lie in an image file. Pure decoding of bytes already read:
// every field is checked against the record that holds it, and a field
// that does not fit or disagrees with its other-endian copy is damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dos {

// Where the 2,048 data bytes of each sector lie in an image file: at the
// start of 2,048-byte sectors for a plain image, after the sync pattern and
// header of 2,352-byte raw sectors for a rip (16 bytes in Mode 1, 24 in
// Mode 2 Form 1), after the 8-byte subheader of 2,336-byte Mode 2 sectors.
// Sectors of 2,448 bytes carry 96 bytes of sub-channel after each raw one.
// An image of a track after the disc's start (a later session's, as the
// image formats of several tracks hold them) begins at that track's first
// sector: the sectors before it are not in the image.
struct SectorLayout {
  std::uint64_t start = 0;  // the byte at which sector `first_sector` begins
  std::uint32_t stride = 2048;
  std::uint32_t data_offset = 0;
  std::uint64_t first_sector = 0;
};

namespace iso9660 {

constexpr std::size_t block_size = 2048;
constexpr std::uint32_t raw_sector_size = 2352;

// What the primary volume descriptor tells.
struct Volume {
  std::uint64_t blocks = 0;  // where the volume space ends, from the disc's start
  std::uint32_t root_extent = 0;
  std::uint32_t root_size = 0;
};

// Reads a volume descriptor block. Primary: the volume, or "" and a reason
// in `problem` when the descriptor is not a usable primary one. Its volume
// space size counts from block `counted_from`: 0 for a disc's first
// session, and for a later session as the tools that write one as a
// session of its own record it (its extents count from the disc's start).
enum class VolumeDescriptor { primary, terminator, other, foreign };
VolumeDescriptor descriptor_kind(std::span<const unsigned char> block);
std::optional<Volume> parse_primary(std::span<const unsigned char> block, std::string& problem,
                                    std::uint64_t counted_from = 0);

// One directory record as it stands in a directory block.
struct Record {
  std::size_t length = 0;  // bytes the record takes
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  std::uint8_t attribute_blocks = 0;  // extended attribute record before the data
  std::uint8_t flags = 0;
  bool interleaved = false;
  std::string_view name;  // as recorded, version and all

  // The flags looked at. A hidden file (0x01) is read as any other is.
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

// The layout of an image file from its first bytes (detected_bytes of
// them, or all there are): raw sectors where they start with the CD sync
// pattern (00, ten FF, 00), of 2,448 bytes where the next sync follows 96
// bytes of sub-channel; 2,336-byte Mode 2 sectors where the volume
// descriptor lies after sector 16's subheader in those, and not at 16 x
// 2,048; plain sectors otherwise. Nothing, with a reason, for raw sectors
// of a mode that holds no data.
constexpr std::size_t detected_bytes = 16 * 2336 + 8 + 6;
std::optional<SectorLayout> detect_layout(std::span<const unsigned char> first_bytes,
                                          std::string& problem);

// The orders a directory's records may keep, by their names without the
// version. Mastering tools sort them as ISO 9660 asks, where a name ends
// before its extension does: "." before every other character, an end
// before "." (dots_first); some compare the names' bytes as they are
// (bytes). Inside a struct rather than scoped, so that the values still
// combine as flags: the set of orders a directory may keep.
struct Order {
  enum Kind : unsigned { unordered = 0, bytes = 1, dots_first = 2 };
};

// A recorded name as the order takes it: without its version.
std::string_view order_key(std::string_view recorded);

// How two keys compare in `order`: below 0, 0 or above 0.
int compare(Order::Kind order, std::string_view a, std::string_view b);

}  // namespace iso9660

}  // namespace dos
