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
// lookup in it is a binary search over its blocks, or, in one of a few
// names (directory.h's indexed_names_in_order), through an index of at
// most 2 KB kept beside, outside this budget.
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

// The directory blocks an image drive keeps for the whole run at most
// (2 KB each, 2 MB in all): the root, the index's directory and those
// above the areas, which every lookup passes through again, and which the
// blocks read lately give up between them (a seek back to the disc's
// start each time). The root and 100 sets above 10,000 areas take about
// 300. An area's own directory, asked for once, is not among them.
constexpr std::size_t image_kept_directory_blocks = 1024;
// Of those, the first blocks read, kept whatever directory they are of:
// those a run reads as it starts (the root, the index's directory), and
// the first areas' own, should the index name one again.
constexpr std::size_t image_kept_first_blocks = 64;

// The lists a run on a disc reads ahead of their copies
// (dos/copy/read-ahead.h), held at once: a window's lists lie spread over
// the disc, and each batch of them is one sweep of the drive's head over
// that spread, so fewer bytes cost more sweeps. On the drive model a disc
// that a CD fills with 10,000 areas takes 1.02x the one sweep with 16 MB,
// 1.03-1.04x with 8 MB and 1.06x with 4 MB: 8 MB is the least that keeps
// it within 1.05x. A list of more is read at its turn, alone.
constexpr std::size_t read_ahead_bytes = std::size_t{8} << 20;

// The areas whose lists are looked up at once, each an opened list beside
// its index line: a window of 16,384 spans the directories of a disc that
// a CD fills with areas (10,000 of 65 KB) in one sweep, where each further
// window sweeps the directories, and then the lists, again: a mastering
// tool lays directories out in no order of the index, so a window's areas
// lie spread over all of them.
constexpr std::size_t read_ahead_areas = 16384;

// What the areas of a window may take of memory beside their lists' bytes:
// each area's records at the run (its index line, its copy's paths, its
// opened list, what the read-ahead notes of its directory), counted as
// read_ahead_area_bytes and the bytes of its lines' text. 16 MB holds the
// 10,000 areas of a full CD (about 1.2 KB each as counted) in one window;
// an index of longer lines is cut into more windows, so that a crafted one
// cannot grow a run's memory with the length of its lines.
constexpr std::size_t read_ahead_window_bytes = std::size_t{16} << 20;

// What an area held in a window takes beside the text of its lines: on
// Linux about 1.1 KB each at 10,000 areas, for the records listed above.
constexpr std::size_t read_ahead_area_bytes = 1024;

// The memory a run on a disc keeps free while it reads lists ahead, for
// what its copies need at their turn (their buffers, the listings and
// indexes learnt on the way): under a limit of memory, lists are held
// ahead only where this much is left beside them.
constexpr std::size_t read_ahead_headroom = std::size_t{2} << 20;

// The buffer each of the kit's byte loops reads or writes through: a
// list's copy, its comparison with the target (one more, for the
// target's bytes), a text stream's reads, and a list read ahead. 64 KB
// takes the lists of almost every disc in one call, and the largest in a
// few, and stays small beside the memories above.
constexpr std::size_t buffer_bytes = std::size_t{64} << 10;

// The most of an image file read in one call: a large list is read in
// steps of this, so that one read never asks the host for more than a
// read-ahead's room.
constexpr std::size_t image_read_bytes = std::size_t{1} << 20;

// A cue sheet of more than this is no cue sheet of a CD.
constexpr std::size_t largest_cue_sheet = std::size_t{64} << 10;

// A descriptor beside its image of more than this is no descriptor of a
// CD (one of 99 tracks takes a few KB).
constexpr std::size_t largest_descriptor = std::size_t{256} << 10;

// The most of a Nero image's last bytes its chunks and footer are looked
// for in: a disc of 99 tracks needs a few KB.
constexpr std::size_t nero_tail_bytes = std::size_t{256} << 10;

// The most of a DiscJuggler image's last bytes its descriptor is looked
// for in: a track takes a few hundred bytes of it.
constexpr std::size_t disc_juggler_tail_bytes = std::size_t{256} << 10;

// Directories deeper than this on the way to a list are not ordered by
// their places when lists are read ahead: the list's own directory is,
// found from the root. Shareware discs go two or three levels deep.
constexpr std::size_t ordered_directory_levels = 8;

// Names tried beside a target, for a copy or a file replaced whole,
// before the run gives up on it: the interpreter's copy is written under
// ".$$$" then ".$01" to ".$99", a hundred names, and one free name is
// all each needs where no other run is writing beside it.
constexpr int names_tried_beside = 100;

}  // namespace dos::budget
