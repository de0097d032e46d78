// Nero images: a .nrg holds the disc's sectors and, after them, chunks
// that say where each track lies in it, found from a footer at the file's
// end: "NERO" and a 32-bit offset (the first version), or "NER5" and a
// 64-bit one (the second).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dos/disc/described-image.h"
#include "dos/io/budgets.h"

namespace dos {

// The layout, within the .nrg itself, of the first data track of the last
// session that holds one, from the file's last bytes (`tail`, at most
// budget::nero_tail_bytes of them) and its size. Tracks written at once (DAOI,
// DAOX chunks) and one by one (ETNF, ETN2) are read; SINF chunks say which
// tracks make each session.
DescribedImage parse_nero(std::span<const unsigned char> tail, std::uint64_t file_size);

}  // namespace dos
