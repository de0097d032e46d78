// Alcohol descriptors: the binary .mds beside a .mdf of sectors, saying
// for each session where its tracks lie in the .mdf, their mode and the
// size of their sectors.
#pragma once

#include <span>

#include "dos/disc/described-image.h"

namespace dos {

// The .mdf the descriptor names ("*.mdf", the descriptor's own name, or a
// name beside it) and the layout of the first data track of the last
// session that holds one. Version 1 descriptors are read; those of
// version 2, which hide their fields, are refused.
DescribedImage parse_alcohol(std::span<const unsigned char> bytes);

}  // namespace dos
