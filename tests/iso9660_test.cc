// The disc image reader on images built by hand in memory: names as DOS
// showed them, files of several extents, hidden and associated files, and
// damaged directories, which are read errors and never names.
#include "dos/iso9660.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "dos/shown-name.h"
#include "tests/hand_image.h"

namespace {

using kit_test::HandImage;
using kit_test::MemorySource;

// The default fail_from is the largest 64-bit offset, which no read of an image reaches, so reads
// fail only where a test asks for it. A failed open is reported here with its reason, but the null
// pointer is still returned, so callers assert on it before use.
std::unique_ptr<dos::Drive> drive_of(const HandImage& image,
                                     std::uint64_t fail_from = ~std::uint64_t{0}) {
  std::string why;
  auto drive = dos::open_iso9660_drive(std::make_unique<MemorySource>(image.bytes(), fail_from),
                                       std::nullopt, why);
  EXPECT_NE(drive, nullptr) << why;
  return drive;
}

// The last return value of read is left in `last`, which is how callers tell the end of the file
// (0) from a failed read (-1); the bytes gathered before a failure are returned either way. As 700
// does not divide 2048, a third full buffer, bytes 1400 to 2099, would span the joint between two
// extents.
std::string read_all(dos::Input& input, long& last) {
  std::string bytes;
  char buffer[700];
  while ((last = input.read(buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(last));
  }
  return bytes;
}

TEST(HandImage, NamesAsDosShowedThemAndFilesOfSeveralExtentsJoined) {
  HandImage image;
  image.add(HandImage::root_block, "README.;1", 20, 5, 0);
  // Flag 0x80 says that the next record carries on the same file. The extents lie in blocks 21 and
  // 23, so a reader that simply ran on into block 22 would get the wrong bytes.
  image.add(HandImage::root_block, "BIG.DAT;1", 21, 2048, 0x80);
  image.add(HandImage::root_block, "BIG.DAT;1", 23, 100, 0);
  image.add(HandImage::root_block, "SUB", 19, 2048, 0x02);
  image.add(HandImage::root_block, "SIDE.DAT;1", 20, 5, 0x04);  // associated: not shown
  image.directory(19);
  // Shares block 20 with README but is 3 bytes long, so reading it must give "hel" and not
  // "hello".
  image.add(19, "A.TXT;1", 20, 3, 0x01);  // hidden, yet there
  image.fill(20, "hello");
  image.fill(21, std::string(2048, 'a'));
  image.fill(23, std::string(100, 'b'));
  auto drive = drive_of(image);
  ASSERT_NE(drive, nullptr);
  std::vector<std::string> names;
  EXPECT_EQ(drive->list("", dos::Reach::inside, [&](std::string_view n) { names.emplace_back(n); }),
            0);
  EXPECT_EQ(names, (std::vector<std::string>{"README", "BIG.DAT", "SUB"}));
  struct Case {
    const char* path;
    bool exists;
  } cases[] = {{"README", true},    {"README.", false},  {"README.;1", false}, {"readme", false},
               {"SUB", true},       {"SUB/A.TXT", true}, {"SUB/B.TXT", false}, {"README/X", false},
               {"SIDE.DAT", false}, {"", true}};
  for (const auto& c : cases) {
    // Starts at a value that exists must overwrite: a name that is not there is a plain false with
    // error 0, not a failure.
    int error = -1;
    EXPECT_EQ(drive->exists(c.path, dos::Reach::inside, error), c.exists) << c.path;
    EXPECT_EQ(error, 0) << c.path;
  }
  long last = 0;
  auto big = drive->open("BIG.DAT");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(read_all(*big, last), std::string(2048, 'a') + std::string(100, 'b'));
  EXPECT_EQ(last, 0);
  auto small = drive->open("SUB/A.TXT");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(read_all(*small, last), "hel");
  errno = 0;
  EXPECT_EQ(drive->open("SUB"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  // A read that fails part way is a read error.
  auto failing = drive_of(image, 22 * 2048);
  // Reads fail from the end of block 21 on, so the directory and the first extent can still be
  // read and only the second extent, in block 23, fails.
  auto file = failing->open("BIG.DAT");
  ASSERT_NE(file, nullptr);
  read_all(*file, last);
  EXPECT_EQ(last, -1);
  EXPECT_EQ(errno, EIO);
}

TEST(HandImage, DamagedDirectoriesAreReadErrorsNeverNames) {
  struct Case {
    const char* name;
    void (*damage)(HandImage&);
  } cases[] = {
      {"a garbage name", [](HandImage& i) { i.add(HandImage::root_block, "A\x01B;1", 20, 1, 0); }},
      {"a name with a slash", [](HandImage& i) { i.add(HandImage::root_block, "A/B", 20, 1, 0); }},
      {"a dot for a name", [](HandImage& i) { i.add(HandImage::root_block, ".;1", 20, 1, 0); }},
      {"copies of a field that disagree",
       [](HandImage& i) {
         i.add(HandImage::root_block, "X.TXT;1", 20, 1, 0);
         // The directory's own record and its parent's take 34 bytes each, so byte 68 starts the
         // first record added, GOOD.TXT. Its extent number is stored little-endian at offset 2 and
         // big-endian at offset 6; changing one copy makes them disagree.
         i.block(HandImage::root_block)[68 + 6] = 9;
       }},
      {"a record too short", [](HandImage& i) { i.block(HandImage::root_block)[68] = 20; }},
      {"a directory of several extents",
       [](HandImage& i) { i.add(HandImage::root_block, "D", 19, 2048, 0x82); }},
      {"extents of a file under two names",
       [](HandImage& i) {
         i.add(HandImage::root_block, "A;1", 20, 2048, 0x80);
         i.add(HandImage::root_block, "B;1", 21, 10, 0);
       }},
      {"extents of a file that never end",
       [](HandImage& i) { i.add(HandImage::root_block, "A;1", 20, 2048, 0x80); }},
      {"a directory of itself",
       [](HandImage& i) { i.add(HandImage::root_block, "SELF", HandImage::root_block, 2048, 2); }},
  };
  for (const auto& c : cases) {
    HandImage image;
    image.add(HandImage::root_block, "GOOD.TXT;1", 20, 4, 0);
    // Comes after GOOD.TXT is added, since some cases patch that record in place, and before the
    // drive is opened on the bytes.
    c.damage(image);
    auto drive = drive_of(image);
    ASSERT_NE(drive, nullptr) << c.name;
    int error = 0;
    const bool self = std::string_view(c.name) == "a directory of itself";
    // The whole directory is unreadable, its good names with it, but for a
    // loop, which only a walk into it meets.
    EXPECT_FALSE(drive->exists(self ? "SELF/GOOD.TXT" : "GOOD.TXT", dos::Reach::inside, error))
        << c.name;
    EXPECT_EQ(error, EIO) << c.name;
    // In the loop case the root's own records are sound, so listing the root is not expected to
    // fail.
    if (!self) {
      EXPECT_EQ(drive->list("", dos::Reach::inside, [](std::string_view) {}), EIO) << c.name;
    }
  }
}

TEST(ShownName, ControlBytesShowAsEscapesAndLongNamesAreCut) {
  // 38 characters in 76 bytes: the cut counts columns, not bytes.
  const std::string n38(38, 'n'), e38 = [] {
    std::string e;
    for (int i = 0; i < 38; ++i) e += "\xc3\xa9";  // é
    return e;
  }();
  // Up to 80 columns a name is shown whole; beyond that, 38 columns from each end are kept around
  // "...". An escape takes four columns, so nine make 36 and a tenth would pass 38.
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
