// Disc images in the formats operators download, made from a plain ISO
// 9660 image by the layout each format's descriptor has: CloneCD (.ccd
// beside its .img), Alcohol (.mds beside its .mdf), Nero (.nrg, either
// footer) and DiscJuggler (.cdi, each descriptor version). Written here
// from those layouts, for the decoders' tests and the image drive's runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hand_image.h"

namespace kit_test {

// The 2,048-byte blocks of `plain` as a track of sectors of `size` bytes
// (2,048, 2,336, 2,352 or 2,448 with a sub-channel of 0x5A bytes) and mode
// 1 or 2 (Form 1) holds them.
inline std::string track_sectors(const std::string& plain, std::uint32_t size, int mode) {
  if (size == 2048) return plain;
  const std::string raw = raw_sectors(plain, mode);
  std::string sectors;
  for (std::size_t at = 0; at < raw.size(); at += 2352) {
    if (size == 2336) {
      sectors += raw.substr(at + 16, 2336);
    } else {
      sectors += raw.substr(at, 2352);
      if (size == 2448) sectors += std::string(96, '\x5A');
    }
  }
  return sectors;
}

// A track of a fixture disc: audio (mode 0) or data, its sectors as the
// image file holds them from its index 1 on, the sector of the disc it
// begins at, and the sectors of pregap the file keeps before it (Nero and
// DiscJuggler keep them; a CloneCD .img counts them in the track before).
struct FixtureTrack {
  int mode = 1;
  std::uint32_t size = 2352;
  std::string sectors;
  std::uint64_t sector = 0;
  std::uint64_t pregap = 0;
  std::uint64_t count() const { return sectors.size() / size; }
};
// Each session's tracks.
using FixtureDisc = std::vector<std::vector<FixtureTrack>>;

inline FixtureTrack audio_track(std::uint64_t sectors, std::uint64_t sector,
                                std::uint32_t size = 2352) {
  return {0, size, std::string(sectors * size, '\x11'), sector, 0};
}

inline void put_little(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}
inline void put_big(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * (size - 1 - i)));
  }
}
inline std::string little(std::uint64_t value, int size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  put_little(bytes, 0, value, size);
  return bytes;
}
inline std::string big(std::uint64_t value, int size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  put_big(bytes, 0, value, size);
  return bytes;
}

// The image file of a disc whose formats keep pregaps: each track's pregap
// (zeros) and sectors, one after the other.
inline std::string track_file(const FixtureDisc& disc) {
  std::string file;
  for (const auto& session : disc) {
    for (const FixtureTrack& track : session) {
      file += std::string(track.pregap * track.size, '\0') + track.sectors;
    }
  }
  return file;
}

// A CloneCD field in hexadecimal: "0x01", "0xa2".
inline std::string hex_field(unsigned value) {
  static constexpr char digits[] = "0123456789abcdef";
  return std::string("0x") + digits[(value >> 4) & 15] + digits[value & 15];
}

// CloneCD: the .ccd text; the .img is track_file(disc) of 2,352-byte
// sectors with no pregap kept, each session from its first track to its
// lead-out, which follows its last track.
inline std::string clone_cd_descriptor(const FixtureDisc& disc, int version = 3) {
  std::string entries, tracks;
  int entry = 0, number = 0;
  std::size_t session_number = 0;
  auto add_entry = [&](std::size_t session, unsigned point, unsigned control, std::uint64_t lba) {
    entries += "[Entry " + std::to_string(entry++) + "]\r\nSession=" + std::to_string(session) +
               "\r\nPoint=" + hex_field(point) + "\r\nADR=0x01\r\nControl=0x0" +
               std::to_string(control) +
               "\r\nTrackNo=0\r\nAMin=0\r\nASec=0\r\nAFrame=0\r\nALBA=-150\r\nZero=0\r\n"
               "PMin=0\r\nPSec=0\r\nPFrame=0\r\nPLBA=" +
               std::to_string(lba) + "\r\n";
  };
  for (const auto& session : disc) {
    ++session_number;
    std::uint64_t end = 0;
    for (const FixtureTrack& track : session) {
      ++number;
      add_entry(session_number, static_cast<unsigned>(number), track.mode == 0 ? 0 : 4,
                track.sector);
      tracks += "[TRACK " + std::to_string(number) + "]\r\nMODE=" + std::to_string(track.mode) +
                "\r\nINDEX 1=" + std::to_string(track.sector) + "\r\n";
      end = track.sector + track.count();
    }
    add_entry(session_number, 0xA2, 4, end);
  }
  return "[CloneCD]\r\nVersion=" + std::to_string(version) +
         "\r\n[Disc]\r\nTocEntries=" + std::to_string(entry) +
         "\r\nSessions=" + std::to_string(disc.size()) +
         "\r\nDataTracksScrambled=0\r\nCDTextLength=0\r\n" + entries + tracks;
}

