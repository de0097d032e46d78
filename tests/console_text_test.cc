// DOS text as the DOS console drew it, in the code sets a terminal is
// written in, and the code set a locale name gives.
#include <gtest/gtest.h>

#include <string>

#include "dos/text/console-text.h"
#include "dos_text.h"

namespace {

using dos::console::CodeSet;

// Draws each byte by itself and joins the results, so no byte's drawing depends on its neighbours.
// In UTF-8 the text may come out longer than the bytes that went in.
std::string drawn_text(const std::string& bytes, CodeSet code_set) {
  std::string shown;
  // A plain char may be signed: 0x82 may be held as -126, and the cast makes it 130 again.
  for (char byte : bytes)
    shown += dos::console::drawn(static_cast<unsigned char>(byte), code_set).view();
  return shown;
}

TEST(ConsoleText, EveryByteInUtf8AsTheDosConsoleDrewIt) {
  EXPECT_EQ(drawn_text(kit_test::every_byte(), CodeSet::utf8), kit_test::every_byte_as_drawn);
}

// In ASCII a glyph without a counterpart becomes "?", but 0x00 and 0xFF, which look blank, become
// a space.
TEST(ConsoleText, NamedBytes) {
  struct Case {
    unsigned char byte;
    const char* utf8;
    const char* ascii;
  } cases[] = {
      {0x00, " ", " "},   {0x07, "\a", "\a"}, {0x08, "\b", "\b"},    {0x09, "\t", "\t"},
      {0x0A, "\n", "\n"}, {0x0D, "\r", "\r"}, {0x1B, "←", "?"},      {0x1A, "→", "?"},
      {0x7F, "⌂", "?"},   {0x82, "é", "?"},   {0x87, "ç", "?"},      {0x9B, "¢", "?"},
      {0xB3, "│", "?"},   {0xC4, "─", "?"},   {0xFF, "\u00A0", " "}, {'A', "A", "A"},
  };
  for (const auto& c : cases) {
    // Braced to int so that a failure prints the byte's number, not a raw control character.
    EXPECT_EQ(dos::console::drawn(c.byte, CodeSet::utf8).view(), c.utf8) << int{c.byte};
    EXPECT_EQ(dos::console::drawn(c.byte, CodeSet::ascii).view(), c.ascii) << int{c.byte};
  }
}

// Looks at the bytes that come out, not those that go in: 0x1B passes because its arrow is E2 86
// 90 in UTF-8, each byte above 0x1F.
TEST(ConsoleText, NoByteReachesATerminalAsAControlOtherThanTheFiveTheConsoleActedOn) {
  for (CodeSet code_set : {CodeSet::utf8, CodeSet::ascii}) {
    const std::string shown = drawn_text(kit_test::every_byte(), code_set);
    for (std::size_t at = 0; at < shown.size(); ++at) {
      const auto byte = static_cast<unsigned char>(shown[at]);
      const bool acted_on =
          byte == '\a' || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\r';
      EXPECT_TRUE(byte >= 0x20 || acted_on) << at;
      EXPECT_NE(byte, 0x7F) << at;
      // C1 controls (U+0080 to U+009F) are C2 80 to C2 9F in UTF-8.
      if (byte == 0xC2 && at + 1 < shown.size()) {
        // The lowest byte allowed here is the A0 of the no-break space that 0xFF is drawn as, C2
        // A0.
        EXPECT_GE(static_cast<unsigned char>(shown[at + 1]), 0xA0) << at;
      }
      if (code_set == CodeSet::ascii) {
        EXPECT_LT(byte, 0x80) << at;
      }
    }
  }
}

TEST(ConsoleText, HostTextIsNeverDrawnAsDosText) {
  // The \\x1b is four plain characters, not an escape byte. It must come through both code sets as
  // it stands, its backslash not doubled.
  const std::string shown = "/srv/caf\xC3\xA9\\x1b[2J";
  EXPECT_EQ(dos::console::host_text(shown, CodeSet::utf8), shown);
  EXPECT_EQ(dos::console::host_text(shown, CodeSet::ascii), "/srv/caf\\xc3\\xa9\\x1b[2J");
}

// The code set is what follows the dot, up to any @, in either case and with or without the
// hyphen. A bare "utf8" has no dot and so counts as ASCII.
TEST(ConsoleText, CodeSetOfALocale) {
  struct Case {
    const char* locale;
    CodeSet code_set;
  } cases[] = {
      {"C.UTF-8", CodeSet::utf8},
      {"en_US.UTF-8", CodeSet::utf8},
      {"de_DE.utf8", CodeSet::utf8},
      {"fr_FR.Utf-8@euro", CodeSet::utf8},
      {"", CodeSet::ascii},
      {"C", CodeSet::ascii},
      {"POSIX", CodeSet::ascii},
      {"en_US", CodeSet::ascii},
      {"de_DE.ISO-8859-1", CodeSet::ascii},
      {"ja_JP.eucJP", CodeSet::ascii},
      {"xx.UTF-16", CodeSet::ascii},
      {"xx.utf", CodeSet::ascii},
      {"xx.utf8x", CodeSet::ascii},
      {"utf8", CodeSet::ascii},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos::console::code_set_of_locale(c.locale), c.code_set) << c.locale;
  }
}

// An empty value is passed over like an unset one, but "C" is a value and wins over a UTF-8 locale
// after it.
TEST(ConsoleText, TheFirstOfLcAllLcCtypeAndLangThatIsSetAndNotEmpty) {
  using dos::console::character_locale;
  EXPECT_EQ(character_locale("C", "en_US.UTF-8", "de_DE.UTF-8"), "C");
  EXPECT_EQ(character_locale("", "en_US.UTF-8", "C"), "en_US.UTF-8");
  EXPECT_EQ(character_locale(std::nullopt, std::nullopt, "de_DE.UTF-8"), "de_DE.UTF-8");
  EXPECT_EQ(character_locale(std::nullopt, "", ""), "");
}

}  // namespace
