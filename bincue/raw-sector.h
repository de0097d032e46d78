// Raw CD sectors as a CD-ROM drive reads them (ECMA-130, Mode 1): the
// 2,048 bytes of an ISO 9660 image's block wrapped in sync, header,
// error detection code and the two layers of Reed-Solomon correction, so
// that a .bin of them reads on any reader of raw images. Nothing here
// reads or writes a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bincue {

constexpr std::size_t user_size = 2048;
constexpr std::size_t raw_size = 2352;
// A disc's addresses start 2 seconds (150 frames) into the first track.
constexpr std::uint32_t lead_in_frames = 150;
// The highest address a header holds: minute 99, second 59, frame 74.
constexpr std::uint32_t frames_per_second = 75;
constexpr std::uint32_t last_address = (99 * 60 + 59) * frames_per_second + 74;
// The most sectors a track from address 0 can hold.
constexpr std::uint32_t sector_limit = last_address - lead_in_frames + 1;

using RawSector = std::array<unsigned char, raw_size>;

// The raw Mode 1 sector `number` of a track that starts the disc, holding
// `data`. `number` must be below sector_limit.
RawSector mode1_sector(std::span<const unsigned char, user_size> data, std::uint32_t number);

// The error detection code of a Mode 1 sector: the CD's CRC-32 over its
// first 2,064 bytes.
std::uint32_t edc(std::span<const unsigned char> bytes);

// The cue sheet of a .bin of Mode 1 sectors, beside it under `bin_name`.
// `bin_name` must hold no double quote and no control character.
std::string cue_sheet(std::string_view bin_name);

// Whether a name can stand in a cue sheet's FILE line.
bool fits_cue_sheet(std::string_view bin_name);

}  // namespace bincue
