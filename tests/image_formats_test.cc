// The decoders of the image formats' descriptors by themselves: CloneCD,
// Alcohol, Nero (both footers) and DiscJuggler (each version). Each gives
// the file of sectors and the layout of the first data track of the last
// session, from fixtures written by the formats' layouts; damaged and
// unsupported descriptors are refused with what was found.
#include "image_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>

#include "dos/disc/alcohol.h"
#include "dos/disc/clone-cd.h"
#include "dos/disc/disc-juggler.h"
#include "dos/disc/nero.h"
#include "dos/io/budgets.h"

namespace {

using kit_test::FixtureDisc;
using kit_test::FixtureTrack;

std::span<const unsigned char> bytes_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// What each format's decoder makes of its descriptor, given as the file
// the kit reads it from (the .ccd, the .mds, the whole .nrg or .cdi).
enum class Format { clone_cd, alcohol, nero, disc_juggler };
dos::DescribedImage decode(Format format, const std::string& file) {
  switch (format) {
    case Format::clone_cd:
      return dos::parse_clone_cd(file);
    case Format::alcohol:
      return dos::parse_alcohol(bytes_of(file));
    case Format::nero: {
      const std::size_t tail = std::min(file.size(), dos::budget::nero_tail_bytes);
      return dos::parse_nero(bytes_of(file).last(tail), file.size());
    }
    case Format::disc_juggler: {
      const std::size_t tail = std::min(file.size(), dos::budget::disc_juggler_tail_bytes);
      return dos::parse_disc_juggler(bytes_of(file).last(tail), file.size());
    }
  }
  return {};
}

// A data track of `count` sectors of `size` bytes from sector `sector`.
FixtureTrack data(int mode, std::uint32_t size, std::uint64_t count, std::uint64_t sector = 0,
                  std::uint64_t pregap = 0) {
  return {mode, size, std::string(count * size, '\x33'), sector, pregap};
}

using Layout = std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint64_t>;
Layout layout_of(const dos::SectorLayout& layout) {
  return {layout.start, layout.stride, layout.data_offset, layout.first_sector};
}

TEST(DescribedImages, TheFirstDataTrackOfTheLastSession) {
  const FixtureDisc one_mode1 = {{data(1, 2352, 40)}};
  const FixtureDisc audio_then_data = {{kit_test::audio_track(30, 0), data(2, 2352, 40, 30)}};
  // Two sessions, each with data; a real disc's gap between them.
  const FixtureDisc two_sessions = {{data(1, 2352, 40)}, {data(1, 2352, 50, 40 + 11400)}};
  const FixtureDisc data_then_audio_session = {{data(1, 2352, 40)},
                                               {kit_test::audio_track(20, 40 + 11400)}};
  struct Case {
    const char* name;
    Format format;
    std::string file;
    std::string image;  // the file of sectors beside the descriptor
    Layout layout;      // start, stride, data offset, first sector
  } cases[] = {
      {"CloneCD, Mode 1",
       Format::clone_cd,
       kit_test::clone_cd_descriptor(one_mode1),
       ".img",
       {0, 2352, 16, 0}},
      {"CloneCD version 2, Mode 1",
       Format::clone_cd,
       kit_test::clone_cd_descriptor(one_mode1, 2),
       ".img",
       {0, 2352, 16, 0}},
      {"CloneCD, Mode 2 after audio",
       Format::clone_cd,
       kit_test::clone_cd_descriptor(audio_then_data),
       ".img",
       {30 * 2352, 2352, 24, 30}},
      {"CloneCD, two sessions",
       Format::clone_cd,
       kit_test::clone_cd_descriptor(two_sessions),
       ".img",
       {40 * 2352, 2352, 16, 11440}},
      {"CloneCD, audio in the last session",
       Format::clone_cd,
       kit_test::clone_cd_descriptor(data_then_audio_session),
       ".img",
       {0, 2352, 16, 0}},
      {"Alcohol, Mode 1 of 2048 bytes",
       Format::alcohol,
       kit_test::alcohol_descriptor({{data(1, 2048, 40)}}),
       ".mdf",
       {0, 2048, 0, 0}},
      {"Alcohol, Mode 2 Form 1 of 2352 bytes",
       Format::alcohol,
       kit_test::alcohol_descriptor({{data(2, 2352, 40)}}),
       ".mdf",
       {0, 2352, 24, 0}},
      {"Alcohol, Mode 2 of 2336 bytes",
       Format::alcohol,
       kit_test::alcohol_descriptor({{data(2, 2336, 40)}}),
       ".mdf",
       {0, 2336, 8, 0}},
      {"Alcohol, sub-channel interleaved",
       Format::alcohol,
       kit_test::alcohol_descriptor({{data(1, 2448, 40)}}),
       ".mdf",
       {0, 2448, 16, 0}},
      {"Alcohol, Mode 2 after audio",
       Format::alcohol,
       kit_test::alcohol_descriptor(audio_then_data),
       ".mdf",
       {30 * 2352, 2352, 24, 30}},
      {"Alcohol, two sessions",
       Format::alcohol,
       kit_test::alcohol_descriptor(two_sessions),
       ".mdf",
       {40 * 2352, 2352, 16, 11440}},
      {"Alcohol, naming its .mdf",
       Format::alcohol,
       kit_test::alcohol_descriptor(one_mode1, "Other Disc.MDF"),
       "Other Disc.MDF",
       {0, 2352, 16, 0}},
      {"Nero first version, Mode 1 of 2048 bytes after a pregap",
       Format::nero,
       kit_test::nero_image({{data(1, 2048, 40, 0, 150)}}, false),
       "",
       {150 * 2048, 2048, 0, 0}},
      {"Nero second version, Mode 1 of 2048 bytes after a pregap",
       Format::nero,
       kit_test::nero_image({{data(1, 2048, 40, 0, 150)}}, true),
       "",
       {150 * 2048, 2048, 0, 0}},
      {"Nero second version, Mode 2 Form 1 of 2048 bytes",
       Format::nero,
       kit_test::nero_image({{data(2, 2048, 40)}}, true),
       "",
       {0, 2048, 0, 0}},
      {"Nero first version, raw Mode 1",
       Format::nero,
       kit_test::nero_image(one_mode1, false),
       "",
       {0, 2352, 16, 0}},
      {"Nero second version, Mode 2 of 2336 bytes",
       Format::nero,
       kit_test::nero_image({{data(2, 2336, 40)}}, true),
       "",
       {0, 2336, 8, 0}},
      {"Nero second version, sub-channel interleaved",
       Format::nero,
       kit_test::nero_image({{data(2, 2448, 40)}}, true),
       "",
       {0, 2448, 24, 0}},
      {"Nero first version, data after audio and its pregap",
       Format::nero,
       kit_test::nero_image({{kit_test::audio_track(30, 0), data(1, 2352, 40, 180, 150)}}, false),
       "",
       {180 * 2352, 2352, 16, 180}},
      {"Nero second version, two sessions by their cue",
       Format::nero,
       kit_test::nero_image(two_sessions, true),
       "",
       {40 * 2352, 2352, 16, 11440}},
      {"Nero first version, two sessions track by track",
       Format::nero,
       kit_test::nero_image(two_sessions, false, false),
       "",
       {40 * 2352, 2352, 16, 11440}},
      {"Nero second version, two sessions track by track",
       Format::nero,
       kit_test::nero_image(two_sessions, true, false),
       "",
       {40 * 2352, 2352, 16, 11440}},
      {"DiscJuggler 2, Mode 1 of 2048 bytes after a pregap",
       Format::disc_juggler,
       kit_test::disc_juggler_image({{data(1, 2048, 40, 0, 150)}}, kit_test::disc_juggler_2),
       "",
       {150 * 2048, 2048, 0, 0}},
      {"DiscJuggler 3, raw Mode 1",
       Format::disc_juggler,
       kit_test::disc_juggler_image(one_mode1, kit_test::disc_juggler_3),
       "",
       {0, 2352, 16, 0}},
      {"DiscJuggler 3.5, Mode 2 of 2336 bytes after a pregap",
       Format::disc_juggler,
       kit_test::disc_juggler_image({{data(2, 2336, 40, 0, 150)}}, kit_test::disc_juggler_3_5),
       "",
       {150 * 2336, 2336, 8, 0}},
      {"DiscJuggler 3.5, two sessions",
       Format::disc_juggler,
       kit_test::disc_juggler_image(two_sessions, kit_test::disc_juggler_3_5),
       "",
       {40 * 2352, 2352, 16, 11440}},
      {"DiscJuggler 3, data after audio",
       Format::disc_juggler,
       kit_test::disc_juggler_image(audio_then_data, kit_test::disc_juggler_3),
       "",
       {30 * 2352, 2352, 24, 30}},
  };
  for (const auto& c : cases) {
    const dos::DescribedImage described = decode(c.format, c.file);
    EXPECT_EQ(described.problem, "") << c.name;
    EXPECT_EQ(described.file, c.image) << c.name;
    EXPECT_EQ(layout_of(described.layout), c.layout) << c.name;
  }
}

// `bytes` with `with` written over it at `at`.
std::string patched(std::string bytes, std::size_t at, const std::string& with) {
  return bytes.replace(at, with.size(), with);
}

TEST(DescribedImages, DamagedOrUnsupportedRefusedWithWhatWasFound) {
  const FixtureDisc one_mode1 = {{data(1, 2352, 40)}};
  const FixtureDisc audio_only = {{kit_test::audio_track(40, 0)}};
  const std::string ccd = kit_test::clone_cd_descriptor(one_mode1);
  const std::string mds = kit_test::alcohol_descriptor(one_mode1);
  const std::string nrg1 = kit_test::nero_image(one_mode1, false);
  const std::string nrg2 = kit_test::nero_image(one_mode1, true);
  const std::string cdi = kit_test::disc_juggler_image(one_mode1, kit_test::disc_juggler_3);
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* name;
    Format format;
    std::string file;
    std::string problem;
  } cases[] = {
      {"CloneCD: no [CloneCD] section", Format::clone_cd, replaced(ccd, "[CloneCD]", "[Other]"),
       "is not a CloneCD descriptor: it has no [CloneCD] section"},
      {"CloneCD: a version not read", Format::clone_cd, replaced(ccd, "Version=3", "Version=9"),
       "is a CloneCD descriptor of version 9, which the kit does not read"},
      {"CloneCD: no version", Format::clone_cd, replaced(ccd, "Version=3", "Version=three"),
       "is a CloneCD descriptor of version none, which the kit does not read"},
      {"CloneCD: scrambled", Format::clone_cd,
       replaced(ccd, "DataTracksScrambled=0", "DataTracksScrambled=1"),
       "is a CloneCD image of scrambled data tracks, which the kit does not read"},
      {"CloneCD: audio only", Format::clone_cd, kit_test::clone_cd_descriptor(audio_only),
       "is a CloneCD image of audio tracks only"},
      {"CloneCD: a track placed nowhere", Format::clone_cd,
       replaced(replaced(ccd, "PMin=0", "PMin=m"), "PLBA=0", "PLBA=x"),
       "is a damaged CloneCD descriptor: its [ENTRY 0] places no track"},
      {"CloneCD: a track past a CD's end", Format::clone_cd, replaced(ccd, "PLBA=0", "PLBA=999999"),
       "is a damaged CloneCD descriptor: its [ENTRY 0] places no track"},
      {"CloneCD: no mode", Format::clone_cd, replaced(ccd, "MODE=1", "FLAGS=1"),
       "is a damaged CloneCD descriptor: data track 1 has no mode"},
      {"CloneCD: a data track of mode 0", Format::clone_cd, replaced(ccd, "MODE=1", "MODE=0"),
       "is a CloneCD image whose data track 1 is of mode 0, which holds no data"},
      {"CloneCD: an earlier session with no lead-out", Format::clone_cd,
       replaced(kit_test::clone_cd_descriptor({{data(1, 2352, 40)}, {data(1, 2352, 5, 11440)}}),
                "Point=0xa2", "Point=0xa1"),
       "is a damaged CloneCD descriptor: session 1 has no lead-out after its tracks"},
      {"Alcohol: another file", Format::alcohol, "MEDIA DESCRIPTOX" + mds.substr(16),
       "is not an Alcohol descriptor: it does not begin with MEDIA DESCRIPTOR"},
      {"Alcohol: cut within its header", Format::alcohol, mds.substr(0, 40),
       "is not an Alcohol descriptor: it does not begin with MEDIA DESCRIPTOR"},
      {"Alcohol: version 2", Format::alcohol, patched(mds, 16, std::string("\2\0", 2)),
       "is an Alcohol descriptor of version 2.0, which the kit does not read"},
      {"Alcohol: audio only", Format::alcohol, kit_test::alcohol_descriptor(audio_only),
       "is an Alcohol image of audio tracks only"},
      {"Alcohol: Mode 2 Form 2", Format::alcohol, patched(mds, 88 + 24, "\xAD"),
       "is an Alcohol image whose first data track is of mode 0xAD in sectors of 2352 bytes, "
       "which the kit does not read"},
      {"Alcohol: sectors of 2340 bytes", Format::alcohol,
       patched(mds, 88 + 24 + 16, kit_test::little(2340, 2)),
       "is an Alcohol image whose first data track is of mode 0xAA in sectors of 2340 bytes, "
       "which the kit does not read"},
      {"Alcohol: sessions outside it", Format::alcohol,
       patched(mds, 80, kit_test::little(0xFFFFFFF0, 4)),
       "is a damaged Alcohol descriptor: a session lies outside it"},
      {"Alcohol: tracks outside it", Format::alcohol,
       patched(mds, 88 + 20, kit_test::little(mds.size() - 10, 4)),
       "is a damaged Alcohol descriptor: a track lies outside it"},
      {"Alcohol: its file name outside it", Format::alcohol,
       patched(mds, 88 + 24 + 52, kit_test::little(mds.size(), 4)),
       "is a damaged Alcohol descriptor: its file name lies outside it"},
      {"Alcohol: a file name unended", Format::alcohol, mds.substr(0, mds.size() - 1),
       "is a damaged Alcohol descriptor: it names no .mdf file it can read"},
      {"Alcohol: a file in another folder", Format::alcohol,
       kit_test::alcohol_descriptor(one_mode1, "../disc.mdf"),
       "is an Alcohol descriptor naming a file that does not lie beside it"},
      {"Nero: no footer", Format::nero, nrg1.substr(0, nrg1.size() - 8) + std::string(8, '\0'),
       "is not a Nero image: it ends with no Nero footer"},
      {"Nero: a footer version not read", Format::nero, patched(nrg2, nrg2.size() - 12, "NER6"),
       "is a Nero image of footer version NER6, which the kit does not read"},
      {"Nero: chunks past the footer", Format::nero,
       patched(nrg1, nrg1.size() - 4, kit_test::big(nrg1.size(), 4)),
       "is a damaged Nero image: its chunks begin past their end"},
      {"Nero: chunks before what is read", Format::nero,
       std::string(dos::budget::nero_tail_bytes, '\0') +
           patched(nrg1, nrg1.size() - 4, kit_test::big(0, 4)),
       "is a Nero image whose chunks take more than the 256 KB the kit reads"},
      {"Nero: chunks with no END!", Format::nero, replaced(nrg2, "END!", "DONE"),
       "is a damaged Nero image: its chunks end without END!"},
      {"Nero: a chunk past the footer", Format::nero,
       replaced(nrg2, std::string("MTYP\0\0\0\4", 8), std::string("MTYP\0\0\1\0", 8)),
       "is a damaged Nero image: its MTYP chunk runs past its end"},
      {"Nero: no track", Format::nero, replaced(replaced(nrg1, "DAOI", "XXXX"), "SINF", "YYYY"),
       "is a damaged Nero image: it places no track"},
      {"Nero: audio only", Format::nero, kit_test::nero_image(audio_only, true),
       "is a Nero image of audio tracks only"},
      {"Nero: a track past the file's end", Format::nero,
       [&] {
         // The length of the one track written track by track.
         const std::string tao = kit_test::nero_image(one_mode1, false, false);
         return patched(tao, tao.find("ETNF") + 8 + 4, kit_test::big(41 * 2352, 4));
       }(),
       "is a damaged Nero image: its track 1 lies outside the file"},
      {"Nero: a mode code not read", Format::nero,
       replaced(nrg1, std::string("\x09\x30\x05", 3), std::string("\x09\x30\x0C", 3)),
       "is a Nero image whose data track is of mode 0x0C, which the kit does not read"},
      {"Nero: sectors not of their mode", Format::nero,
       replaced(nrg1, std::string("\x09\x30\x05", 3), std::string("\x09\x30\x00", 3)),
       "is a damaged Nero image: its track 1 has sectors of 2352 bytes, not those of its mode"},
      {"DiscJuggler: no version", Format::disc_juggler,
       patched(cdi, cdi.size() - 8, kit_test::little(7, 4)),
       "is not a DiscJuggler image: it ends with no DiscJuggler version"},
      {"DiscJuggler: a version not read", Format::disc_juggler,
       patched(cdi, cdi.size() - 8, kit_test::little(0x80000007, 4)),
       "is a DiscJuggler image of descriptor version 0x80000007, which the kit does not read"},
      {"DiscJuggler: its descriptor outside it", Format::disc_juggler,
       patched(cdi, cdi.size() - 4, kit_test::little(cdi.size(), 4)),
       "is a damaged DiscJuggler image: its descriptor lies outside it"},
      {"DiscJuggler: no track mark", Format::disc_juggler,
       patched(cdi, 40 * 2352 + 2 + 2 + 4 + 2, "\x07"),
       "is a damaged DiscJuggler image: track 1 has no track mark"},
      {"DiscJuggler: cut within its descriptor", Format::disc_juggler,
       patched(cdi, 40 * 2352, kit_test::little(9, 2)),
       "is a damaged DiscJuggler image: its descriptor is cut short"},
      {"DiscJuggler: audio only", Format::disc_juggler,
       kit_test::disc_juggler_image(audio_only, kit_test::disc_juggler_2),
       "is a DiscJuggler image of audio tracks only"},
      {"DiscJuggler: a track past the file's end", Format::disc_juggler,
       kit_test::disc_juggler_image({{data(1, 2352, 40)}}, kit_test::disc_juggler_2).substr(2352),
       "is a damaged DiscJuggler image: its descriptor lies outside it"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.format, c.file).problem, c.problem) << c.name;
  }
}

}  // namespace
