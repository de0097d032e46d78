// Host names as the kit's lines show them: control bytes and bytes that
// are not UTF-8 as escapes, long names cut in the middle.
#include <gtest/gtest.h>

#include <string>

#include "dos/text/shown-name.h"

namespace {

TEST(ShownName, ControlBytesShowAsEscapesAndLongNamesAreCut) {
  const std::string n38(38, 'n'), e38 = [] {
    std::string e;
    for (int i = 0; i < 38; ++i) e += "\xc3\xa9";  // é
    return e;
  }();
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"/srv/discs/x.iso", "/srv/discs/x.iso"},
      {"a\x1b[2Jb\x07.bin", "a\\x1b[2Jb\\x07.bin"},
      {std::string("\0\t\r\n\x7f", 5), "\\x00\\x09\\x0d\\x0a\\x7f"},
      {"M\xc3\xbcll \xe2\x82\xac.iso", "M\xc3\xbcll \xe2\x82\xac.iso"},  // ü and €, as they are
      // C1 controls, as UTF-8 and as single bytes.
      {"\xc2\x9b"
       "2J\xc2\xa0",
       "\\xc2\\x9b2J\xc2\xa0"},
      {"\x9b"
       "2J",
       "\\x9b2J"},
      // Bidirectional controls, each byte shown, beside characters next to
      // them that turn nothing: U+200D, U+2029 and U+2065 (unassigned),
      // U+2070, U+061B.
      {"\\A\xe2\x80\xae"
       "B",
       "\\A\\xe2\\x80\\xaeB"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       "\\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x81\\xa9"},
      {"\xe2\x80\x8d\xe2\x80\xa9\xe2\x81\xa5\xe2\x81\xb0\xd8\x9b",
       "\xe2\x80\x8d\xe2\x80\xa9\xe2\x81\xa5\xe2\x81\xb0\xd8\x9b"},
      // No UTF-8: a stray byte, a sequence cut short, an overlong slash, a
      // surrogate, a code point past U+10FFFF.
      {"\xff", "\\xff"},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {std::string(80, 'n'), std::string(80, 'n')},
      {std::string(81, 'n'), n38 + "..." + n38},
      {"/head/" + std::string(60000, 'x') + ".bin",
       "/head/" + std::string(32, 'x') + "..." + std::string(34, 'x') + ".bin"},
      {e38 + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" + e38, e38 + "..." + e38},
      // An escape is never cut: nine fit into 38 columns.
      {std::string(30, '\x1b'),
       [] {
         std::string nine;
         for (int i = 0; i < 9; ++i) nine += "\\x1b";
         return nine + "..." + nine;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::shown_name(c.name), c.shown) << c.shown;
}

}  // namespace
