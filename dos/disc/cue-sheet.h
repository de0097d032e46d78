// Cue sheets: the text beside a raw CD image that says which file holds
// the disc and where its first data track lies in it.
#pragma once

#include <string>
#include <string_view>

#include "dos/disc/iso9660.h"

namespace dos {

// What a cue sheet tells: the one image file it names, beside it, and the
// layout of its first data track. `problem` says why not, where it cannot
// be used ("names several files").
struct CueSheet {
  std::string file;
  SectorLayout layout;
  std::string problem;
};
CueSheet parse_cue_sheet(std::string_view text);

}  // namespace dos
