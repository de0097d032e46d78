// What every image descriptor's decoder promises of what it accepts, for
// its fuzz target: a layout of a sector size and data offset the drive
// reads, a file beside the descriptor, and, where the sectors lie in the
// descriptor's own file, a drive over them that opens or says why not.
#pragma once

#include <string>

#include "dos/disc/described-image.h"
#include "dos/disc/disc.h"
#include "hand_image.h"

namespace fuzz_check {

inline void check(const dos::DescribedImage& described, const std::string& own_file) {
  if (!described.problem.empty()) return;
  const dos::SectorLayout& layout = described.layout;
  const bool known_size = layout.stride == 2048 || layout.stride == 2336 || layout.stride == 2352 ||
                          layout.stride == 2448;
  if (!known_size || layout.data_offset + 2048 > layout.stride) __builtin_trap();
  if (described.file.find_first_of("/\\") != std::string::npos) __builtin_trap();
  if (!described.file.empty() || own_file.empty()) return;
  dos::HostDrive opened =
      dos::open_iso9660_drive(std::make_unique<kit_test::MemorySource>(own_file), described.layout);
  if (opened.drive == nullptr) {
    if (opened.why.empty()) __builtin_trap();
    return;
  }
  opened.drive->list({}, dos::Reach::inside, [](std::string_view) {});
}

}  // namespace fuzz_check
