// Disc images as drives: the primary directory tree of an ISO 9660 image,
// read as DOS read a CD through its CD-ROM extensions.
//
// Everything here is portable and reads the image only through an
// ImageSource. The image is untrusted: a directory that fails any check
// is unreadable as a whole (EIO), and only the directories on a looked-up
// path are read.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "dos/disc/drive.h"
#include "dos/disc/image-source.h"
#include "dos/disc/iso9660.h"
#include "dos/io/budgets.h"
#include "dos/io/io.h"

namespace dos {

// Opens the primary tree of an ISO 9660 image as a read-only drive, with
// the layout given or, without one, the layout its first bytes show.
// Where the image cannot be used, `why` ends the line that names the drive
// ("is not an ISO 9660 image").
HostDrive open_iso9660_drive(std::unique_ptr<ImageSource> source,
                             const std::optional<SectorLayout>& layout,
                             std::size_t index_budget = budget::image_index_bytes);

}  // namespace dos
