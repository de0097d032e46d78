/*
 * Turns the text of a CloneCD descriptor into the place and layout of one data track within its
 * raw image. A single pass over the lines gathers the version, the scrambled flag, the TOC entries
 * and the track modes; nothing is judged until the text is used up, so sections may come in any
 * order. The entries are then checked and grouped by session, the first data track of the last
 * session holding one is chosen, and the sectors recorded before it are summed to give its offset.
 * The first failed check ends the work with its reason in `problem`.
 */
#include "dos/disc/clone-cd.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "dos/text/text.h"

namespace dos {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A value as CloneCD writes them: decimal, negative for the sectors
// before sector 0, or hexadecimal after "0x".
std::optional<std::int64_t> number(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  int base = 10;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Counted after the sign or prefix is gone. Ten digits, even hexadecimal ones, stay below 2^40,
  // so the sum below cannot overflow. "0xA2" leaves "A2" and gives 10 * 16 + 2 = 162; a bare "0x"
  // stays decimal and fails at its x.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
  }
  return negative ? -value : value;
}

// A TOC entry: a track of a session (points 1 to 99) or its lead-out
// (point 0xA2), at the sector its P fields say.
struct Entry {
  std::optional<std::int64_t> session, point, control, lba, minute, second, frame;
  // The block address wins where given. Otherwise minute, second and frame are converted at 75
  // frames a second, less the 150 before sector 0: 0:02:00 gives 150 - 150 = 0.
  std::optional<std::int64_t> sector() const {
    if (lba) return lba;
    if (!minute || !second || !frame) return std::nullopt;
    return (*minute * 60 + *second) * 75 + *frame - 150;
  }
};

struct Session {
  std::map<std::int64_t, Entry> tracks;  // by track number
  std::optional<std::int64_t> lead_out;
};

constexpr std::int64_t lead_out_point = 0xA2;
constexpr std::int64_t data_track = 0x04;  // the control field's bit for data
// More than a CD holds is damage, not a disc (99 minutes of sectors).
constexpr std::int64_t most_sectors = std::int64_t{99} * 60 * 75;

}  // namespace

