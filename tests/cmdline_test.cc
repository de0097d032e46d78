// The DOS command-line splitter, which the Windows build runs on the text
// Windows gives.
#include "dos/text/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

struct Case {
  std::string tail;
  Words words;
};

TEST(CommandLine, TailSplitsAsDos) {
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"m: c:\\bbs\\cd", {"m:", "c:\\bbs\\cd"}},
      {"  a \t\tb  ", {"a", "b"}},
      {"\"C:\\My Lists\" 5", {"C:\\My Lists", "5"}},
      // A quote ends the word before it; the stretch is a word of its own.
      {"ab\"c d\"e", {"ab", "c d", "e"}},
      // An unclosed stretch runs to the end, blanks kept.
      {"a \"b  c ", {"a", "b  c "}},
      // No empty words, not even from an empty stretch.
      {"\"\" a \"\"", {"a"}},
      // Backslash-quote is a plain quote, inside a stretch and outside.
      {"say\\\"hi\\\"", {"say\"hi\""}},
      {"\"a \\\" b\" c", {"a \" b", "c"}},
      // A backslash elsewhere is a plain backslash, a final one too.
      {"\\\\server\\x \\", {"\\\\server\\x", "\\"}},
      // Two backslashes do not pair: the second still makes the quote plain.
      {"a\\\\\"b c\"", {"a\\\"b", "c"}},
      // Only spaces and tabs separate words.
      {"a\nb\rc", {"a\nb\rc"}},
      // The text ends at a NUL.
      {std::string("a b\0c", 5), {"a", "b"}},
      // Longer than DOS's 126 characters, and not cut.
      {std::string(200, 'x') + " y", {std::string(200, 'x'), "y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::split_command_tail(c.tail), c.words) << c.tail;
}

TEST(CommandLine, ProgramNameIsSkippedAsWindowsDoes) {
  const Case cases[] = {
      {"quorvel.exe m: c:\\bbs", {"m:", "c:\\bbs"}},
      {"\"C:\\Program Files\\kit\\quorvel.exe\" m: c:", {"m:", "c:"}},
      // Quotes may stand around any part of the name, which runs to the
      // first blank outside them, as the C runtime takes it.
      {"\"C:\\Program Files\"\\kit\\quorvel.exe d: C:\\BBS\\CDAREAS", {"d:", "C:\\BBS\\CDAREAS"}},
      {"C:\\\"My Kit\"\\quorvel.exe m:", {"m:"}},
      {"\"q v\"m: c:", {"c:"}},
      {"\"unclosed name m: c:", {}},
      {"quorvel.exe", {}},
      {"quorvel.exe\t\"a b\"", {"a b"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::split_command_line(c.tail), c.words) << c.tail;
  // Windows hands the line over in UTF-16, where the name is found first.
  EXPECT_EQ(dos::program_name_end(std::wstring_view(L"\"C:\\Program Files\"\\q.exe m:")), 24u);
  EXPECT_EQ(dos::program_name_end(std::wstring_view(L"q.exe\tm:")), 5u);
}

}  // namespace
