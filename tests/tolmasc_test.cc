// tolmasc: the record's columns and cuts, matching index lines against the
// area path, the description, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "run.h"
#include "tolmasc/listline.h"

namespace {

using kit_test::crlf;

struct Expect {
  std::string out;
  std::string err;
  int status;
};

std::string padded(const std::string& text, std::size_t width) {
  EXPECT_LE(text.size(), width) << text;
  return text + std::string(width - std::min(width, text.size()), ' ');
}

// A successful run: the record of these three columns, nothing else.
Expect record(const std::string& index_path, const std::string& cd_path,
              const std::string& description) {
  return {padded(index_path, 30) + padded(cd_path, 30) + padded(description, 35) + '\x01', "", 0};
}

Expect no_area(const std::string& area_path) {
  return {"", crlf("no area found:\n" + area_path + "\n"), 1};
}

const Expect usage = {"",
                      crlf("\atolmasc: no area path found.\n"
                           "usage: tolmasc <index file path> <cdrom drive letter> <file area "
                           "path>\n"),
                      1};

const std::string hc = "C:\\MAX\\CDAREAS\\HC001.BBS";
const std::string util = "\\OS2\\UTIL";

TEST(Tolmasc, BuildsTheRecordOrReportsTheFailure) {
  const std::string a28(28, 'a');
  // 40 characters; with m: before it, characters 29 and 30 are backslashes.
  const std::string long_area = "\\DIR" + std::string(22, 'X') + "\\\\" + std::string(12, 'Y');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    Expect expect;
  } cases[] = {
      {"the record",
       {hc, "m:", util},
       util + "   OS/2 utilities\n",
       record(hc, "m:\\OS2\\UTIL", "OS/2 utilities")},
      {"a fourth argument is ignored",
       {hc, "m:", util, "\\OTHER"},
       util + " x\n",
       record(hc, "m:\\OS2\\UTIL", "x")},
      {"index path and drive are not examined",
       {"", "", util},
       util + " x\n",
       record("", "\\OS2\\UTIL", "x")},
      {"percent signs are text",
       {"C:\\%s%d", "m:", "\\100%"},
       "\\100% full %n%s\n",
       record("C:\\%s%d", "m:\\100%", "full %n%s")},

      // Path columns: cut after 30, then two trailing backslashes go, once.
      {"index path cut after 30",
       {std::string(40, 'i'), "m:", util},
       util + " x\n",
       record(std::string(30, 'i'), "m:\\OS2\\UTIL", "x")},
      {"two trailing backslashes go",
       {"C:\\LISTS\\\\", "m:", util},
       util + " x\n",
       record("C:\\LISTS", "m:\\OS2\\UTIL", "x")},
      {"one trailing backslash stays",
       {"C:\\LISTS\\", "m:", util},
       util + " x\n",
       record("C:\\LISTS\\", "m:\\OS2\\UTIL", "x")},
      {"of three one stays",
       {"C:\\LISTS\\\\\\", "m:", util},
       util + " x\n",
       record("C:\\LISTS\\", "m:\\OS2\\UTIL", "x")},
      {"just two backslashes",
       {"\\\\", "m:", util},
       util + " x\n",
       record("", "m:\\OS2\\UTIL", "x")},
      {"the cut comes first",
       {a28 + "\\\\bbbbb", "m:", util},
       util + " x\n",
       record(a28, "m:\\OS2\\UTIL", "x")},
      {"backslashes after the cut don't count",
       {a28 + "a\\\\", "m:", util},
       util + " x\n",
       record(a28 + "a\\", "m:\\OS2\\UTIL", "x")},
      {"the rule applies once",
       {std::string(26, 'a') + "\\\\\\\\x", "m:", util},
       util + " x\n",
       record(std::string(26, 'a') + "\\\\", "m:\\OS2\\UTIL", "x")},
      {"drive joined as typed", {hc, "m", util}, util + " x\n", record(hc, "m\\OS2\\UTIL", "x")},
      {"area path with two backslashes is compared with both",
       {hc, "m:", util + "\\\\"},
       util + "\\ one\n" + util + "\\\\ two\n",
       record(hc, "m:\\OS2\\UTIL", "two")},
      {"40-character area path: cut CD path, 35 compared",
       {hc, "m:", long_area},
       "\\dir" + std::string(22, 'x') + "\\\\" + std::string(7, 'y') + "ZZZ desc\n",
       record(hc, "m:\\DIR" + std::string(22, 'X'), "ZZZ desc")},
      {"40-character area path not found",
       {hc, "m:", long_area},
       util + " x\n",
       no_area(long_area)},

      // Matching.
      {"case folded on both sides",
       {hc, "m:", "\\os2\\util"},
       "\\OS2\\UtIl x\n",
       record(hc, "m:\\os2\\util", "x")},
      {"only a to z fold",
       {hc, "m:", "\\[a]\xE4@"},
       "\\{A}\xE4@ no\n\\[A]\xC4@ no\n\\[A]\xE4` no\n\\[A]\xE4@ yes\n",
       record(hc, "m:\\[a]\xE4@", "yes")},
      {"a longer name matches as a prefix",
       {hc, "m:", util},
       "\\OS2\\UTILITIES  x\n",
       record(hc, "m:\\OS2\\UTIL", "ITIES  x")},
      {"a backslash after the name belongs to the description",
       {hc, "m:", util},
       util + "\\  OS/2 utilities\n",
       record(hc, "m:\\OS2\\UTIL", "\\  OS/2 utilities")},
      {"a backslash in the area path must be in the line",
       {hc, "m:", util + "\\"},
       util + "   x\n",
       no_area(util + "\\")},
      {"shorter and empty lines don't match",
       {hc, "m:", util},
       "\\OS2\\UTI\n\n\\OS2\n",
       no_area(util)},
      {"the first match wins",
       {hc, "m:", util},
       "\\OS2 no\n" + util + " first\n" + util + " second\n",
       record(hc, "m:\\OS2\\UTIL", "first")},
      {"even without a description",
       {hc, "m:", util},
       util + "\n" + util + " later\n",
       no_area(util)},
      {"blanks only are no description",
       {hc, "m:", util},
       util + " \t\v\f \n" + util + " later\n",
       no_area(util)},
      {"empty input", {hc, "m:", util}, "", no_area(util)},

      // The description.
      {"blanks skipped at the start, kept at the end",
       {hc, "m:", util},
       util + "\t\v\f x \t \n",
       record(hc, "m:\\OS2\\UTIL", "x \t ")},
      {"high bytes are text",
       {hc, "m:", util},
       util + " \xA0\x85x\xFF\n",
       record(hc, "m:\\OS2\\UTIL", "\xA0\x85x\xFF")},
      {"cut after 35",
       {hc, "m:", util},
       util + " " + std::string(40, 'd') + "\n",
       record(hc, "m:\\OS2\\UTIL", std::string(35, 'd'))},
      {"a NUL ends the line",
       {hc, "m:", util},
       util + std::string(" ab\0cd\n", 7),
       record(hc, "m:\\OS2\\UTIL", "ab")},
      {"a NUL right after the area path",
       {hc, "m:", util},
       util + std::string("\0 x\n", 4),
       no_area(util)},

      // Standard input as a DOS text stream.
      {"CR LF line ends and CRs inside",
       {hc, "m:", util},
       "\\OS2\r\\UTIL x\r\n",
       record(hc, "m:\\OS2\\UTIL", "x")},
      {"last line without a line end",
       {hc, "m:", util},
       "other\n" + util + " last",
       record(hc, "m:\\OS2\\UTIL", "last")},
      {"Ctrl-Z ends the input", {hc, "m:", util}, "other\n\x1A" + util + " x\n", no_area(util)},
      {"Ctrl-Z ends the description",
       {hc, "m:", util},
       util + " x\x1Ay\n",
       record(hc, "m:\\OS2\\UTIL", "x")},

      // Lines are cut after 199 characters; the rest never becomes a line.
      {"a matching line cut after 199",
       {hc, "m:", util},
       util + std::string(181, ' ') + "abcdefghijklmnop\n",
       record(hc, "m:\\OS2\\UTIL", "abcdefghi")},
      {"the rest of a long line is skipped",
       {hc, "m:", util},
       std::string(199, '-') + util + " split" + std::string(100000, 'y') + "\n" + util + " real\n",
       record(hc, "m:\\OS2\\UTIL", "real")},
      {"a long matching line",
       {"C:\\" + std::string(40, 'p'), "m:", util},
       util + " " + std::string(100000, 'd'),
       record("C:\\" + std::string(27, 'p'), "m:\\OS2\\UTIL", std::string(35, 'd'))},

      // The command line.
      {"no arguments", {}, util + " x\n", usage},
      {"one argument", {hc}, util + " x\n", usage},
      {"two arguments", {hc, "m:"}, util + " x\n", usage},
      {"an empty area path", {hc, "m:", ""}, "\n x\n", usage},
  };
  for (const auto& c : cases) {
    if (!kit_test::windows_can_pass(c.args)) continue;
    auto result = kit_test::run("tolmasc", {.args = c.args, .input = c.input});
    EXPECT_EQ(result.status, c.expect.status) << c.name;
    EXPECT_EQ(result.out, c.expect.out) << c.name;
    EXPECT_EQ(result.err, c.expect.err) << c.name;
    if (c.expect.status == 0) {
      EXPECT_EQ(result.out.size(), 96u) << c.name;
    }
  }
}

}  // namespace
