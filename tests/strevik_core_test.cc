// strevik's header formats: what they write and where they go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "dos_text.h"
#include "memory_files.h"
#include "strevik/header.h"

namespace {

using kit_test::crlf;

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

}  // namespace