// Alcohol: the .mds bytes (version 1.3) for a .mdf that is
// track_file(disc), with no pregap kept, naming it `name`.
inline std::string alcohol_descriptor(const FixtureDisc& disc, const std::string& name = "*.mdf",
                                      unsigned major = 1) {
  std::size_t track_count = 0;
  for (const auto& session : disc) track_count += session.size();
  const std::size_t sessions_at = 88, tracks_at = sessions_at + 24 * disc.size();
  const std::size_t names_at = tracks_at + 80 * track_count, name_at = names_at + 16;
  std::string mds(name_at + name.size() + 1, '\0');
  mds.replace(0, 16, "MEDIA DESCRIPTOR");
  mds[16] = static_cast<char>(major);
  mds[17] = 3;
  put_little(mds, 20, disc.size(), 2);
  put_little(mds, 80, sessions_at, 4);
  std::size_t track_at = tracks_at;
  std::uint64_t offset = 0;
  int number = 0;
  for (std::size_t s = 0; s < disc.size(); ++s) {
    const std::size_t session_at = sessions_at + 24 * s;
    put_little(mds, session_at + 8, s + 1, 2);
    mds[session_at + 10] = static_cast<char>(disc[s].size());
    put_little(mds, session_at + 20, track_at, 4);
    for (const FixtureTrack& track : disc[s]) {
      const bool sub = track.size == 2448;
      mds[track_at] = static_cast<char>(track.mode == 0 ? 0xA9 : track.mode == 1 ? 0xAA : 0xAC);
      mds[track_at + 1] = static_cast<char>(sub ? 0x08 : 0x00);
      mds[track_at + 2] = static_cast<char>(track.mode == 0 ? 0x10 : 0x14);
      mds[track_at + 4] = static_cast<char>(++number);
      put_little(mds, track_at + 16, track.size, 2);
      put_little(mds, track_at + 36, track.sector, 4);
      put_little(mds, track_at + 40, offset, 8);
      put_little(mds, track_at + 48, 1, 4);
      put_little(mds, track_at + 52, names_at, 4);
      offset += track.sectors.size();
      track_at += 80;
    }
  }
  put_little(mds, names_at, name_at, 4);
  mds.replace(name_at, name.size(), name);
  return mds;
}

// Nero's mode code for a track.
inline unsigned nero_mode(const FixtureTrack& track) {
  if (track.mode == 0) return track.size == 2448 ? 0x10 : 0x07;
  switch (track.size) {
    case 2048:
      return track.mode == 1 ? 0x00 : 0x02;
    case 2336:
      return 0x03;
    case 2352:
      return track.mode == 1 ? 0x05 : 0x06;
    default:
      return track.mode == 1 ? 0x0F : 0x11;
  }
}

