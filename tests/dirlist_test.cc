// cdbbs-dirlist: the full directory list, the same bytes as the shell loop
// over tolmasc that made it before (tests/dirlist-shell-loop), on a folder
// and on an image; the numbering of lines that make no record; the
// failures, with nothing on standard output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bbs_disc.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using kit_test::crlf;

// An index that holds what numbers and cuts the list: CR LF and LF line
// ends, an empty line (no area), a line of blanks and one with no
// description (areas without a record), an area path that begins another,
// a trailing backslash, paths past the 30-column and 35-character cuts, a
// tab, a percent sign, a line past tolmasc's 199 characters and one past
// quorvel's 511-character pieces, and lines after the end line.
std::string tricky_index() {
  std::string index =
      "\\OS2\\UTIL      OS/2 utilities\r\n"
      "\\OS2\\UTILITY   OS/2 utility programs\r\n"
      "\r\n"
      "\\GAMES\\\tGames, 100% shareware\n"
      "   \n"
      "\\NODESC\n"
      "\\ABCDEFGHIJ\\KLMNOPQRST\\UVWXYZ0123\\4567  Forty characters of area path\n"
      "\\LONGDESC   A description much longer than its thirty-five columns\n";
  index += "\\WIDE " + std::string(250, 'w') + "\n";
  index += "\\HUGE " + std::string(600, 'h') + "\r\n";
  index += "\\LAST last area\n---\n\\AFTER not an area\n";
  return index;
}

// What the README's shell loop printed for the index at `index_host`, with
// this host's tolmasc.
std::string shell_loop(const fs::path& index_host, const std::string& lists, int start,
                       const fs::path& out) {
  const std::string command = std::string("PATH='") + KIT_BIN_DIR + "':\"$PATH\" index='" +
                              index_host.string() + "' lists='" + lists +
                              "' start=" + std::to_string(start) + " sh '" + KIT_SOURCE_DIR +
                              "/tests/dirlist-shell-loop' > '" + out.string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return kit_test::read_file(out);
}

TEST(DirectoryList, SameBytesAsTheShellLoopOnAFolderAndAnImage) {
  const kit_test::BbsDisc bbs;
  bbs.index(tricky_index());
  const fs::path image = bbs.scratch / "disc.iso";
  const std::string make_image =
      "genisoimage -quiet -o '" + image.string() + "' '" + (bbs.scratch / "disc").string() + "'";
  ASSERT_EQ(std::system(make_image.c_str()), 0);
  struct Case {
    const char* name;
    std::string lists;  // as the loop's lists is set
    std::vector<std::string> args;
    int start;
  } cases[] = {
      {"from area 1", "C:\\BBS\\CD", {"m:", "c:\\bbs\\cd"}, 1},
      {"from area 100", "C:\\BBS\\CD", {"m:", "c:\\bbs\\cd", "100"}, 100},
      {"numbers past 999", "C:\\BBS\\FILE-LISTS", {"m:", "c:\\bbs\\file-lists", "998"}, 998},
      {"a list directory past the column",
       "C:\\BBS\\FILE-LISTS\\SHAREWARE-CD",
       {"m:", "C:\\BBS\\FILE-LISTS\\SHAREWARE-CD"},
       1},
  };
  const std::string no_records =
      "cdbbs-dirlist: area @4 has no record: its index line holds no area path or no "
      "description\n"
      "cdbbs-dirlist: area @5 has no record: its index line holds no area path or no "
      "description\n";
  for (const auto& c : cases) {
    const std::string expected =
        shell_loop(bbs.scratch / "disc/_BBS/DIRS.TXT", c.lists, c.start, bbs.scratch / "loop.out");
    ASSERT_EQ(expected.size() % 96, 0u) << c.name;
    ASSERT_GE(expected.size(), 9u * 96) << c.name;
    std::string err = no_records;
    for (int area : {4, 5}) {
      std::string number = std::to_string(c.start + area - 1);
      if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
      err.replace(err.find("@" + std::to_string(area)), 2, number);
    }
    for (const std::string& drive : {(bbs.scratch / "disc").string(), image.string()}) {
      const auto r = kit_test::run(
          "cdbbs-dirlist",
          {.args = c.args, .env = {"DOSDRIVE_M=" + drive}, .cwd = bbs.scratch / "work"});
      EXPECT_EQ(r.status, 0) << c.name << " on " << drive;
      EXPECT_EQ(r.out, expected) << c.name << " on " << drive;
      const std::string said =
          drive == image.string() ? kit_test::image_drive_line("cdbbs-dirlist", 'M', drive) : "";
      EXPECT_EQ(r.err, said + crlf(err)) << c.name << " on " << drive;
    }
  }
}

TEST(DirectoryList, FailuresPrintNoList) {
  const kit_test::BbsDisc bbs;
  const std::string usage =
      "usage: cdbbs-dirlist <cd-rom> <Directory for FILES.BBS files> [starting area number]\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // "@" stands for where the index lies on the host
  } cases[] = {
      {"no arguments", {}, usage},
      {"no list directory", {"m:"}, usage},
      {"no starting number", {"m:", "c:\\bbs\\cd", "x"}, "''x'' is not a starting area number\n"},
      {"no index on the disc",
       {"m:", "c:\\bbs\\cd"},
       "cdbbs-dirlist: M:\\_bbs\\dirs.txt is @: No such file or directory\n"
       "Can't open index file M:\\_bbs\\dirs.txt\n"},
      {"an unmapped drive",
       {"n:", "c:\\bbs\\cd"},
       "cdbbs-dirlist: drive N: is not mapped: set DOSDRIVE_N to its folder or disc image\n"
       "Can't open index file N:\\_bbs\\dirs.txt\n"},
  };
  for (const auto& c : cases) {
    const auto r = bbs.run("cdbbs-dirlist", {.args = c.args});
    std::string err = c.err;
    if (const auto at = err.find('@'); at != std::string::npos) {
      err.replace(at, 1, kit_test::program_view((bbs.scratch / "disc/_bbs/dirs.txt").string()));
    }
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, crlf(err)) << c.name;
  }
}

TEST(DirectoryList, HelpSaysWhatToType) {
  const auto r = kit_test::run("cdbbs-dirlist", {.args = {"--help"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out,
      crlf("usage: cdbbs-dirlist <cd-rom> <Directory for FILES.BBS files> [starting area "
           "number]\n" +
           kit_test::help_lines(
               "cdbbs-dirlist",
               {true, "DOSDRIVE_M=/path/to/disc cdbbs-dirlist m: 'c:\\max\\cdareas' > DIRLIST.BBS",
                "cdbbs-dirlist m: c:\\max\\cdareas > DIRLIST.BBS"})));
  EXPECT_EQ(r.err, "");
}

}  // namespace
