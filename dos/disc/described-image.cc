/*
 * Turns a track's sector size and mode into the place of the data within each sector, and spells
 * code bytes for messages.
 */
#include "dos/disc/described-image.h"

namespace dos {

std::optional<SectorLayout> track_layout(std::uint32_t size, int mode, std::uint64_t start,
                                         std::uint64_t first_sector) {
  if (mode != 1 && mode != 2) return std::nullopt;
  std::uint32_t data_offset = 0;
  switch (size) {
    case 2048:
      break;
    case 2336:
      // Mode 2 without its sync and header: the subheader, then the data.
      if (mode != 2) return std::nullopt;
      data_offset = 8;
      break;
    case iso9660::raw_sector_size:
    case iso9660::raw_sector_size + 96:
      // Mode 1 data follows 12 sync and 4 header bytes, Mode 2 data 8 more of subheader. The 96
      // sub-channel bytes come last and so do not move it.
      data_offset = mode == 1 ? 16 : 24;
      break;
    default:
      return std::nullopt;
  }
  return SectorLayout{start, size, data_offset, first_sector};
}

std::string hex_code(unsigned code) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[(code >> 4) & 0x0F] + digits[code & 0x0F];
}

}  // namespace dos