// Nero: the whole .nrg, its tracks then its chunks and footer, in the
// first version ("NERO", 32-bit fields) or the second ("NER5", 64-bit).
// Written at once (a DAOI or DAOX chunk a session, with CUES or CUEX),
// or track by track (one ETNF or ETN2 chunk, each track's sector in it).
inline std::string nero_image(const FixtureDisc& disc, bool second_version, bool at_once = true) {
  std::string file = track_file(disc);
  const std::size_t chunks = file.size();
  const int field = second_version ? 8 : 4;
  auto chunk = [&](const std::string& id, const std::string& payload) {
    file += id + big(payload.size(), 4) + payload;
  };
  std::uint64_t offset = 0;
  std::string cue, tracks_chunk;
  int number = 0;
  for (const auto& session : disc) {
    std::string dao = big(0, 4) + std::string(14, '\0') + big(0, 2);
    dao += static_cast<char>(number + 1);
    dao += static_cast<char>(number + static_cast<int>(session.size()));
    for (const FixtureTrack& track : session) {
      ++number;
      const std::uint64_t index0 = offset, index1 = offset + track.pregap * track.size;
      offset = index1 + track.sectors.size();
      dao += std::string(12, '\0') + big(track.size, 2) + static_cast<char>(nero_mode(track)) +
             std::string(3, '\0') + big(index0, field) + big(index1, field) + big(offset, field);
      const auto bcd = static_cast<char>((number / 10) << 4 | (number % 10));
      cue += std::string{static_cast<char>(track.mode == 0 ? 0x01 : 0x41), bcd, 1, 0} +
             big(track.sector, 4);
      if (second_version) {
        tracks_chunk += big(index1, 8) + big(track.sectors.size(), 8) + big(nero_mode(track), 4) +
                        big(track.sector, 4) + big(0, 8);
      } else {
        tracks_chunk += big(index1, 4) + big(track.sectors.size(), 4) + big(nero_mode(track), 4) +
                        big(track.sector, 4) + big(0, 4);
      }
    }
    if (at_once) {
      chunk(second_version ? "DAOX" : "DAOI", dao);
    }
    chunk("SINF", big(session.size(), 4));
  }
  if (at_once && second_version) chunk("CUEX", cue);
  if (!at_once) chunk(second_version ? "ETN2" : "ETNF", tracks_chunk);
  chunk("MTYP", big(1, 4));
  chunk("END!", "");
  file += second_version ? "NER5" + big(chunks, 8) : "NERO" + big(chunks, 4);
  return file;
}

// DiscJuggler's descriptor versions.
constexpr std::uint32_t disc_juggler_2 = 0x80000004, disc_juggler_3 = 0x80000005,
                        disc_juggler_3_5 = 0x80000006;

// DiscJuggler: the whole .cdi, its tracks (pregaps kept) then its
// descriptor and the version and offset that find it.
inline std::string disc_juggler_image(const FixtureDisc& disc, std::uint32_t version) {
  std::string file = track_file(disc);
  const std::size_t descriptor = file.size();
  const std::string mark = std::string("\0\0\1\0\0\0\xFF\xFF\xFF\xFF", 10);
  file += little(disc.size(), 2);
  for (const auto& session : disc) {
    file += little(session.size(), 2);
    for (const FixtureTrack& track : session) {
      const std::string name = "disc.cdi";
      file += little(0, 4) + mark + mark + little(0, 4) + static_cast<char>(name.size()) + name +
              std::string(11 + 4 + 4, '\0');
      if (version != disc_juggler_2) file += little(0, 4);
      file += std::string(2, '\0') + little(track.pregap, 4) + little(track.count(), 4) +
              std::string(6, '\0') + little(static_cast<std::uint64_t>(track.mode), 4) +
              std::string(12, '\0') + little(track.sector, 4) +
              little(track.pregap + track.count(), 4) + std::string(16, '\0') +
              little(track.size == 2048   ? 0
                     : track.size == 2336 ? 1
                                          : 2,
                     4) +
              std::string(29, '\0');
      if (version != disc_juggler_2) file += std::string(5, '\0') + little(0, 4);
    }
    file += std::string(4 + 8, '\0');
    if (version != disc_juggler_2) file += '\0';
  }
  file += std::string(64, '\0');  // the disc's own fields, which are not read
  const std::uint64_t offset =
      version == disc_juggler_3_5 ? file.size() + 8 - descriptor : descriptor;
  return file + little(version, 4) + little(offset, 4);
}

}  // namespace kit_test