DescribedImage parse_clone_cd(std::string_view text) {
  DescribedImage described{".img", {}, {}, true};
  auto refused = [&described](std::string why) {
    described.problem = std::move(why);
    return described;
  };
  std::string section;
  bool is_clone_cd = false, scrambled = false;
  std::optional<std::int64_t> version;
  std::map<std::string, Entry> entries;        // by section name
  std::map<std::int64_t, std::int64_t> modes;  // by track number
  while (!text.empty()) {
    // Either character ends a line, so CR LF yields an extra empty line, which holds no '=' and is
    // passed over.
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with('[') && line.ends_with(']')) {
      section = upper_case(trimmed(line.substr(1, line.size() - 2)));
      if (section == "CLONECD") is_clone_cd = true;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key = upper_case(trimmed(line.substr(0, equals)));
    const std::optional<std::int64_t> value = number(line.substr(equals + 1));
    if (section == "CLONECD" && key == "VERSION") {
      version = value;
    } else if (section == "DISC" && key == "DATATRACKSSCRAMBLED") {
      scrambled = value.value_or(0) != 0;
    } else if (section.starts_with("ENTRY ")) {
      // Any key with an '=' creates the entry, even one not used here, so a section lacking its
      // session, point or place is refused later rather than overlooked. Sections of the same name
      // fill one entry, the later value winning.
      Entry& entry = entries[section];
      if (key == "SESSION") entry.session = value;
      if (key == "POINT") entry.point = value;
      if (key == "CONTROL") entry.control = value;
      if (key == "PLBA") entry.lba = value;
      if (key == "PMIN") entry.minute = value;
      if (key == "PSEC") entry.second = value;
      if (key == "PFRAME") entry.frame = value;
    } else if (section.starts_with("TRACK ") && key == "MODE" && value) {
      if (const std::optional<std::int64_t> track = number(section.substr(6))) {
        modes[*track] = *value;
      }
    }
  }
  if (!is_clone_cd) return refused("is not a CloneCD descriptor: it has no [CloneCD] section");
  if (!version || (*version != 2 && *version != 3)) {
    return refused("is a CloneCD descriptor of version " +
                   (version ? std::to_string(*version) : std::string("none")) +
                   ", which the kit does not read");
  }
  if (scrambled)
    return refused("is a CloneCD image of scrambled data tracks, which the kit does not read");
  std::map<std::int64_t, Session> sessions;
  for (const auto& [name, entry] : entries) {
    const std::optional<std::int64_t> sector = entry.sector();
    // Applies to every point, including those not stored below. The range also keeps the sums of
    // sectors that follow small.
    if (!entry.session || !entry.point || !sector || *sector < -150 || *sector > most_sectors) {
      return refused("is a damaged CloneCD descriptor: its [" + shown_name(name) +
                     "] places no track");
    }
    Session& session = sessions[*entry.session];
    if (*entry.point == lead_out_point) session.lead_out = sector;
    if (*entry.point >= 1 && *entry.point <= 99) session.tracks[*entry.point] = entry;
  }
  // The last session that holds a data track, and its first data track.
  const Entry* chosen = nullptr;
  std::int64_t chosen_session = 0;
  // The map is ordered by session number, so walking it backwards finds the last session whatever
  // the order in the text. `chosen` points into this map, which must not change from here on.
  for (auto it = sessions.rbegin(); it != sessions.rend() && chosen == nullptr; ++it) {
    for (const auto& [number, entry] : it->second.tracks) {
      if ((entry.control.value_or(0) & data_track) != 0) {
        chosen = &entry;
        chosen_session = it->first;
        break;
      }
    }
  }
  if (chosen == nullptr) return refused("is a CloneCD image of audio tracks only");
  // The sessions before it lie in the .img from their first track to their
  // lead-out: the gap between sessions is not recorded.
  std::int64_t sectors_before = 0;
  // With session 1 from sector 0 to a lead-out at 10000, and the chosen track opening session 2 at
  // 21400, the sum is 10000 + 0: the 11400 sectors between are not counted.
  for (const auto& [number, session] : sessions) {
    if (session.tracks.empty()) continue;
    const std::int64_t first = *session.tracks.begin()->second.sector();
    if (number == chosen_session) {
      sectors_before += *chosen->sector() - first;
      break;
    }
    if (!session.lead_out || *session.lead_out < first) {
      return refused("is a damaged CloneCD descriptor: session " + std::to_string(number) +
                     " has no lead-out after its tracks");
    }
    sectors_before += *session.lead_out - first;
  }
  // Happens when the chosen track starts before the lowest-numbered track of its session. It must
  // be caught before the cast to unsigned below.
  if (sectors_before < 0) {
    return refused("is a damaged CloneCD descriptor: its tracks are out of order");
  }
  const std::int64_t track = *chosen->point;
  const auto mode = modes.find(track);
  if (mode == modes.end()) {
    return refused("is a damaged CloneCD descriptor: data track " + std::to_string(track) +
                   " has no mode");
  }
  // The offset counts sectors held in the image, while the last argument is the track's sector
  // number on the disc, gaps included; a negative one is taken as 0.
  const std::optional<SectorLayout> layout =
      track_layout(iso9660::raw_sector_size, static_cast<int>(mode->second),
                   static_cast<std::uint64_t>(sectors_before) * iso9660::raw_sector_size,
                   static_cast<std::uint64_t>(std::max<std::int64_t>(*chosen->sector(), 0)));
  if (!layout) {
    return refused("is a CloneCD image whose data track " + std::to_string(track) + " is of mode " +
                   std::to_string(mode->second) + ", which holds no data");
  }
  described.layout = *layout;
  return described;
}

}  // namespace dos
