// quorvel's area numbers, its options, the drive arguments it hints at,
// and the control file of an earlier run read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/areas.h"

namespace {

TEST(AreaNumber, HasThreeCharactersAtLeastZerosAfterTheSign) {
  struct Case {
    std::int32_t number;
    const char* text;
  } cases[] = {{1, "001"}, {42, "042"}, {999, "999"}, {1000, "1000"}, {32767, "32767"},
               {0, "000"}, {-5, "-05"}, {-50, "-50"}, {-123, "-123"}, {-32768, "-32768"}};
  for (const auto& c : cases) EXPECT_EQ(quorvel::area_number(c.number), c.text) << c.number;
}

// The name and list copy of an area, up to the widest numbers the kit
// holds, each read back to the number it came from.
TEST(AreaNumber, NamesEveryNumberInFullAndReadsBack) {
  struct Case {
    std::int32_t number;
    const char* name;
  } cases[] = {{7, "HC007"},
               {-1, "HC-01"},
               {0, "HC000"},
               {123456, "HC123456"},
               {INT32_MAX, "HC2147483647"},
               {INT32_MIN, "HC-2147483648"}};
  for (const auto& c : cases) {
    EXPECT_EQ(quorvel::area_name(c.number), c.name) << c.number;
    EXPECT_EQ(quorvel::shown_area_name(c.number).view(), c.name) << c.number;
    EXPECT_EQ(quorvel::shown_area_number(c.number).view(), std::string_view(c.name).substr(2))
        << c.number;
    EXPECT_EQ(quorvel::list_copy_path("C:\\L", c.number), std::string("C:\\L\\") + c.name + ".BBS")
        << c.number;
    EXPECT_EQ(quorvel::number_of_area(c.name), c.number) << c.name;
  }
}

TEST(Options, StandBeforeTheArgumentsAndEndAtTheFirstOtherWord) {
  struct Case {
    std::vector<std::string_view> words;
    bool preview, prune, strict;
    std::size_t arguments;
  } cases[] = {
      {{"m:", "c:\\bbs"}, false, false, false, 0},
      {{"--dry-run", "m:", "c:\\bbs"}, true, false, false, 1},
      {{"-n", "--prune", "--strict", "m:"}, true, true, true, 3},
      // Past the first word that is none of them, all are arguments, as
      // DOS read them.
      {{"m:", "-n"}, false, false, false, 0},
      {{"--help", "m:"}, false, false, false, 0},
      {{"-x", "-n"}, false, false, false, 0},
      // "--" ends them, so that a drive argument may begin with "-".
      {{"-n", "--", "-n"}, true, false, false, 2},
      {{}, false, false, false, 0},
  };
  for (const auto& c : cases) {
    const quorvel::Options options = quorvel::parse_options(c.words);
    const std::string named = c.words.empty() ? "(none)" : std::string(c.words.front());
    EXPECT_EQ(options.preview, c.preview) << named;
    EXPECT_EQ(options.prune, c.prune) << named;
    EXPECT_EQ(options.strict, c.strict) << named;
    EXPECT_EQ(options.arguments, c.arguments) << named;
  }
}

TEST(DriveSlip, HostPathsLettersWithoutColonAndTrailingSeparators) {
  using quorvel::DriveSlip;
  struct Case {
    const char* typed;
    DriveSlip slip;
  } cases[] = {
      {"m:", DriveSlip::none},
      {"M:", DriveSlip::none},
      {"m:\\cd", DriveSlip::none},
      {"", DriveSlip::none},
      {"-x", DriveSlip::none},
      {"M:\\", DriveSlip::trailing_separator},
      {"m:/", DriveSlip::trailing_separator},
      {"m:\\cd\\", DriveSlip::trailing_separator},
      {"m", DriveSlip::no_colon},
      {"/media/cdrom", DriveSlip::host_path},
      {".", DriveSlip::host_path},
      {"mydisc", DriveSlip::host_path},
      {"~/disc", DriveSlip::host_path},
  };
  for (const auto& c : cases) EXPECT_EQ(quorvel::drive_slip(c.typed), c.slip) << c.typed;
}

TEST(AreaNumber, ReadBackOnlyFromTheNamesTheKitGives) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> number;
  } cases[] = {{"HC001", 1},
               {"HC042", 42},
               {"HC1000", 1000},
               {"HC-05", -5},
               {"HC-32768", -32768},
               {"HC1", std::nullopt},
               {"HC", std::nullopt},
               {"HC01a", std::nullopt},
               {"hc001", std::nullopt},
               {"XY001", std::nullopt},
               {"HC+01", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(quorvel::number_of_area(c.name), c.number) << c.name;
}

// The lines of a control file, each fed as a reader gives it.
std::vector<quorvel::EarlierArea> read_back(quorvel::EarlierControlFile& file,
                                            std::string_view text) {
  std::vector<quorvel::EarlierArea> areas;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (auto area = file.take(text.substr(0, end))) areas.push_back(*area);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return areas;
}

TEST(EarlierControlFile, GivesEachBlocksNumberAndPathsAndTellsWhetherItIsTheKits) {
  DiscLabel label{"Disc One", "May 1994"};
  const std::string header = quorvel::control_header(label);
  const std::string written = header +
                              quorvel::area_block("HC001", "a", "M:\\A", "C:\\BBS\\HC001.BBS") +
                              quorvel::area_block("HC002", "b", "M:\\B", "C:\\BBS\\HC002.BBS");
  {
    quorvel::EarlierControlFile file;
    const auto areas = read_back(file, written);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[1].number, 2);
    EXPECT_EQ(areas[1].download, "M:\\B");
    EXPECT_EQ(areas[1].list_copy, "C:\\BBS\\HC002.BBS");
    EXPECT_TRUE(file.kits_own());
    EXPECT_EQ(file.header(), header);
  }
  {
    // A title that carries a line end splits its line: the header is
    // still the label's.
    DiscLabel split{"Two\n", "Lines"};
    quorvel::EarlierControlFile file;
    read_back(file, quorvel::control_header(split) +
                        quorvel::area_block("HC001", "a", "M:\\A", "C:\\HC001.BBS"));
    EXPECT_TRUE(file.kits_own());
    EXPECT_EQ(file.header(), quorvel::control_header(split));
  }
  struct Case {
    const char* name;
    std::string text;
  } not_the_kits[] = {
      {"another header", "% earlier areas\nArea HC001\nEnd Area\n"},
      {"a name the kit never gives", header + "Area OLD\nEnd Area\n"},
      {"numbers not rising", header + quorvel::area_block("HC002", "b", "M:\\B", "C:\\HC002.BBS") +
                                 quorvel::area_block("HC001", "a", "M:\\A", "C:\\HC001.BBS")},
      {"a header past any label", std::string(2000, '%') + "\n" + header + "Area HC001\n"},
      {"a block without its paths", header + "Area HC001\nEnd Area\n"},
  };
  for (const auto& c : not_the_kits) {
    quorvel::EarlierControlFile file;
    read_back(file, c.text);
    EXPECT_FALSE(file.kits_own()) << c.name;
  }
}

}  // namespace
