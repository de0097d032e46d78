// DiscJuggler images: a .cdi holds the disc's tracks one after the other,
// each with its pregap, and after them a descriptor of its sessions and
// tracks, found from the version and offset in the file's last 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dos/disc/described-image.h"
#include "dos/io/budgets.h"

namespace dos {

// The layout, within the .cdi itself, of the first data track of the last
// session that holds one, from the file's last bytes (`tail`, at most
// budget::disc_juggler_tail_bytes of them) and its size. The descriptors of
// versions 2, 3 and 3.5 are read.
DescribedImage parse_disc_juggler(std::span<const unsigned char> tail, std::uint64_t file_size);

}  // namespace dos
