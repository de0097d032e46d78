// What a copy command handed to an interpreter may hold: the disc's
// directory only plain DOS path text, the whole command within the
// interpreter's length and free of its specials; and the names beside a
// list copy that an interpreter writes to.
#include <gtest/gtest.h>

#include <string>

#include "dos/copy/copy-command.h"

namespace {

struct Case {
  std::string directory;
  std::string refusal;  // "" where the directory may be handed over
};

TEST(CopyCommand, DiscDirectoryHoldsOnlyPlainPathText) {
  const Case cases[] = {
      {"", ""},
      {"\\OS2\\UTIL", ""},
      {"UTILS", ""},
      {"\\GAMES\\", ""},
      {"\\A\\..\\B", ""},
      {"\\A\\.\\..", ""},
      // DOS names may hold these, and no interpreter reads them as more.
      {"\\$(x)\\{y}\\~1\\'q'\\`b`\\#-@_", ""},
      {"\\CAF\x82", ""},
      // Joins, switches, blanks and wildcards of cmd.exe's copy.
      {"\\X\\files.bbs+C:\\secret\\passwd.txt+D:\\X", "directory holds +"},
      {"\\X\\files.bbs+USERS.BBS", "directory holds +"},
      {"\\X/B", "directory holds /"},
      {"\\X/-Y", "directory holds /"},
      {"\\X,Y", "directory holds ,"},
      {"\\X;Y", "directory holds ;"},
      {"\\X=Y", "directory holds ="},
      {"\\WIN\\*.INI", "directory holds *"},
      {"\\X?", "directory holds ?"},
      // Its shell grammar, on every host: the disc cannot know which
      // interpreter reads it.
      {"\\%PATH%", "directory holds %"},
      {"\\!PATH!", "directory holds !"},
      {"\\A^&B", "directory holds ^"},
      {"\\A&B", "directory holds &"},
      {"\\A|B", "directory holds |"},
      {"\\A<B", "directory holds <"},
      {"\\A>B", "directory holds >"},
      {"\\A\"B", "directory holds \""},
      // Another drive, or a stream.
      {"C:..\\secret", "directory holds :"},
      {"\\X:stream", "directory holds :"},
      // Control bytes, DEL, and 0xFF, which cmd.exe reads as a blank.
      {"\\X\x1b[2J", "directory holds byte 0x1B"},
      {"\\X\x7f", "directory holds byte 0x7F"},
      {"\\X\xff", "directory holds byte 0xFF"},
      {std::string("\\X\0Y", 4), "directory holds byte 0x00"},
      // Off the drive.
      {"\\\\host\\share\\x", "directory starts with \\\\"},
      {"\\\\.\\PhysicalDrive0", "directory starts with \\\\"},
      {"\\..\\secret", "directory climbs above the drive"},
      {"..", "directory climbs above the drive"},
      {"\\A\\..\\..\\B", "directory climbs above the drive"},
      // Names that Windows trims, and blanks, which split the command.
      {"\\...\\..\\..", "directory holds a name ending in a dot"},
      {"\\INSIDE.", "directory holds a name ending in a dot"},
      {"\\A B", "directory holds byte 0x20"},
      {"\\A\tB", "directory holds byte 0x09"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::disc_directory_refusal(c.directory).value_or(""), c.refusal) << c.directory;
  }
}

TEST(CopyCommand, WholeCommandWithinTheInterpretersLimits) {
  const dos::Specials specials{"<>|", "command holds <, > or |"};
  const std::string fits = "copy M:\\X\\files.bbs C:\\" + std::string(100, 'L');
  ASSERT_EQ(fits.size(), dos::max_interpreter_command);
  EXPECT_EQ(dos::command_refusal(fits, specials), std::nullopt);
  EXPECT_EQ(dos::command_refusal(fits + "L", specials), "command longer than 123 characters");
  EXPECT_EQ(dos::command_refusal("copy M:\\X\\files.bbs C:\\A>B", specials),
            "command holds <, > or |");
}

TEST(CopyCommand, NamesBesideTheTargetAreAsLongAsIts) {
  EXPECT_EQ(dos::name_beside("C:\\MAX\\CDAREAS\\HC001.BBS", 0), "C:\\MAX\\CDAREAS\\HC001.$$$");
  EXPECT_EQ(dos::name_beside("C:\\MAX\\CDAREAS\\HC001.BBS", 1), "C:\\MAX\\CDAREAS\\HC001.$01");
  EXPECT_EQ(dos::name_beside("C:\\MAX\\CDAREAS\\HC1000.BBS", 99), "C:\\MAX\\CDAREAS\\HC1000.$99");
  EXPECT_EQ(dos::name_beside("C:\\A.B\\HC-05.BBS", 0), "C:\\A.B\\HC-05.$$$");
  EXPECT_EQ(dos::name_beside("C:HC001.BBS", 0), "C:HC001.$$$");
}

}  // namespace
