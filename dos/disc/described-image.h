// What the descriptor of an image format says of the disc beside it (a
// CloneCD .ccd, an Alcohol .mds) or within it (a Nero .nrg, a DiscJuggler
// .cdi): which file holds the sectors, and where the data track the kit
// reads lies in it. The decoders (clone-cd.h, nero.h, alcohol.h,
// disc-juggler.h) are pure: they read bytes the caller has read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dos/disc/iso9660.h"

namespace dos {

// The data track is the first of the last session, as a CD-ROM drive
// shows a disc of several sessions. `file` names the file of sectors
// beside the descriptor, "" for the descriptor's own file; where
// `own_name` it is an extension that takes the place of the descriptor's
// own (".img" for disc.ccd). `problem` ends the line naming the drive
// where the image cannot be read ("is a Nero image of audio tracks only").
struct DescribedImage {
  std::string file;
  SectorLayout layout;
  std::string problem;
  bool own_name = false;
};

// The layout of a data track's sectors of `size` bytes (2,048, 2,336,
// 2,352, or 2,448 with sub-channel), of Mode 1 or Mode 2 Form 1, from the
// byte `start` on; nothing for a size or mode that holds no 2,048-byte
// blocks where the kit finds them.
std::optional<SectorLayout> track_layout(std::uint32_t size, int mode, std::uint64_t start,
                                         std::uint64_t first_sector);

// A code byte of a descriptor as its format's tables show it: "0xA9".
std::string hex_code(unsigned code);

}  // namespace dos
