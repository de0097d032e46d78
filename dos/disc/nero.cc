#include "dos/disc/nero.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dos/io/budgets.h"
#include "dos/text/text.h"

namespace dos {

namespace {

std::uint64_t big(std::span<const unsigned char> bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | bytes[at + static_cast<unsigned>(i)];
  return value;
}

// A track as the chunks place it: its mode code, the size of its
// sectors, where its index 1 lies in the file and at which sector.
struct Track {
  unsigned code = 0;
  std::uint32_t size = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t pregap = 0;             // where its index 0 lies, before index 1
  std::optional<std::uint64_t> sector;  // where a CUEX chunk says
  int number = 0;
};

// The mode codes of Nero's tracks: the size of their sectors and their
// mode (0 for audio).
struct Mode {
  std::uint32_t size;
  int mode;
};
std::optional<Mode> mode_of(unsigned code) {
  switch (code) {
    case 0x00:
      return Mode{2048, 1};
    case 0x02:
      return Mode{2048, 2};
    case 0x03:
      return Mode{2336, 2};
    case 0x05:
      return Mode{iso9660::raw_sector_size, 1};
    case 0x06:
      return Mode{iso9660::raw_sector_size, 2};
    case 0x07:
      return Mode{iso9660::raw_sector_size, 0};
    case 0x0F:
      return Mode{iso9660::raw_sector_size + 96, 1};
    case 0x10:
      return Mode{iso9660::raw_sector_size + 96, 0};
    case 0x11:
      return Mode{iso9660::raw_sector_size + 96, 2};
    default:
      return std::nullopt;
  }
}

unsigned from_bcd(unsigned char byte) {
  return (byte >> 4) * 10 + (byte & 0x0F);
}

}  // namespace

DescribedImage parse_nero(std::span<const unsigned char> tail, std::uint64_t file_size) {
  DescribedImage described;
  auto refused = [&described](std::string why) {
    described.problem = std::move(why);
    return described;
  };
  const std::string damaged = "is a damaged Nero image: ";
  if (tail.size() > file_size || tail.size() < 8) {
    return refused("is not a Nero image: it ends with no Nero footer");
  }
  // The footer: where the chunks begin, in the file.
  std::uint64_t chunks = 0;
  std::size_t footer = 0;  // where it begins in the tail
  if (tail.size() >= 12 && std::memcmp(tail.data() + tail.size() - 12, "NER5", 4) == 0) {
    footer = tail.size() - 12;
    chunks = big(tail, footer + 4, 8);
  } else if (std::memcmp(tail.data() + tail.size() - 8, "NERO", 4) == 0) {
    footer = tail.size() - 8;
    chunks = big(tail, footer + 4, 4);
  } else {
    for (std::size_t back : {std::size_t{8}, std::size_t{12}}) {
      if (tail.size() >= back && std::memcmp(tail.data() + tail.size() - back, "NER", 3) == 0) {
        return refused("is a Nero image of footer version " +
                       shown_name(std::string_view(
                           reinterpret_cast<const char*>(tail.data()) + tail.size() - back, 4)) +
                       ", which the kit does not read");
      }
    }
    return refused("is not a Nero image: it ends with no Nero footer");
  }
  const std::uint64_t tail_start = file_size - tail.size();
  if (chunks >= tail_start + footer) return refused(damaged + "its chunks begin past their end");
  if (chunks < tail_start) {
    return refused("is a Nero image whose chunks take more than the " +
                   std::to_string(budget::nero_tail_bytes >> 10) + " KB the kit reads");
  }
  std::vector<Track> tracks;
  std::vector<std::uint64_t> session_tracks;              // from the SINF chunks
  std::vector<std::pair<int, std::uint64_t>> cue_starts;  // track, sector of index 1
  std::size_t at = static_cast<std::size_t>(chunks - tail_start);
  for (;;) {
    if (footer - at < 8) return refused(damaged + "its chunks end without END!");
    const std::string_view id(reinterpret_cast<const char*>(tail.data()) + at, 4);
    const std::uint64_t size = big(tail, at + 4, 4);
    if (id == "END!") break;
    if (size > footer - at - 8)
      return refused(damaged + "its " + shown_name(id) + " chunk runs past its end");
    const std::span<const unsigned char> chunk =
        tail.subspan(at + 8, static_cast<std::size_t>(size));
    at += 8 + static_cast<std::size_t>(size);
    if (id == "DAOI" || id == "DAOX") {
      // Tracks written at once: a header, then each track's sizes and offsets.
      const bool wide = id == "DAOX";
      const std::size_t entry = wide ? 42 : 30, offset_size = wide ? 8 : 4;
      if (chunk.size() < 22)
        return refused(damaged + "its " + shown_name(id) + " chunk is cut short");
      const unsigned first = chunk[20], last = chunk[21];
      if (last < first || chunk.size() < 22 + (last - first + 1) * entry) {
        return refused(damaged + "its " + shown_name(id) + " chunk is cut short");
      }
      for (unsigned n = 0; n <= last - first; ++n) {
        const std::size_t e = 22 + n * entry;
        Track track;
        track.size = static_cast<std::uint32_t>(big(chunk, e + 12, 2));
        track.code = chunk[e + 14];
        track.pregap = big(chunk, e + 18, static_cast<int>(offset_size));
        track.start = big(chunk, e + 18 + offset_size, static_cast<int>(offset_size));
        track.end = big(chunk, e + 18 + 2 * offset_size, static_cast<int>(offset_size));
        track.number = static_cast<int>(first + n);
        tracks.push_back(track);
      }
    } else if (id == "ETNF" || id == "ETN2") {
      // Tracks written one by one: each with the sector it starts at.
      const bool wide = id == "ETN2";
      const std::size_t entry = wide ? 32 : 20, field = wide ? 8 : 4;
      for (std::size_t e = 0; e + entry <= chunk.size(); e += entry) {
        Track track;
        track.start = big(chunk, e, static_cast<int>(field));
        track.pregap = track.start;
        const std::uint64_t length = big(chunk, e + field, static_cast<int>(field));
        // A length past the file's end is damage, and is not added to.
        track.end =
            length > file_size || track.start > file_size ? file_size + 1 : track.start + length;
        track.code = static_cast<unsigned>(big(chunk, e + 2 * field, 4));
        track.sector = big(chunk, e + 2 * field + 4, 4);
        const std::optional<Mode> mode = mode_of(track.code);
        track.size = mode ? mode->size : 0;
        track.number = static_cast<int>(tracks.size() + 1);
        tracks.push_back(track);
      }
    } else if (id == "SINF") {
      if (chunk.size() < 4) return refused(damaged + "its SINF chunk is cut short");
      session_tracks.push_back(big(chunk, 0, 4));
    } else if (id == "CUEX") {
      // Each index of each track at its sector, counted from 150 before 0.
      for (std::size_t e = 0; e + 8 <= chunk.size(); e += 8) {
        const std::int64_t sector = static_cast<std::int32_t>(big(chunk, e + 4, 4));
        if (from_bcd(chunk[e + 2]) == 1 && sector >= 0) {
          cue_starts.emplace_back(static_cast<int>(from_bcd(chunk[e + 1])),
                                  static_cast<std::uint64_t>(sector));
        }
      }
    }
  }
  if (tracks.empty()) return refused(damaged + "it places no track");
  // Tracks written at once lie one after the other from sector 0, each
  // from its index 1 to its end; a CUEX chunk, where there is one, says.
  std::uint64_t next_sector = 0;
  for (Track& track : tracks) {
    if (track.size == 0 || track.pregap > track.start || track.start > track.end ||
        track.end > file_size) {
      return refused(damaged + "its track " + std::to_string(track.number) +
                     " lies outside the file");
    }
    for (const auto& [number, sector] : cue_starts) {
      if (number == track.number && !track.sector) track.sector = sector;
    }
    // Its pregap, before index 1, follows the track before.
    // Its pregap, before index 1, follows the track before; the first
    // track's index 1 is sector 0.
    if (!track.sector) {
      track.sector =
          &track == &tracks.front() ? 0 : next_sector + (track.start - track.pregap) / track.size;
    }
    next_sector = *track.sector + (track.end - track.start) / track.size;
  }
  // The sessions, by the tracks each holds: the last that holds data.
  if (session_tracks.empty()) session_tracks.push_back(tracks.size());
  const Track* chosen = nullptr;
  std::uint64_t first = 0;
  for (const std::uint64_t count : session_tracks) {
    const Track* data = nullptr;
    for (std::uint64_t n = first; n < first + count && n < tracks.size(); ++n) {
      const std::optional<Mode> mode = mode_of(tracks[n].code);
      if (!mode || mode->mode != 0) {
        data = &tracks[n];
        break;
      }
    }
    if (data != nullptr) chosen = data;
    first += count;
  }
  if (chosen == nullptr) return refused("is a Nero image of audio tracks only");
  const std::optional<Mode> mode = mode_of(chosen->code);
  if (!mode) {
    return refused("is a Nero image whose data track is of mode " + hex_code(chosen->code) +
                   ", which the kit does not read");
  }
  if (mode->size != chosen->size) {
    return refused(damaged + "its track " + std::to_string(chosen->number) + " has sectors of " +
                   std::to_string(chosen->size) + " bytes, not those of its mode");
  }
  const std::optional<SectorLayout> layout =
      track_layout(mode->size, mode->mode, chosen->start, *chosen->sector);
  if (!layout) {
    return refused("is a Nero image whose data track is of mode " + hex_code(chosen->code) +
                   ", which the kit does not read");
  }
  described.layout = *layout;
  return described;
}

}  // namespace dos
