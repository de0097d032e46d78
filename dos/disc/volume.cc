#include "dos/disc/volume.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "dos/text/text.h"

namespace dos::disc {

namespace {

#if defined(EMEDIUMTYPE)
constexpr int foreign_image = EMEDIUMTYPE;
#else
constexpr int foreign_image = EINVAL;
#endif

// No volume: `why` ends the drive line, `error` is never 0.
FoundVolume none(std::string why, int error) {
  return {nullptr, {}, std::move(why), error};
}

// The volume the descriptors of the session from block `session` on
// describe, from its block 16: the first primary one holds the tree DOS
// read, whatever supplementary ones (Joliet) come with it. Nothing, with
// why and an errno value, where there is none to use.
struct SessionVolume {
  std::optional<iso9660::Volume> volume{};
  std::string why;
  int error = 0;
};

SessionVolume read_volume(Image& image, std::uint64_t session) {
  constexpr std::uint64_t most_descriptors = 64;
  const std::uint64_t first = session + 16;
  std::array<unsigned char, block_size> block{};
  for (std::uint64_t at = first; at < first + most_descriptors; ++at) {
    if (at >= image.blocks()) {
      // Cut within the descriptors: what there is of the first one shows
      // whether this was an ISO 9660 image.
      std::array<unsigned char, 6> start{};
      const std::uint64_t offset = image.offset_of(at);
      const bool began = at > first || (image.source().size() >= offset + start.size() &&
                                        image.source().read_at(offset, start) == 0 &&
                                        std::memcmp(start.data() + 1, "CD001", 5) == 0);
      if (!began) return {std::nullopt, "is not an ISO 9660 image", foreign_image};
      return {std::nullopt, "is cut short: it ends within its volume descriptors", EIO};
    }
    if (int error = image.read(at, 0, block)) {
      return {std::nullopt, "can't be read: " + error_text(error), error};
    }
    switch (iso9660::descriptor_kind(block)) {
      case iso9660::VolumeDescriptor::foreign:
        if (at == first) return {std::nullopt, "is not an ISO 9660 image", foreign_image};
        return {std::nullopt, "is damaged: its volume descriptors end without a primary one", EIO};
      case iso9660::VolumeDescriptor::terminator:
        return {std::nullopt, "is an ISO 9660 image with no primary volume descriptor", EIO};
      case iso9660::VolumeDescriptor::other:
        continue;
      case iso9660::VolumeDescriptor::primary:
        break;
    }
    std::string problem;
    // A later session's volume space size counts from the session's start
    // where the tools write it as a session of its own (genisoimage -C,
    // xorriso), from the disc's start where they write the disc's; it is
    // taken from the session's start where that fits the disc.
    std::optional<iso9660::Volume> volume = iso9660::parse_primary(block, problem, session);
    if (session > 0 && (!volume || volume->blocks > image.blocks())) {
      std::string whole_disc;
      std::optional<iso9660::Volume> counted_from_start = iso9660::parse_primary(block, whole_disc);
      if (counted_from_start) volume = counted_from_start;
    }
    if (!volume) return {std::nullopt, problem, EIO};
    if (volume->blocks > image.blocks()) {
      return {std::nullopt,
              "is cut short: " + std::to_string(image.blocks()) + " of its " +
                  std::to_string(volume->blocks) + " sectors are there",
              EIO};
    }
    return {volume, {}, 0};
  }
  return {std::nullopt, "is damaged: its volume descriptors do not end", EIO};
}

}  // namespace

FoundVolume find_volume(std::unique_ptr<ImageSource> source,
                        const std::optional<SectorLayout>& layout) {
  const std::uint64_t size = source->size();
  if (size == 0) return none("is empty, not an ISO 9660 image", foreign_image);
  SectorLayout chosen;
  if (layout) {
    chosen = *layout;
  } else {
    std::vector<unsigned char> first(iso9660::detected_bytes);
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(size, first.size()));
    if (int error = source->read_at(0, {first.data(), have})) {
      return none("can't be read: " + error_text(error), error);
    }
    std::string problem;
    std::optional<SectorLayout> detected = iso9660::detect_layout({first.data(), have}, problem);
    if (!detected) return none(problem, foreign_image);
    chosen = *detected;
  }
  auto image = std::make_shared<Image>(std::move(source), chosen);
  // An image that begins at a later track's first sector (as a descriptor
  // says where the last session's data track lies) holds that session's
  // volume only: the sectors before it are not there to fall back on.
  if (chosen.first_sector > 0) {
    SessionVolume found = read_volume(*image, chosen.first_sector);
    if (!found.volume) return none(found.why, found.error);
    return {std::move(image), *found.volume, {}, 0};
  }
  // The volume descriptors of the disc's last session: the one session of
  // an image, where a drive tells no other.
  const std::uint64_t last_session = image->source().last_session();
  SessionVolume found;
  std::string fallen_back;
  if (last_session > 0) {
    found = read_volume(*image, last_session);
    // A last session that holds no volume: the disc as its first session
    // shows it, and the drive line says so.
    if (!found.volume) {
      fallen_back = "shows its first session: its last, from sector " +
                    std::to_string(last_session) + ", " + found.why;
    }
  }
  if (!found.volume) found = read_volume(*image, 0);
  if (!found.volume) return none(found.why, found.error);
  return {std::move(image), *found.volume, std::move(fallen_back), 0};
}

}  // namespace dos::disc
