// Discs: ISO 9660 images read as DOS read a CD through its CD-ROM
// extensions. An image source (image-source.h, .cc) gives an image's
// bytes: a host file or device (image-source-posix.cc, -win32.cc) or, in
// tests, bytes in memory. The ECMA-119 decoder (iso9660.h) reads the
// structures; the cue-sheet decoder (cue-sheet.h) and those of the other
// formats' descriptors (described-image.h: clone-cd.h, alcohol.h, nero.h,
// disc-juggler.h) say where an image's data track lies; the image drive
// (image-drive.h) is a read-only Drive over them. All but the image
// sources is portable, and the image is untrusted throughout.
//
// Inside the folder, one concern a file, their headers for this folder
// and its tests only:
//   blocks.h            where each block lies in the image, the blocks read lately
//   directory.h, .cc    a directory's records, read whole and searched
//   directory-memory.h  the directories read whole lately, within budget
//   image-file.h, .cc   a file of the disc read extent by extent
//   volume.h, .cc       the sectors' layout and the volume of a session
//   image-drive.cc      the drive: paths walked from the root
#pragma once

#include <memory>
#include <string>

#include "dos/disc/alcohol.h"
#include "dos/disc/clone-cd.h"
#include "dos/disc/cue-sheet.h"
#include "dos/disc/disc-juggler.h"
#include "dos/disc/image-drive.h"
#include "dos/disc/image-source.h"
#include "dos/disc/iso9660.h"
#include "dos/disc/nero.h"
#include "dos/io/io.h"

namespace dos::host {

// Whether `host_path` is opened as a disc image rather than as a folder:
// on POSIX hosts where it names a regular file or a block device, on
// Windows where it names anything but a folder (open_image_source then
// refuses what is no regular file). Nothing is opened to tell.
bool opens_as_image(const std::string& host_path);

// Opens a host file or device for reading as an image source: not_a_file
// for anything but a regular file or a block device. Nothing waits and
// nothing is read before the type of what was opened is known.
Result<std::unique_ptr<ImageSource>> open_image_source(const std::string& host_path);

}  // namespace dos::host
