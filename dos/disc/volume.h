// Finding the volume an image holds: the layout of its sectors, then the
// primary volume descriptor of the disc's last session or, where that
// holds none, of its first. Inside the disc folder only; the image drive
// (image-drive.cc) is opened on what it finds.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dos/disc/blocks.h"
#include "dos/disc/image-source.h"
#include "dos/disc/iso9660.h"

namespace dos::disc {

// The image and its volume, or why there is none to use: then `image` is
// empty and `error` an errno value, never 0, and `why` ends the line that
// names the drive ("is not an ISO 9660 image"). With a volume, `why` says
// where the disc is used other than as asked (its first session in place
// of its last), else it is "".
struct FoundVolume {
  std::shared_ptr<Image> image;
  iso9660::Volume volume{};
  std::string why;
  int error = 0;
};

// Reads the image with the layout given or, without one, the layout its
// first bytes show.
FoundVolume find_volume(std::unique_ptr<ImageSource> source,
                        const std::optional<SectorLayout>& layout);

}  // namespace dos::disc
