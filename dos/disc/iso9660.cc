#include "dos/disc/iso9660.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace dos {

namespace iso9660 {

namespace {

std::uint32_t little32(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint32_t big32(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 |
         static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
}

// A field recorded both little- and big-endian: garbage rarely agrees with
// itself, so a field whose copies differ is taken as damage.
std::optional<std::uint32_t> both_endian32(std::span<const unsigned char> bytes, std::size_t at) {
  std::uint32_t value = little32(bytes, at);
  if (value != big32(bytes, at + 4)) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> both_endian16(std::span<const unsigned char> bytes, std::size_t at) {
  std::uint32_t little = bytes[at] | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
  std::uint32_t big = static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
  if (little != big) return std::nullopt;
  return little;
}

constexpr std::size_t minimum_record = 34;  // 33 bytes of fields and a name of one

}  // namespace

VolumeDescriptor descriptor_kind(std::span<const unsigned char> block) {
  if (block.size() < 7 || std::memcmp(block.data() + 1, "CD001", 5) != 0) {
    return VolumeDescriptor::foreign;
  }
  if (block[0] == 1) return VolumeDescriptor::primary;
  if (block[0] == 255) return VolumeDescriptor::terminator;
  return VolumeDescriptor::other;
}

std::optional<Volume> parse_primary(std::span<const unsigned char> block, std::string& problem,
                                    std::uint64_t counted_from) {
  if (block.size() < block_size || descriptor_kind(block) != VolumeDescriptor::primary ||
      block[6] != 1) {
    problem = "is not an ISO 9660 image";
    return std::nullopt;
  }
  std::optional<std::uint32_t> blocks = both_endian32(block, 80);
  std::optional<std::uint32_t> logical_block = both_endian16(block, 128);
  if (!blocks || !logical_block) {
    problem = "is damaged: its volume descriptor disagrees with itself";
    return std::nullopt;
  }
  if (*logical_block != block_size) {
    problem = "has blocks of " + std::to_string(*logical_block) +
              " bytes; only 2048-byte blocks are read";
    return std::nullopt;
  }
  Record root;
  if (parse_record(block.subspan(156, minimum_record), root) != Parsed::record ||
      root.length != minimum_record || !root.is_directory() ||
      root.name != std::string_view("\0", 1)) {
    problem = "is damaged: its root directory record is not one";
    return std::nullopt;
  }
  const std::uint64_t root_end = std::uint64_t{root.extent} + root.attribute_blocks +
                                 (root.size + block_size - 1) / block_size;
  const std::uint64_t volume_end = counted_from + *blocks;
  if (root.size == 0 || root_end > volume_end) {
    problem = "is damaged: its root directory lies outside the volume";
    return std::nullopt;
  }
  return Volume{volume_end, root.extent + root.attribute_blocks, root.size};
}

Parsed parse_record(std::span<const unsigned char> bytes, Record& record) {
  if (bytes.empty() || bytes[0] == 0) return Parsed::end_of_block;
  const std::size_t length = bytes[0];
  if (length < minimum_record || length > bytes.size()) return Parsed::damaged;
  const std::size_t name_length = bytes[32];
  if (name_length == 0 || 33 + name_length > length) return Parsed::damaged;
  std::optional<std::uint32_t> extent = both_endian32(bytes, 2);
  std::optional<std::uint32_t> size = both_endian32(bytes, 10);
  if (!extent || !size) return Parsed::damaged;
  record.length = length;
  record.extent = *extent;
  record.size = *size;
  record.attribute_blocks = bytes[1];
  record.flags = bytes[25];
  record.interleaved = bytes[26] != 0 || bytes[27] != 0;
  record.name = std::string_view(reinterpret_cast<const char*>(bytes.data()) + 33, name_length);
  return Parsed::record;
}

std::optional<std::string_view> dos_name(std::string_view recorded) {
  std::string_view name = recorded.substr(0, recorded.find(';'));
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\') return std::nullopt;
  }
  return name;
}

std::optional<SectorLayout> detect_layout(std::span<const unsigned char> first_bytes,
                                          std::string& problem) {
  static constexpr std::array<unsigned char, 12> sync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  auto sync_at = [&](std::size_t at) {
    return first_bytes.size() >= at + sync.size() &&
           std::equal(sync.begin(), sync.end(), first_bytes.begin() + static_cast<long>(at));
  };
  auto volume_at = [&](std::size_t at) {
    return first_bytes.size() >= at + 6 &&
           std::memcmp(first_bytes.data() + at + 1, "CD001", 5) == 0;
  };
  if (first_bytes.size() < 16 || !sync_at(0)) {
    // Mode 2 sectors kept without their sync and header, 2,336 bytes each:
    // the volume descriptor after the subheader of sector 16. Anything else
    // is read as plain sectors, which says whether it is an image.
    constexpr std::size_t mode2_sector = 2336;
    if (!volume_at(16 * block_size) && volume_at(16 * mode2_sector + 8)) {
      return SectorLayout{0, mode2_sector, 8};
    }
    return SectorLayout{};
  }
  // Sectors followed by their 96 bytes of sub-channel: the next sync lies
  // after those.
  constexpr std::uint32_t with_subchannel = raw_sector_size + 96;
  const std::uint32_t stride =
      !sync_at(raw_sector_size) && sync_at(with_subchannel) ? with_subchannel : raw_sector_size;
  switch (first_bytes[15]) {
    case 1:
      return SectorLayout{0, stride, 16};
    case 2:
      return SectorLayout{0, stride, 24};
    default:
      problem = "is a raw CD image whose first sector is of mode " +
                std::to_string(first_bytes[15]) + ", which holds no data";
      return std::nullopt;
  }
}

std::string_view order_key(std::string_view recorded) {
  return recorded.substr(0, recorded.find(';'));
}

int compare(Order::Kind order, std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    auto rank = [&](char c) {
      const unsigned value = static_cast<unsigned char>(c);
      return order == Order::dots_first ? (c == '.' ? 0u : value + 1) : value;
    };
    if (a[i] != b[i]) return rank(a[i]) < rank(b[i]) ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace iso9660

}  // namespace dos
