#include "dos/disc/alcohol.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "dos/text/text.h"

namespace dos {

namespace {

// The descriptor's fields, all little-endian, read only where they lie
// within it.
class Fields {
 public:
  explicit Fields(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  bool has(std::uint64_t at, std::uint64_t size) const {
    return at <= bytes_.size() && size <= bytes_.size() - at;
  }
  std::uint64_t little(std::uint64_t at, int size) const {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes_[at + static_cast<unsigned>(i)];
    return value;
  }
  std::span<const unsigned char> bytes() const { return bytes_; }

 private:
  std::span<const unsigned char> bytes_;
};

constexpr std::string_view signature = "MEDIA DESCRIPTOR";
constexpr std::uint64_t header_size = 88, session_size = 24, track_size = 80, name_block = 16;
// The header's fields.
constexpr std::uint64_t version_at = 16, sessions_count_at = 20, sessions_at = 80;
// A session block's fields.
constexpr std::uint64_t blocks_count_at = 10, tracks_at = 20;
// A track block's fields.
constexpr std::uint64_t mode_at = 0, subchannel_at = 1, control_at = 2, point_at = 4,
                        sector_size_at = 16, start_sector_at = 36, start_offset_at = 40,
                        names_at = 52;

// The track modes of the descriptor: audio, then Mode 1, Mode 2, Mode 2
// Form 1 and Form 2, in their low bits.
int mode_of(std::uint8_t code) {
  switch (code & 0x07) {
    case 0x02:
      return 1;
    case 0x03:
    case 0x04:
      return 2;
    default:
      return 0;  // audio, Mode 2 Form 2 and no mode hold no 2,048-byte blocks
  }
}

constexpr std::uint8_t data_track = 0x04;  // the control field's bit for data
constexpr std::uint8_t interleaved_subchannel = 0x08;

// The name of the .mdf at `at`: eight-bit text, or UTF-16 where `wide`,
// ending at a 0; only names of printable ASCII are taken.
std::optional<std::string> file_name(const Fields& fields, std::uint64_t at, bool wide) {
  std::string name;
  const std::uint64_t step = wide ? 2 : 1;
  for (; fields.has(at, step) && name.size() < 256; at += step) {
    const std::uint64_t c = fields.little(at, static_cast<int>(step));
    if (c == 0) return name;
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    name.push_back(static_cast<char>(c));
  }
  return std::nullopt;
}

}  // namespace

DescribedImage parse_alcohol(std::span<const unsigned char> bytes) {
  DescribedImage described;
  auto refused = [&described](std::string why) {
    described.problem = std::move(why);
    return described;
  };
  const Fields fields(bytes);
  if (!fields.has(0, header_size) ||
      std::memcmp(bytes.data(), signature.data(), signature.size()) != 0) {
    return refused("is not an Alcohol descriptor: it does not begin with MEDIA DESCRIPTOR");
  }
  const unsigned major = bytes[version_at], minor = bytes[version_at + 1];
  if (major != 1) {
    return refused("is an Alcohol descriptor of version " + std::to_string(major) + "." +
                   std::to_string(minor) + ", which the kit does not read");
  }
  const std::uint64_t sessions = fields.little(sessions_count_at, 2);
  const std::uint64_t first_session = fields.little(sessions_at, 4);
  const std::string damaged = "is a damaged Alcohol descriptor: ";
  std::optional<std::uint64_t> chosen;  // the track block read
  for (std::uint64_t s = 0; s < sessions; ++s) {
    const std::uint64_t session = first_session + s * session_size;
    if (!fields.has(session, session_size)) return refused(damaged + "a session lies outside it");
    const std::uint64_t blocks = bytes[session + blocks_count_at];
    const std::uint64_t tracks = fields.little(session + tracks_at, 4);
    for (std::uint64_t t = 0; t < blocks; ++t) {
      const std::uint64_t track = tracks + t * track_size;
      if (!fields.has(track, track_size)) return refused(damaged + "a track lies outside it");
      const std::uint8_t point = bytes[track + point_at];
      // Points of 0xA0 and above describe the session, not a track.
      if (point < 1 || point > 99 || (bytes[track + control_at] & data_track) == 0) continue;
      chosen = track;  // the first data track of this session
      break;
    }
  }
  if (!chosen) return refused("is an Alcohol image of audio tracks only");
  const std::uint64_t track = *chosen;
  const std::uint8_t code = bytes[track + mode_at];
  std::uint32_t size = static_cast<std::uint32_t>(fields.little(track + sector_size_at, 2));
  // A sector size that leaves out the interleaved sub-channel is taken
  // with it, as the sectors lie in the .mdf.
  if ((bytes[track + subchannel_at] & interleaved_subchannel) != 0 &&
      size == iso9660::raw_sector_size) {
    size += 96;
  }
  const std::optional<SectorLayout> layout =
      track_layout(size, mode_of(code), fields.little(track + start_offset_at, 8),
                   fields.little(track + start_sector_at, 4));
  if (!layout) {
    return refused("is an Alcohol image whose first data track is of mode " + hex_code(code) +
                   " in sectors of " + std::to_string(size) +
                   " bytes, which the kit does not read");
  }
  described.layout = *layout;
  const std::uint64_t names = fields.little(track + names_at, 4);
  if (!fields.has(names, name_block)) return refused(damaged + "its file name lies outside it");
  const std::uint64_t name_at = fields.little(names, 4);
  const std::optional<std::string> name = file_name(fields, name_at, bytes[names + 4] != 0);
  if (!name || name->empty()) return refused(damaged + "it names no .mdf file it can read");
  // "*.mdf": the descriptor's own name with the .mdf's extension.
  described.own_name = name->starts_with("*.");
  described.file = described.own_name ? name->substr(1) : *name;
  if (described.file.find_first_of("/\\:") != std::string::npos || described.file == "." ||
      described.file == "..") {
    return refused("is an Alcohol descriptor naming a file that does not lie beside it");
  }
  return described;
}

}  // namespace dos
