// What the kit's memories of a disc may hold, each budget with why, so
// that what a run may keep is read in one place. The memories of
// directories read share one policy (recent.h): the one used last first,
// the one used longest ago given up to make room.
#pragma once

#include <cstddef>

namespace dos::budget {

// The case rule's listings (dos/drives/directory-cache.h): for the
// directories read lately, the names that hold a lower-case letter. 4 MB
// is over 100,000 names of DOS's 8.3 form (13 bytes and a 4-byte offset
// each); a directory of more is not kept but read again for each name
// looked up in it, so memory does not grow with a directory's size.
constexpr std::size_t listing_bytes = std::size_t{4} << 20;

// An image drive's indexes of directories in no order
// (dos/disc/directory-memory.h), all together: 8 bytes a name, so
// 2,097,152 names. A directory in no order of more names is refused
// (directory_too_large) rather than read whole again for each lookup.
// What is kept of a directory that keeps an order costs nothing here: a
// lookup in it is a binary search over its blocks.
constexpr std::size_t image_index_bytes = std::size_t{16} << 20;

// The directories each memory keeps, whatever their bytes: a run looks
// into a few directories again and again (the area's, the ones above it,
// the index's), which 64 holds many times over, and into the rest a few
// times.
constexpr std::size_t listed_directories = 64;
constexpr std::size_t image_directories = 64;

// The directory blocks an image drive keeps (2 KB each): a lookup reads
// its directory's blocks again and again, one or two at a time, and every
// binary search in a directory starts with the same few blocks.
constexpr std::size_t image_directory_blocks = 16;

// The lists a run on a disc reads ahead of their copies
// (dos/copy/read-ahead.h), held at once: 16 MB takes the lists of a few
// hundred areas in one sweep of the drive's head; a list of more is read
// at its turn, alone.
constexpr std::size_t read_ahead_bytes = std::size_t{16} << 20;

// The areas whose lists are looked up at once, each an opened list of a
// few hundred bytes beside its index line: a window of 2,048 spans a
// disc's directories in one sweep, where smaller windows sweep back to
// the disc's start more often.
constexpr std::size_t read_ahead_areas = 2048;

// The memory a run on a disc keeps free while it reads lists ahead, for
// what its copies need at their turn (their buffers, the listings and
// indexes learnt on the way): under a limit of memory, lists are held
// ahead only where this much is left beside them.
constexpr std::size_t read_ahead_headroom = std::size_t{2} << 20;

}  // namespace dos::budget
