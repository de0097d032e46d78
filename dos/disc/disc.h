// Discs: ISO 9660 images read as DOS read a CD through its CD-ROM
// extensions. An image source (image-source.h, .cc) gives an image's
// bytes: a host file or device (image-source-*.cc under dos/host) or, in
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
#include "dos/disc/drive.h"
#include "dos/disc/image-drive.h"
#include "dos/disc/image-source.h"
#include "dos/disc/iso9660.h"
#include "dos/disc/nero.h"
#include "dos/io/io.h"
