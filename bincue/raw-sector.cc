#include "bincue/raw-sector.h"

namespace bincue {

namespace {

// Multiplication by 2 in the field of 256 elements the CD's
// Reed-Solomon codes work in (x^8 + x^4 + x^3 + x^2 + 1), and division by
// 3 (1 + x) there, as tables.
struct Field {
  std::array<unsigned char, 256> twice{}, third{};
  std::array<std::uint32_t, 256> crc{};
  constexpr Field() {
    for (unsigned i = 0; i < 256; ++i) {
      const unsigned doubled = ((i << 1) ^ ((i & 0x80) != 0 ? 0x11D : 0)) & 0xFF;
      twice[i] = static_cast<unsigned char>(doubled);
      third[i ^ doubled] = static_cast<unsigned char>(i);
      std::uint32_t value = i;
      for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) != 0 ? 0xD8018001u : 0);
      crc[i] = value;
    }
  }
};
constexpr Field field;

// One layer of parity over the sector from its header on: `count`
// codewords of `length` bytes each, the first byte of codeword `major` at
// (major / 2) * `stride` + (major % 2), each next byte `step` further on,
// wrapping at the end of what the layer covers. Its two parity bytes go
// to `parity`[major] and `parity`[major + count].
void parity_layer(RawSector& sector, std::size_t count, std::size_t length, std::size_t stride,
                  std::size_t step, std::size_t parity) {
  constexpr std::size_t header = 12;
  const std::size_t covered = count * length;
  for (std::size_t major = 0; major < count; ++major) {
    std::size_t at = (major / 2) * stride + (major % 2);
    unsigned char weighted = 0, sum = 0;
    for (std::size_t minor = 0; minor < length; ++minor) {
      const unsigned char byte = sector[header + at];
      at += step;
      if (at >= covered) at -= covered;
      weighted = field.twice[weighted ^ byte];
      sum ^= byte;
    }
    const unsigned char first = field.third[field.twice[weighted] ^ sum];
    sector[parity + major] = first;
    sector[parity + major + count] = first ^ sum;
  }
}

unsigned char bcd(std::uint32_t value) {
  return static_cast<unsigned char>((value / 10) << 4 | value % 10);
}

}  // namespace

std::uint32_t edc(std::span<const unsigned char> bytes) {
  std::uint32_t value = 0;
  for (unsigned char byte : bytes) value = (value >> 8) ^ field.crc[(value ^ byte) & 0xFF];
  return value;
}

RawSector mode1_sector(std::span<const unsigned char, user_size> data, std::uint32_t number) {
  RawSector sector{};
  // Sync: 00, ten FF, 00.
  for (std::size_t i = 1; i <= 10; ++i) sector[i] = 0xFF;
  const std::uint32_t address = number + lead_in_frames;
  sector[12] = bcd(address / (60 * frames_per_second));
  sector[13] = bcd(address / frames_per_second % 60);
  sector[14] = bcd(address % frames_per_second);
  sector[15] = 1;  // Mode 1
  std::copy(data.begin(), data.end(), sector.begin() + 16);
  const std::uint32_t code = edc(std::span(sector).first(16 + user_size));
  for (std::size_t i = 0; i < 4; ++i)
    sector[2064 + i] = static_cast<unsigned char>(code >> (8 * i));
  // Bytes 2068 to 2075 stay zero. P parity over header, data and EDC; Q
  // over those and P.
  parity_layer(sector, 86, 24, 2, 86, 2076);
  parity_layer(sector, 52, 43, 86, 88, 2248);
  return sector;
}

bool fits_cue_sheet(std::string_view bin_name) {
  if (bin_name.empty()) return false;
  for (char c : bin_name) {
    if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string cue_sheet(std::string_view bin_name) {
  return "FILE \"" + std::string(bin_name) +
         "\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
}

}  // namespace bincue
