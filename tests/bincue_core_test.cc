// Raw Mode 1 sectors, checked as a reader checks them: the sync and header,
// the data in place, the EDC recomputed bit by bit, and every P and Q
// codeword's two syndromes zero, computed from the code's definition
// rather than the encoder's tables; then the cue sheet.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bincue/raw-sector.h"

namespace {

using bincue::RawSector;

// Multiplication in GF(256) over x^8 + x^4 + x^3 + x^2 + 1, bit by bit.
unsigned char times(unsigned char a, unsigned char b) {
  unsigned product = 0;
  unsigned x = a;
  for (int bit = 0; bit < 8; ++bit) {
    if ((b >> bit & 1) != 0) product ^= x;
    x <<= 1;
    if ((x & 0x100) != 0) x ^= 0x11D;
  }
  return static_cast<unsigned char>(product);
}

// The CD's CRC-32: polynomial x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1,
// least significant bit first, from 0.
std::uint32_t crc_bit_by_bit(const unsigned char* bytes, std::size_t size) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xD8018001u : 0);
  }
  return crc;
}

// The bytes of each codeword of a layer, as ECMA-130 lays them out over
// the sector from its header on: P, 86 columns of 24 bytes and 2 parity;
// Q, 52 diagonals of 43 bytes and 2 parity.
std::vector<std::vector<unsigned char>> codewords(const RawSector& sector, bool q) {
  std::vector<std::vector<unsigned char>> words;
  const unsigned char* s = sector.data() + 12;
  if (!q) {
    for (int column = 0; column < 86; ++column) {
      std::vector<unsigned char> word;
      for (int row = 0; row < 26; ++row) word.push_back(s[86 * row + column]);
      words.push_back(word);
    }
  } else {
    for (int diagonal = 0; diagonal < 52; ++diagonal) {
      std::vector<unsigned char> word;
      for (int i = 0; i < 43; ++i) {
        // Words of two bytes: diagonal d starts at word d/2's byte d%2 of
        // row d/2, and steps one row down and one word on.
        const int word_index = (43 * (diagonal / 2) + 44 * i) % 1118;
        word.push_back(s[2 * word_index + diagonal % 2]);
      }
      word.push_back(s[2236 + diagonal]);
      word.push_back(s[2236 + 52 + diagonal]);
      words.push_back(word);
    }
  }
  return words;
}

// The two syndromes of a codeword c[0..n-1]: the sum of c[i], and the sum
// of c[i] times alpha^(n-1-i); both zero for a codeword of the code.
std::array<unsigned char, 2> syndromes(const std::vector<unsigned char>& word) {
  unsigned char plain = 0, weighted = 0;
  for (unsigned char byte : word) {
    plain ^= byte;
    weighted = times(weighted, 2) ^ byte;
  }
  return {plain, weighted};
}

std::string check(const RawSector& sector, std::uint32_t number,
                  const std::array<unsigned char, 2048>& data) {
  const RawSector::value_type sync[12] = {0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0};
  if (!std::equal(sync, sync + 12, sector.begin())) return "sync";
  const std::uint32_t address = number + 150;
  auto bcd = [](std::uint32_t v) { return static_cast<unsigned char>(v / 10 * 16 + v % 10); };
  if (sector[12] != bcd(address / 4500) || sector[13] != bcd(address / 75 % 60) ||
      sector[14] != bcd(address % 75) || sector[15] != 1) {
    return "header";
  }
  if (!std::equal(data.begin(), data.end(), sector.begin() + 16)) return "data";
  const std::uint32_t stored = sector[2064] | sector[2065] << 8 | sector[2066] << 16 |
                               static_cast<std::uint32_t>(sector[2067]) << 24;
  if (stored != crc_bit_by_bit(sector.data(), 2064)) return "edc";
  if (bincue::edc(std::span(sector).first(2064)) != stored) return "edc function";
  for (int i = 2068; i < 2076; ++i) {
    if (sector[static_cast<std::size_t>(i)] != 0) return "zero bytes";
  }
  for (bool q : {false, true}) {
    for (const auto& word : codewords(sector, q)) {
      if (syndromes(word) != std::array<unsigned char, 2>{0, 0}) return q ? "q parity" : "p parity";
    }
  }
  return "ok";
}

TEST(RawSector, ReadsAsAReaderChecksIt) {
  std::mt19937 random(40);
  std::array<unsigned char, 2048> zeros{}, ones{}, noise{};
  ones.fill(0xFF);
  for (auto& byte : noise) byte = static_cast<unsigned char>(random());
  struct Case {
    const char* name;
    std::uint32_t number;
    const std::array<unsigned char, 2048>& data;
  } cases[] = {
      {"the first sector, all zero", 0, zeros},
      {"the volume descriptor's place", 16, noise},
      {"the last frame of a second", 74, ones},
      {"the last frame of a minute", 4349, noise},
      {"the first of the next minute", 4350, noise},
      {"the last address a header holds", bincue::sector_limit - 1, noise},
  };
  for (const auto& c : cases) {
    const RawSector sector = bincue::mode1_sector(c.data, c.number);
    EXPECT_EQ(check(sector, c.number, c.data), "ok") << c.name;
  }
  // The checks see a fault: any byte changed breaks the EDC or a codeword.
  RawSector sector = bincue::mode1_sector(noise, 16);
  for (std::size_t at :
       {std::size_t{12}, std::size_t{1000}, std::size_t{2076}, std::size_t{2351}}) {
    RawSector damaged = sector;
    damaged[at] ^= 0x40;
    EXPECT_NE(check(damaged, 16, noise), "ok") << "byte " << at;
  }
  EXPECT_EQ(bincue::sector_limit, 449850u);
}

TEST(RawSector, CueSheetNamesTheBinBesideIt) {
  EXPECT_EQ(bincue::cue_sheet("My Disc.bin"),
            "FILE \"My Disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  for (const char* name : {"", "a\"b.bin", "line\nend.bin", "tab\t.bin", "del\x7F.bin"}) {
    EXPECT_FALSE(bincue::fits_cue_sheet(name)) << name;
  }
  EXPECT_TRUE(bincue::fits_cue_sheet("disc 1 (1995).bin"));
}

}  // namespace
