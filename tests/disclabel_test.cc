// The disc label reader: keys, values, pieces of 77 characters.
#include "common/disclabel.h"

#include <gtest/gtest.h>

#include "dos/text/textstream.h"
#include "memory_files.h"

namespace {

DiscLabel label_of(const std::string& file_bytes) {
  kit_test::MemoryInput input(file_bytes);
  dos::TextReader reader(input);
  DiscLabel label;
  read_label(reader, label);
  return label;
}

TEST(DiscLabel, ReadsTitleAndDate) {
  const std::string seventy(70, 'x');
  struct Case {
    const char* name;
    std::string file, title, date;
  } cases[] = {
      {"plain", "DISC_TITLE=\"Sample Disc\"\r\nDISC_DATE=\"May 1994\"\r\n", "Sample Disc",
       "May 1994"},
      {"lower-case keys", "disc_title \"t\"\ndisc_date \"d\"\n", "t", "d"},
      {"longer key still matches", "DISC_TITLES=\"t\"\n", "t", ""},
      {"key after a blank", " DISC_TITLE=\"t\"\n", "", ""},
      {"no closing quote keeps the line end", "DISC_TITLE=\"Open\r\n", "Open\n", ""},
      {"no quote at all empties", "DISC_DATE=\"d\"\nDISC_DATE none\n", "", ""},
      {"second line wins", "DISC_TITLE=\"one\"\nDISC_TITLE=\"two\"\n", "two", ""},
      {"nothing between key and quote is examined", "DISC_DATE:::=\"1994\" tail\n", "", "1994"},
      {"quotes after the first piece",
       "DISC_TITLE" + std::string(70, ' ') + "\"late\"" + std::string(14, ' ') + "\n", "", ""},
      {"second piece starting with a key",
       "DISC_TITLE=\"keep\"\nDISC_TITLE" + std::string(67, '.') + "DISC_DATE=\"d\"\n", "", "d"},
      {"value cut by the piece", "DISC_TITLE=\"" + seventy + "\"\n", seventy.substr(0, 65), ""},
      {"last line without a line end", "DISC_DATE=\"d", "", "d"},
      {"Ctrl-Z ends the file",
       "DISC_TITLE=\"t\"\n\x1A"
       "DISC_DATE=\"d\"\n",
       "t", ""},
      {"NUL ends a line's text", std::string("DISC_TITLE=\"ab\0cd\"\n", 19), "ab", ""},
  };
  for (const auto& c : cases) {
    DiscLabel label = label_of(c.file);
    EXPECT_EQ(label.title, c.title) << c.name;
    EXPECT_EQ(label.date, c.date) << c.name;
  }
}

TEST(DiscLabel, PathComesFromTheFirstCharacterOfTheDriveArgument) {
  for (const char* drive : {"m", "m:", "m:\\x"}) EXPECT_EQ(label_path(drive), "m:\\cdrom.cfg");
  EXPECT_EQ(label_path(""), "");
}

}  // namespace
