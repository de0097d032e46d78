// strevik: what header formats write and where they go wrong, run
// in-process; the command line, the messages, the usage text and the order
// of standard output and standard error, run through the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "strevik/header.h"
#include "tests/memory_files.h"
#include "tests/run.h"

namespace {

using kit_test::crlf;
using kit_test::Launch;
using kit_test::Scratch;

const DiscLabel eight{"CD-Fonts", "May 1994"};  // 8 and 8 characters
const DiscLabel five{"Atlas", "1994"};
// A title without its closing quote keeps the line end: 5 characters.
const DiscLabel open_title{"Open\n", "May 1994"};

struct Expansion {
  std::string output;                   // the bytes written, CR LF and all
  std::optional<std::string> error_at;  // the rest of the format at an error
};

Expansion expand(std::string_view format, const DiscLabel& label, bool& balance) {
  kit_test::MemoryOutput output;
  // The format in a buffer of exactly its size, with no NUL after it, so
  // that a read past its end is caught by the sanitizers.
  auto exact = std::make_unique<char[]>(format.size());
  std::copy(format.begin(), format.end(), exact.get());
  Expansion result;
  {
    dos::TextWriter writer(output, dos::TextWriter::Buffering::blocks, "test output", nullptr);
    auto error =
        interpret_header(std::string_view(exact.get(), format.size()), label, balance, writer);
    if (error) result.error_at = std::string(error->at);
    writer.flush();
  }
  result.output = output.bytes;
  return result;
}

Expansion expand(std::string_view format, const DiscLabel& label) {
  bool balance = true;
  return expand(format, label, balance);
}

TEST(HeaderFormat, Writes) {
  struct Case {
    const char* name;
    const DiscLabel& label;
    std::string format, output;
  } cases[] = {
      {"plain text", eight, "abc", "abc"},
      {"empty format", eight, "", ""},
      {"escapes", eight, "a\\nb\\\\c\\#d\\te\\N", "a\nb\\c#dteN"},
      {"title and date", eight, "#a, #d.", "CD-Fonts, May 1994."},
      {"format ends at a NUL", eight, std::string("ab\0#x", 5), "ab"},

      {"title with its line end", open_title, "#a|", "Open\n|"},
      {"line end counts as one character", open_title, "#*-+0a]", "-----"},
      {"centred title with its line end", open_title, "#= +10a]#a#= +10a]",
       std::string(8, ' ') + "Open\n" + std::string(7, ' ')},

      {"underline", eight, "#*-+0a]", "--------"},
      {"count alone", eight, "#*x+2]", "xx"},
      {"no digits count 0", eight, "#*x+]#*x-]", ""},
      {"digits end at d", eight, "#*x+1d]", std::string(9, 'x')},
      {"# adds nothing", eight, "#*x+0#a#d]#*y+0ad]#*z+0##]",
       std::string(16, 'x') + std::string(16, 'y')},
      {"negative count less than the sum", eight, "#* -5a]", "   "},
      {"nothing when 0 or less", eight, "#* -8a]#* -9a]", ""},

      {"fill =", eight, "#*=+3]", "==="},
      {"fill +", eight, "#*++5]", "+++++"},
      {"fill ]", eight, "#*]+2]", "]]"},
      {"fill #", eight, "#*#+2]", "##"},
      {"fill backslash is no escape", eight, "#*\\+2]", "\\\\"},
      {"fill line end", eight, "#*\n+2]", "\n\n"},
      {"fill a, digit, space", eight, "#*a+1a]#*5+2]#* +1]", "aaaaaaaaa55 "},

      {"+32768 is -32768", eight, "#*x+32768]", ""},
      {"+65539 is 3", eight, "#*x+65539]", "xxx"},
      {"digits wrap as they accumulate", eight, "#*x+6553600000003]", "xxx"},
      {"negating wraps", eight, "#*x-65533]#*y-32768]", "xxx"},
      {"count plus sum wraps", eight, "#*x+32767a]", ""},
      {"count minus half wraps", eight, "#=x-32768a]", std::string(32764, 'x')},

      {"balanced runs alternate", five, "#=x+10a]#=y+10a]#=z+10a]",
       std::string(8, 'x') + std::string(7, 'y') + std::string(8, 'z')},
      {"empty balanced run flips the toggle", five, "#= -5a]#= +5a]", "  "},
      {"two balanced runs centre", five, "#= +40a]#a#= +40a]",
       std::string(38, ' ') + "Atlas" + std::string(37, ' ')},
  };
  for (const auto& c : cases) {
    Expansion got = expand(c.format, c.label);
    EXPECT_EQ(got.error_at, std::nullopt) << c.name;
    EXPECT_EQ(got.output, crlf(c.output)) << c.name;
  }
}

TEST(HeaderFormat, BalanceToggleOutlivesOneFormat) {
  bool balance = true;
  EXPECT_EQ(expand("#= +5a]", five, balance).output, "   ");
  EXPECT_FALSE(balance);
  EXPECT_EQ(expand("#= +5a]", five, balance).output, "  ");
  EXPECT_TRUE(balance);
}

TEST(HeaderFormat, ErrorsAtTheOffendingCharacter) {
  struct Case {
    std::string format, written, at;
  } cases[] = {
      {"#*-40#a#d]", "", "40#a#d]"},  // the hyphen is the fill: no sign
      {"#*x2]", "", "2]"},
      {"#*-+3x]", "", "x]"},
      {"#*-+3 a]", "", " a]"},
      {"#*-+3a", "", ""},
      {"#*x+", "", ""},
      {"#*x+12", "", ""},
      {"#*x", "", ""},
      {"#", "", ""},
      {"#x", "", "x"},
      {"#A", "", "A"},
      {"#D", "", "D"},
      {"ab#x", "ab", "x"},
      {"#a\\n#*x+3a]#q", "CD-Fonts\nxxxxxxxxxxx", "q"},
      {"#a#=x+3aq]", "CD-Fonts", "q]"},  // nothing of the run is written
      // A format that ends right after a backslash, or after the * or = of
      // a run, lacks the character that must follow: an error at its end.
      {"\\", "", ""},
      {"ab\\", "ab", ""},
      {"#*", "", ""},
      {"#=", "", ""},
  };
  for (const auto& c : cases) {
    Expansion got = expand(c.format, eight);
    EXPECT_EQ(got.error_at, c.at) << c.format;
    EXPECT_EQ(got.output, crlf(c.written)) << c.format;
  }
}

// --- the program -----------------------------------------------------------

// Lines 3 and 4 have no line end of their own.
const std::string usage =
    "strevik v. 1.0 - prints file-list headers with the disc's title and date\n"
    "strevik <cdrom drive letter> <format string>\n"
    "example: strevik e: \"#a, #d.  Vandrosk.\""
    "example: strevik e: \"#*-40#a#d]\""
    "Letter  What is means\n"
    " a    disc name\n"
    " d    date\n"
    " *    number of next char, determined by <count>\n"
    " =    balanced number of chars, determined by <count>\n"
    "<count> = <sign> number #a and/or #d ] \n"
    "header builder reads #a and #d from \\cdrom.cfg\n";

std::string parse_error(const std::string& at) {
  return "parse error in list file format at ``" + at + "''\n";
}

// Drive e: holds a disc label; drive g: is an empty disc.
struct Discs {
  Discs() {
    scratch.write("disc/CDROM.CFG", "DISC_TITLE=\"Sample Disc\"\r\nDISC_DATE=\"May 1994\"\r\n");
    scratch.write("empty/README", "");
  }
  kit_test::Result run(std::vector<std::string> args,
                       Launch::Output output = Launch::Output::separate) const {
    return kit_test::run("strevik", Launch{.args = std::move(args),
                                           .env = {"DOSDRIVE_E=" + (scratch / "disc").string(),
                                                   "DOSDRIVE_G=" + (scratch / "empty").string()},
                                           .output = output});
  }
  Scratch scratch;
};

TEST(Strevik, CommandLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {"no arguments", {}, 1, "", "unable to open file on cdrom \n"},
      {"drive alone", {"e:"}, 0, "", ""},
      {"unmapped drive", {"f:", "#a"}, 1, "", "unable to open file on cdrom f:\\cdrom.cfg\n"},
      {"no label on the drive",
       {"g:", "#a"},
       1,
       "",
       "unable to open file on cdrom g:\\cdrom.cfg\n"},
      {"title and date", {"e:", "#a, #d."}, 0, "Sample Disc, May 1994.", ""},
      {"only the first character of the drive", {"Eject", "#d"}, 0, "May 1994", ""},
      {"arguments after the format are ignored", {"e:", "#a", "#x", "more"}, 0, "Sample Disc", ""},
      {"line end in the format", {"e:", "\\n#a\\n"}, 0, "\nSample Disc\n", ""},
      {"toggle starts set",
       {"e:", "#= +40a]#a#= +40a]"},
       0,
       std::string(35, ' ') + "Sample Disc" + std::string(34, ' '),
       ""},
      {"format error", {"e:", "ab#x"}, 1, "ab" + parse_error("x"), usage},
      {"format error at the end", {"e:", "#*-+3a"}, 1, parse_error(""), usage},
  };
  Discs discs;
  for (const auto& c : cases) {
    auto result = discs.run(c.args);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.out, crlf(c.out)) << c.name;
    EXPECT_EQ(result.err, crlf(c.err)) << c.name;
  }
}

TEST(Strevik, UsageLandsBetweenTheBlocksOfRedirectedOutput) {
  // Standard output to a file goes out in blocks of 512 bytes and standard
  // error at once, so the usage text follows the blocks already full when
  // the error is found and precedes the rest of standard output.
  Discs discs;
  for (int length : {500, 600, 1100}) {
    std::string format = "#*x+" + std::to_string(length) + "]#x";
    std::string out = crlf(std::string(static_cast<std::size_t>(length), 'x') + parse_error("x"));
    std::size_t blocks = out.size() - out.size() % 512;
    auto result = discs.run({"e:", format}, Launch::Output::shared);
    EXPECT_EQ(result.status, 1) << length;
    EXPECT_EQ(result.out, out.substr(0, blocks) + crlf(usage) + out.substr(blocks)) << length;
  }
}

}  // namespace
