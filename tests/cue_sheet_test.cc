// The cue-sheet decoder by itself: the image file a sheet names, where its
// first data track starts and how its sectors are laid out, and why a
// sheet the kit cannot use is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "dos/disc/cue-sheet.h"

namespace {

// The image files named here are not made by the test, so a sheet is judged by its text alone. A
// sheet whose data track has no INDEX line is accepted and starts at 0.
TEST(CueSheet, ImageFileAndFirstDataTrack) {
  // Bytes in a raw sector, as the factor for expected starts. It is 64-bit so that the products
  // have the type of the layout's start.
  constexpr std::uint64_t raw = 2352;
  struct Case {
    const char* name;
    // Where FILE follows the byte order mark directly, the literal is split in two: a hex escape
    // takes in every hex digit after it, and would swallow the F of FILE.
    std::string text;
    // The name without its quotes or the blanks around it. Unquoted, the last word is taken as the
    // file type, so "my disc.bin BINARY" gives "my disc.bin"; a single word is the name itself.
    std::string file;
    // The start is a byte offset: INDEX 01 as minutes, seconds and frames, 75 frames to the second
    // and one sector to the frame, times the stride. So 00:02:00 is 150 sectors, or 307,200 bytes
    // at 2,048 each, and 01:02:03 is 4,653 sectors. In a raw sector the data follows 12 sync and 4
    // header bytes in Mode 1, hence 16, and 8 subheader bytes more in Mode 2, hence 24.
    std::tuple<std::uint64_t, std::uint32_t, std::uint32_t> layout;  // start, stride, data offset
  } cases[] = {
      {"quoted name of blanks, Mode 1 raw",
       "FILE \"Disc One.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n",
       "Disc One.bin",
       {0, 2352, 16}},
      {"unquoted name before a tab, Mode 2 raw",
       "FILE disc.bin\tBINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       "disc.bin",
       {0, 2352, 24}},
      {"unquoted name of blanks",
       "FILE my disc.bin BINARY\nTRACK 01 MODE1/2352\n",
       "my disc.bin",
       {0, 2352, 16}},
      {"unquoted name with blanks before its file type",
       "FILE  disc.bin  \t BINARY\nTRACK 01 MODE1/2352\n",
       "disc.bin",
       {0, 2352, 16}},
      {"one-digit track and index numbers",
       "FILE disc.iso BINARY\nTRACK 1 MODE1/2048\nINDEX 1 00:02:00\n",
       "disc.iso",
       {150 * 2048, 2048, 0}},
      {"unquoted name and no file type",
       "FILE disc.bin\nTRACK 01 MODE1/2352\n",
       "disc.bin",
       {0, 2352, 16}},
      {"plain sectors",
       "FILE disc.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:02:00\n",
       "disc.iso",
       {150 * 2048, 2048, 0}},
      {"commands and mode in small letters",
       "file disc.bin binary\n\ttrack 01 mode1/2352\n\tindex 01 00:00:00\n",
       "disc.bin",
       {0, 2352, 16}},
      {"remarks and a catalog number first",
       "REM GENRE Misc\nCATALOG 0000000000000\nFILE disc.bin BINARY\nTRACK 01 MODE1/2352\n",
       "disc.bin",
       {0, 2352, 16}},
      // The data track after audio, past a pregap: its INDEX 01, not 00.
      {"data track after an audio track",
       "FILE mixed.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\n"
       "INDEX 00 01:00:00\nINDEX 01 01:02:03\n",
       "mixed.bin",
       {((1 * 60 + 2) * 75 + 3) * raw, 2352, 16}},
      {"audio track after the data track",
       "FILE cd.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
       "INDEX 01 10:00:00\n",
       "cd.bin",
       {0, 2352, 24}},
      {"the first of two data tracks",
       "FILE cd.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:01\nTRACK 02 MODE2/2352\n"
       "INDEX 01 00:00:05\n",
       "cd.bin",
       {2048, 2048, 0}},
      {"an audio track's time not read",
       "FILE cd.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 nonsense\nTRACK 02 MODE1/2352\n"
       "INDEX 01 00:00:01\n",
       "cd.bin",
       {raw, 2352, 16}},
      // Line ends as editors on each system write them.
      {"a byte order mark, lines ended by CR",
       "\xEF\xBB\xBF"
       "FILE \"disc.bin\" BINARY\rTRACK 01 MODE1/2352\rINDEX 01 00:00:02\r",
       "disc.bin",
       {2 * raw, 2352, 16}},
      {"lines ended by CR LF",
       "FILE \"disc.bin\" BINARY\r\nTRACK 01 MODE1/2352\r\nINDEX 01 00:00:02\r\n",
       "disc.bin",
       {2 * raw, 2352, 16}},
      {"a byte order mark, then mixed line ends",
       "\xEF\xBB\xBF\r\nFILE disc.iso BINARY\rTRACK 01 MODE1/2048\nINDEX 01 00:00:02\r\n",
       "disc.iso",
       {2 * 2048, 2048, 0}},
      {"no line end after the last line",
       "FILE disc.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:02",
       "disc.bin",
       {2 * raw, 2352, 16}},
  };
  for (const auto& c : cases) {
    const dos::CueSheet sheet = dos::parse_cue_sheet(c.text);
    // An empty problem is what marks a sheet as usable. Checked first, it shows the reason for a
    // refusal ahead of the mismatches that follow from it.
    EXPECT_EQ(sheet.problem, "") << c.name;
    EXPECT_EQ(sheet.file, c.file) << c.name;
    // Compared as one tuple, so that a failure prints start, stride and data offset together.
    EXPECT_EQ(std::make_tuple(sheet.layout.start, sheet.layout.stride, sheet.layout.data_offset),
              c.layout)
        << c.name;
  }
}

// Each reason is compared whole and begins with "is", so that it can follow the sheet's name in a
// message. A track type the kit does not read is quoted in capitals even if the sheet has it in
// small letters: mode2/2336 is reported as MODE2/2336.
TEST(CueSheet, RefusedWithItsReason) {
  // Given alike for an empty sheet, for one that has tracks but no FILE line, and for a FILE line
  // whose quoted name is empty.
  const std::string no_file = "is a cue sheet naming no image file";
  // Keeps a sheet from leading to a file outside its own folder. Both kinds of slash are refused,
  // and so is "..", which holds neither.
  const std::string elsewhere = "is a cue sheet naming an image that does not lie beside it";
  // A time needs three parts, all of digits, with seconds below 60 and frames below 75. An INDEX
  // 01 line without a time is refused too, unlike a track with no INDEX line at all. Only the data
  // track's time counts: the table above accepts nonsense in an audio track's.
  const std::string no_time = "is a cue sheet whose data track starts at no time it can read";
  struct Case {
    const char* name;
    std::string text;
    std::string problem;
  } cases[] = {
      {"nothing", "", no_file},
      {"no FILE line", "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", no_file},
      {"an empty quoted name", "FILE \"\" BINARY\nTRACK 01 MODE1/2352\n", no_file},
      {"several FILE lines",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE b.bin BINARY\n"
       "TRACK 02 AUDIO\nINDEX 01 00:00:00\n",
       "is a cue sheet naming several files, which the kit does not read"},
      {"a name in a folder", "FILE \"sub/disc.bin\" BINARY\nTRACK 01 MODE1/2352\n", elsewhere},
      {"a name in a DOS folder", "FILE sub\\disc.bin BINARY\nTRACK 01 MODE1/2352\n", elsewhere},
      {"the parent folder", "FILE \"..\" BINARY\nTRACK 01 MODE1/2352\n", elsewhere},
      {"audio alone", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
       "is a cue sheet with no data track"},
      {"no TRACK line", "FILE a.bin BINARY\n", "is a cue sheet with no data track"},
      {"a data track of 2,336-byte sectors", "FILE a.bin BINARY\ntrack 01 mode2/2336\n",
       "is a cue sheet whose data track is MODE2/2336, which the kit does not read"},
      {"a data track of CD-G sectors", "FILE a.bin BINARY\nTRACK 01 CDG\n",
       "is a cue sheet whose data track is CDG, which the kit does not read"},
      {"a time of two parts", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00\n", no_time},
      {"a time of four parts", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00:00\n",
       no_time},
      {"a time with an empty part", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00::00\n",
       no_time},
      {"a time with a letter", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 0a:00:00\n",
       no_time},
      {"a time of five-digit minutes",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 12345:00:00\n", no_time},
      {"no time", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01\n", no_time},
      {"sixty seconds", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:60:00\n", no_time},
      {"seventy-five frames", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:75\n",
       no_time},
  };
  // Only the reason is checked; what file and layout hold after a refusal is left open here.
  for (const auto& c : cases) EXPECT_EQ(dos::parse_cue_sheet(c.text).problem, c.problem) << c.name;
}

}  // namespace
