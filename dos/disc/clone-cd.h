// CloneCD descriptors: the .ccd text beside a .img of raw sectors (and a
// .sub of their sub-channel, which the kit has no need of), saying where
// each session's tracks lie and which hold data.
#pragma once

#include <string_view>

#include "dos/disc/described-image.h"

namespace dos {

// The .img beside the descriptor and the layout of the first data track
// of the last session that holds one: every sector of the disc is in the
// .img, 2,352 bytes each, from sector 0 to each session's lead-out, the
// sessions one after the other.
DescribedImage parse_clone_cd(std::string_view text);

}  // namespace dos
