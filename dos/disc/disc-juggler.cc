/*
 * Reads a DiscJuggler descriptor from the last bytes of an image to find where its data track
 * lies. The final 8 bytes give a version and an offset, which lead to the descriptor; its sessions
 * and tracks are then walked in order through a Cursor. The descriptor's fields have no index, so
 * each one must be taken or skipped at its exact width, or all that follow are misread. Track
 * places are not read but summed from the sizes of the tracks before. The chosen track goes to
 * track_layout, and a refusal comes back as the problem text.
 */
#include "dos/disc/disc-juggler.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "dos/io/budgets.h"

namespace dos {

namespace {

// The descriptor read field by field, little-endian; a read past its end
// leaves it failed, and every later read gives 0.
class Cursor {
 public:
  // `at` must not be past the end of `bytes`: the checks below subtract it from the size, and the
  // difference would wrap. Each move keeps to this.
  Cursor(std::span<const unsigned char> bytes, std::size_t at) : bytes_(bytes), at_(at) {}
  std::uint64_t take(std::size_t size) {
    if (failed_ || size > bytes_.size() - at_) {
      failed_ = true;
      return 0;
    }
    std::uint64_t value = 0;
    // Goes from the last byte down, so the first ends up lowest: 04 00 00 80 gives 0x80000004.
    for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes_[at_ + i];
    at_ += size;
    return value;
  }
  void skip(std::size_t size) {
    if (failed_ || size > bytes_.size() - at_) {
      failed_ = true;
      return;
    }
    at_ += size;
  }
  // Moves past the bytes whether or not they are the expected ones; false can also mean the
  // descriptor ended, which failed() tells apart.
  bool matches(std::span<const unsigned char> expected) {
    if (failed_ || expected.size() > bytes_.size() - at_) {
      failed_ = true;
      return false;
    }
    const bool same = std::memcmp(bytes_.data() + at_, expected.data(), expected.size()) == 0;
    at_ += expected.size();
    return same;
  }
  bool failed() const { return failed_; }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t at_;
  bool failed_ = false;
};

constexpr std::uint32_t version_2 = 0x80000004, version_3 = 0x80000005, version_3_5 = 0x80000006;
// Each track's descriptor begins with this mark, twice.
constexpr std::array<unsigned char, 10> track_mark = {0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
// The marks of the fields later versions add.
constexpr std::uint64_t later_fields = 0x80000000, extended_track = 0xFFFFFFFF;

// The sizes of a track's sectors, by their code.
std::uint32_t sector_size(std::uint64_t code) {
  switch (code) {
    case 0:
      return 2048;
    case 1:
      return 2336;
    case 2:
      return iso9660::raw_sector_size;
    default:
      // No sector has 0 bytes, so 0 marks an unknown code; the caller must test it before dividing
      // by the size.
      return 0;
  }
}

struct Track {
  std::uint64_t start = 0;  // of index 1, in the file
  std::uint64_t sector = 0;
  std::uint32_t size = 0;
  std::uint64_t mode = 0;
  std::uint64_t size_code = 0;
  int number = 0;
};

}  // namespace

DescribedImage parse_disc_juggler(std::span<const unsigned char> tail, std::uint64_t file_size) {
  DescribedImage described;
  auto refused = [&described](std::string why) {
    described.problem = std::move(why);
    return described;
  };
  const std::string damaged = "is a damaged DiscJuggler image: ";
  if (tail.size() > file_size || tail.size() < 8) {
    return refused("is not a DiscJuggler image: it is too short");
  }
  Cursor footer(tail, tail.size() - 8);
  const std::uint64_t version = footer.take(4), offset = footer.take(4);
  if (version != version_2 && version != version_3 && version != version_3_5) {
    // A version that differs from the known ones in its last hex digit alone, such as 0x80000007,
    // is reported as an unread version, not as another kind of file.
    if ((version & 0xFFFFFFF0) == 0x80000000) {
      std::string code = "0x";
      for (int shift = 24; shift >= 0; shift -= 8) {
        code += hex_code(static_cast<unsigned>(version >> shift) & 0xFF).substr(2);
      }
      return refused("is a DiscJuggler image of descriptor version " + code +
                     ", which the kit does not read");
    }
    return refused("is not a DiscJuggler image: it ends with no DiscJuggler version");
  }
  // Version 3.5 counts the descriptor's place from the file's end, the
  // others from its start.
  const std::uint64_t tail_start = file_size - tail.size();
  const std::uint64_t descriptor = version == version_3_5 ? file_size - offset : offset;
  // An offset larger than the file makes the subtraction above wrap, but the first test here
  // refuses it. `file_size` is at least 8 by now, so the second cannot wrap.
  if (offset > file_size || descriptor >= file_size - 8) {
    return refused(damaged + "its descriptor lies outside it");
  }
  if (descriptor < tail_start) {
    return refused("is a DiscJuggler image whose descriptor takes more than the " +
                   std::to_string(budget::disc_juggler_tail_bytes >> 10) + " KB the kit reads");
  }
  // The footer is left out, so a descriptor that runs on into it counts as cut short.
  Cursor at(tail.first(tail.size() - 8), static_cast<std::size_t>(descriptor - tail_start));
  const std::uint64_t sessions = at.take(2);
  std::optional<Track> chosen;
  std::uint64_t position = 0;  // where the next track lies in the file
  int number = 0;
  for (std::uint64_t s = 0; s < sessions && !at.failed(); ++s) {
    const std::uint64_t tracks = at.take(2);
    std::optional<Track> first_data;
    for (std::uint64_t t = 0; t < tracks && !at.failed(); ++t) {
      Track track;
      track.number = ++number;
      if (at.take(4) != 0) at.skip(8);
      if (!at.matches(track_mark) || !at.matches(track_mark)) {
        // Running out of bytes is left to the check after the loops, which reports it as a cut
        // descriptor and not as a missing mark.
        if (at.failed()) break;
        return refused(damaged + "track " + std::to_string(track.number) + " has no track mark");
      }
      at.skip(4);
      at.skip(static_cast<std::size_t>(at.take(1)));  // its file's name
      at.skip(11 + 4 + 4);
      if (version != version_2 && at.take(4) == later_fields) at.skip(8);
      at.skip(2);
      const std::uint64_t pregap = at.take(4), length = at.take(4);
      at.skip(6);
      track.mode = at.take(4);
      at.skip(12);
      track.sector = at.take(4);
      const std::uint64_t total = at.take(4);
      at.skip(16);
      track.size_code = at.take(4);
      track.size = sector_size(track.size_code);
      at.skip(29);
      if (version != version_2) {
        at.skip(5);
        if (at.take(4) == extended_track) at.skip(78);
      }
      // After a failed read the fields are 0, and code 0 would pass for 2,048-byte sectors.
      if (at.failed()) break;
      // A track's sectors, pregap and all, follow the last track's.
      if (track.size == 0) {
        return refused("is a DiscJuggler image whose track " + std::to_string(track.number) +
                       " has sectors of code " + std::to_string(track.size_code) +
                       ", which the kit does not read");
      }
      // The division comes first so that `total * track.size` can neither overflow nor exceed
      // `file_size`, which the subtraction after it relies on.
      if (pregap > total || length > total || total > file_size / track.size ||
          position > file_size - total * track.size) {
        return refused(damaged + "its track " + std::to_string(track.number) +
                       " lies outside the file");
      }
      // With `position` 0, a pregap of 150 and a total of 1,000 sectors of 2,048 bytes, the track
      // starts at byte 307,200 and the next one's sectors at 2,048,000.
      track.start = position + pregap * track.size;
      position += total * track.size;
      // Mode 0 is audio. Audio tracks are passed over here, but they have already moved `position`
      // on.
      if (!first_data && track.mode != 0) first_data = track;
    }
    // The end of a session's descriptor.
    at.skip(4 + 8);
    if (version != version_2) at.skip(1);
    // A later session replaces the choice only if it has a data track, so an audio session at the
    // end leaves the earlier one standing.
    if (first_data) chosen = first_data;
  }
  if (at.failed()) return refused(damaged + "its descriptor is cut short");
  if (!chosen) return refused("is a DiscJuggler image of audio tracks only");
  const std::optional<SectorLayout> layout =
      track_layout(chosen->size, static_cast<int>(chosen->mode), chosen->start, chosen->sector);
  if (!layout) {
    return refused("is a DiscJuggler image whose data track is of mode " +
                   std::to_string(chosen->mode) + " in sectors of " + std::to_string(chosen->size) +
                   " bytes, which the kit does not read");
  }
  described.layout = *layout;
  return described;
}

}  // namespace dos
