// The image drive on images built by hand in memory: names as DOS showed
// them, files of several extents, hidden and associated files, damaged
// directories, which are read errors and never names, a disc changed, the
// last session, lookups in big directories and the directories a run walks,
// read from the disc once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "dos/disc/image-drive.h"
#include "dos/io/budgets.h"
#include "drive_names.h"
#include "hand_image.h"

namespace {

using kit_test::HandImage;
using kit_test::MemorySource;

std::unique_ptr<dos::Drive> drive_of(std::unique_ptr<MemorySource> source,
                                     std::size_t index_budget = dos::budget::image_index_bytes) {
  dos::HostDrive opened = dos::open_iso9660_drive(std::move(source), std::nullopt, index_budget);
  EXPECT_NE(opened.drive, nullptr) << opened.why;
  return std::move(opened.drive);
}

std::unique_ptr<dos::Drive> drive_of(const HandImage& image,
                                     std::uint64_t fail_from = ~std::uint64_t{0}) {
  return drive_of(std::make_unique<MemorySource>(image.bytes(), fail_from));
}

// The bytes of `input` to its end or a failure, whose errno value (0 at the
// end) goes to `last`.
std::string read_all(dos::Input& input, int& last) {
  std::string bytes;
  char buffer[700];
  for (;;) {
    dos::Result<std::size_t> got = input.read(buffer, sizeof buffer);
    last = got.error;
    if (!got.ok() || got.value == 0) return bytes;
    bytes.append(buffer, got.value);
  }
}

// Whether a drive's `path` exists, and the error where that cannot be told.
std::pair<bool, int> there(dos::Drive& drive, std::string_view path) {
  dos::Result<bool> found = drive.exists(kit_test::names(path), dos::Reach::inside);
  return {found.value, found.error};
}

TEST(HandImage, NamesAsDosShowedThemAndFilesOfSeveralExtentsJoined) {
  HandImage image;
  image.add(HandImage::root_block, "README.;1", 20, 5, 0);
  image.add(HandImage::root_block, "BIG.DAT;1", 21, 2048, 0x80);
  image.add(HandImage::root_block, "BIG.DAT;1", 23, 100, 0);
  image.add(HandImage::root_block, "SUB", 19, 2048, 0x02);
  image.add(HandImage::root_block, "SIDE.DAT;1", 20, 5, 0x04);  // associated: not shown
  image.directory(19);
  image.add(19, "A.TXT;1", 20, 3, 0x01);  // hidden, yet there
  image.fill(20, "hello");
  image.fill(21, std::string(2048, 'a'));
  image.fill(23, std::string(100, 'b'));
  auto drive = drive_of(image);
  ASSERT_NE(drive, nullptr);
  std::vector<std::string> names;
  EXPECT_EQ(drive->list(kit_test::names(""), dos::Reach::inside,
                        [&](std::string_view n) { names.emplace_back(n); }),
            0);
  EXPECT_EQ(names, (std::vector<std::string>{"README", "BIG.DAT", "SUB"}));
  struct Case {
    const char* path;
    bool exists;
  } cases[] = {{"README", true},    {"README.", false},  {"README.;1", false}, {"readme", false},
               {"SUB", true},       {"SUB/A.TXT", true}, {"SUB/B.TXT", false}, {"README/X", false},
               {"SIDE.DAT", false}, {"", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(there(*drive, c.path), std::make_pair(c.exists, 0)) << c.path;
  }
  int last = -1;
  auto big = drive->open(kit_test::names("BIG.DAT"), dos::Reach::inside);
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(read_all(*big.value, last), std::string(2048, 'a') + std::string(100, 'b'));
  EXPECT_EQ(last, 0);
  auto small = drive->open(kit_test::names("SUB/A.TXT"), dos::Reach::inside);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(read_all(*small.value, last), "hel");
  EXPECT_EQ(drive->open(kit_test::names("SUB"), dos::Reach::inside).error, EISDIR);
  // A read that fails part way is a read error.
  auto failing = drive_of(image, 22 * 2048);
  auto file = failing->open(kit_test::names("BIG.DAT"), dos::Reach::inside);
  ASSERT_TRUE(file.ok());
  read_all(*file.value, last);
  EXPECT_EQ(last, EIO);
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
    c.damage(image);
    auto drive = drive_of(image);
    ASSERT_NE(drive, nullptr) << c.name;
    const bool self = std::string_view(c.name) == "a directory of itself";
    // The whole directory is unreadable, its good names with it, but for a
    // loop, which only a walk into it meets.
    EXPECT_EQ(there(*drive, self ? "SELF/GOOD.TXT" : "GOOD.TXT"), std::make_pair(false, EIO))
        << c.name;
    if (!self) {
      EXPECT_EQ(drive->list(kit_test::names(""), dos::Reach::inside, [](std::string_view) {}), EIO)
          << c.name;
    }
  }
}

TEST(HandImage, NothingIsReadOnceTheDiscIsChanged) {
  HandImage image;
  image.add(HandImage::root_block, "BIG.DAT;1", 21, 4096, 0);
  image.fill(21, std::string(4096, 'a'));
  auto owned = std::make_unique<MemorySource>(image.bytes());
  MemorySource& source = *owned;
  auto drive = drive_of(std::move(owned));
  ASSERT_NE(drive, nullptr);
  auto file = drive->open(kit_test::names("BIG.DAT"), dos::Reach::inside);
  ASSERT_TRUE(file.ok());
  char buffer[1000];
  EXPECT_EQ(file.value->read(buffer, sizeof buffer).value, 1000u);
  source.changed = true;
  // What a read gives after the change may come from the other disc.
  EXPECT_EQ(file.value->read(buffer, sizeof buffer).error, dos::disc_changed);
  EXPECT_EQ(dos::error_text(dos::disc_changed), "Disc changed during the run");
  EXPECT_EQ(there(*drive, "BIG.DAT"), std::make_pair(false, dos::disc_changed));
  EXPECT_EQ(drive->open(kit_test::names("BIG.DAT"), dos::Reach::inside).error, dos::disc_changed);
}

TEST(HandImage, ADriveShowsTheLastSessionItTellsOf) {
  // A disc of two sessions: the second, from block 40 on, adds NEW.TXT to
  // what the first holds, as a disc written again holds it.
  HandImage image(70);
  image.add(HandImage::root_block, "OLD.TXT;1", 20, 3, 0);
  image.fill(20, "old");
  image.fill(21, "new");
  std::memcpy(image.block(56), image.block(16), 2 * 2048);  // the descriptors again
  HandImage::both32(image.block(56) + 156 + 2, 58);         // whose root is at block 58
  image.directory(58, {{"NEW.TXT;1", 21, 3}, {"OLD.TXT;1", 20, 3}});
  struct Case {
    std::uint64_t session;
    std::uint32_t recorded_size;  // the second session's volume space size
    std::vector<std::string> names;
    std::string why;  // what the drive line says
  } cases[] = {
      {0, 70, {"OLD.TXT"}, ""},
      // Counted from the disc's start, and from the session's, as
      // genisoimage -C and xorriso write an added session.
      {40, 70, {"NEW.TXT", "OLD.TXT"}, ""},
      {40, 30, {"NEW.TXT", "OLD.TXT"}, ""},
      // Counted from the session's start, it passes the disc's end.
      {40,
       31,
       {"OLD.TXT"},
       "shows its first session: its last, from sector 40, is cut short: 70 of its 71 sectors "
       "are there"},
      // A session whose root lies outside its volume either way.
      {40,
       18,
       {"OLD.TXT"},
       "shows its first session: its last, from sector 40, is damaged: its root directory lies "
       "outside the volume"},
      // A session the drive tells of that holds no volume: the first, and
      // the drive line says so.
      {45,
       70,
       {"OLD.TXT"},
       "shows its first session: its last, from sector 45, is not an ISO 9660 image"},
  };
  for (const auto& c : cases) {
    HandImage disc = image;
    HandImage::both32(disc.block(56) + 80, c.recorded_size);
    auto source = std::make_unique<MemorySource>(disc.bytes());
    source->session = c.session;
    dos::HostDrive opened = dos::open_iso9660_drive(std::move(source), std::nullopt);
    ASSERT_NE(opened.drive, nullptr) << opened.why;
    EXPECT_EQ(opened.why, c.why) << c.session << ", " << c.recorded_size;
    std::vector<std::string> names;
    EXPECT_EQ(opened.drive->list(kit_test::names(""), dos::Reach::inside,
                                 [&](std::string_view n) { names.emplace_back(n); }),
              0);
    EXPECT_EQ(names, c.names) << c.session << ", " << c.recorded_size;
    // The whole disc is there to read: the new file's extent, before the
    // session, and the old one's.
    for (const std::string& name : c.names) {
      int last = -1;
      auto input = opened.drive->open(kit_test::names(name), dos::Reach::inside);
      ASSERT_TRUE(input.ok()) << name;
      EXPECT_EQ(read_all(*input.value, last), name == "NEW.TXT" ? "new" : "old");
    }
  }
}

// The order of recorded names that ISO 9660 asks for and genisoimage
// writes: a name ends before its extension, so "." comes before every
// other character and the end of a name before ".". The version is left
// out; xorriso compares the bytes instead.
bool before_as_ecma(const std::string& a, const std::string& b) {
  auto key = [](const std::string& name) {
    std::vector<int> ranks;
    for (char c : name.substr(0, name.find(';'))) {
      ranks.push_back(c == '.' ? 0 : static_cast<unsigned char>(c) + 1);
    }
    return ranks;
  };
  return key(a) < key(b);
}

bool before_as_bytes(const std::string& a, const std::string& b) {
  return a.substr(0, a.find(';')) < b.substr(0, b.find(';'));
}

TEST(HandImage, LookupsInBigDirectoriesFindWhatAReadingFromTheStartFinds) {
  // A root of many names, in the orders mastering tools write and in none.
  // Among them: names that the two orders sort apart ("A-B.TXT" and
  // "A.TXT"), a file without an extension ("R0.;1"), a directory and a file
  // that DOS shows under one name, two versions of one file, an associated
  // file before its file, and a file of many extents across blocks.
  constexpr std::uint32_t data = 3000;  // the first data block
  auto bulk = [&](int files) {
    std::vector<HandImage::Entry> entries;
    for (int n = 0; n < files; ++n) {
      entries.push_back({"N" + std::to_string(100000 + n) + ".TXT;1", data, 1});
      if (n % 3 == 0) entries.push_back({"D" + std::to_string(100000 + n), data + 10, 2048, 0x02});
    }
    return entries;
  };
  // In the order a reading from the start meets them, whatever the order
  // of the rest.
  const std::vector<HandImage::Entry> specials = {
      {"Q0", data + 10, 2048, 0x02}, {"Q0.;1", data + 1, 1},
      {"R0.;1", data + 3, 1},        {"A.TXT;1", data + 1, 1},
      {"A-B.TXT;1", data + 2, 1},    {"DUP.TXT;2", data + 4, 1},
      {"DUP.TXT;1", data + 5, 1},    {"SIDE.TXT;1", data + 6, 1, 0x04},
      {"SIDE.TXT;1", data + 7, 1}};
  // The extents of one file follow its first record; 300 of 44 bytes take
  // more than six blocks.
  std::vector<HandImage::Entry> extents;
  for (std::uint32_t n = 0; n < 300; ++n) {
    extents.push_back({"MANY.DAT;1", data + 20 + n % 26, 1, std::uint8_t(n + 1 < 300 ? 0x80 : 0)});
  }
  auto ordered = [&](std::vector<HandImage::Entry> entries, auto before) {
    entries.insert(entries.end(), specials.begin(), specials.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& a, const auto& b) { return before(a.name, b.name); });
    auto at = std::find_if(entries.begin(), entries.end(),
                           [&](const auto& e) { return before(extents[0].name, e.name); });
    entries.insert(at, extents.begin(), extents.end());
    return entries;
  };
  auto shuffled = [&](std::vector<HandImage::Entry> entries) {
    std::shuffle(entries.begin(), entries.end(), std::mt19937(21));
    entries.insert(entries.begin() + 1234, specials.begin(), specials.end());
    entries.insert(entries.begin() + 3456, extents.begin(), extents.end());
    return entries;
  };
  // 50,000 files and their directories are 66,680 names: an index of
  // 533,440 bytes, within the drive's budget but not within 512 KB.
  const auto by_ecma = ordered(bulk(50000), before_as_ecma);
  enum class Found { by_search, by_index, refused };
  struct Case {
    const char* name;
    std::function<std::vector<HandImage::Entry>()> entries;
    Found found;
    std::function<void(HandImage&, std::uint32_t size)> damage;
    std::size_t index_budget = dos::budget::image_index_bytes;
  } cases[] = {
      {"ordered as ISO 9660 asks", [&] { return by_ecma; }, Found::by_search, nullptr},
      {"ordered by bytes", [&] { return ordered(bulk(50000), before_as_bytes); }, Found::by_search,
       nullptr},
      {"in no order", [&] { return shuffled(bulk(6000)); }, Found::by_index, nullptr},
      {"in no order, large", [&] { return shuffled(bulk(50000)); }, Found::by_index, nullptr},
      {"in no order, too large for the budget", [&] { return shuffled(bulk(50000)); },
       Found::refused, nullptr, std::size_t{512} << 10},
      // A search relies on neither an order broken once nor on blocks that
      // do not start with a record.
      {"ordered but for one name",
       [&] {
         auto entries = by_ecma;
         std::swap(entries[3000], entries[45000]);
         return entries;
       },
       Found::by_index, nullptr},
      {"ordered, with an empty block at its end", [&] { return by_ecma; }, Found::by_index,
       [](HandImage& image, std::uint32_t size) {
         HandImage::both32(image.block(16) + 156 + 10, size + 2048);  // the root's size
       }},
  };
  for (auto& c : cases) {
    HandImage image(data + 50);
    const std::uint32_t size = image.directory(HandImage::root_block, c.entries());
    const std::uint32_t blocks = size / 2048;
    ASSERT_LT(HandImage::root_block + blocks + 1, data) << c.name;
    for (char letter = 'a'; letter < 'k'; ++letter) image.fill(data + (letter - 'a'), {letter});
    for (int n = 0; n < 26; ++n) image.fill(data + 20 + n, {static_cast<char>('A' + n)});
    if (c.damage) c.damage(image, size);
    auto owned = std::make_unique<MemorySource>(image.bytes());
    MemorySource& source = *owned;
    auto drive = drive_of(std::move(owned), c.index_budget);
    ASSERT_NE(drive, nullptr) << c.name;
    if (c.found == Found::refused) {
      // Read whole once, then refused at once, in one message, however
      // often it is asked.
      for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(there(*drive, "N100000.TXT"), std::make_pair(false, dos::directory_too_large))
            << c.name;
        EXPECT_EQ(drive->open(kit_test::names("A.TXT"), dos::Reach::inside).error,
                  dos::directory_too_large);
        EXPECT_EQ(drive->list(kit_test::names(""), dos::Reach::inside, [](std::string_view) {}),
                  dos::directory_too_large);
        if (round == 0) {
          EXPECT_GE(source.reads, blocks) << c.name;
        }
      }
      EXPECT_LE(source.reads, 3 * blocks) << c.name;
      EXPECT_EQ(dos::error_text(dos::directory_too_large),
                "Directory of too many names in no order to index");
      continue;
    }
    struct Lookup {
      std::string path, bytes;  // what opening it gives, "dir" or "-" for nothing
    } lookups[] = {
        {"N100000.TXT", "a"},
        {"N105999.TXT", "a"},
        {"N103001.TXT", "a"},
        {"D100003", "dir"},
        {"D105997", "dir"},
        {"A.TXT", "b"},
        {"A-B.TXT", "c"},
        {"Q0", "dir"},
        {"R0", "d"},
        {"R0.", "-"},
        {"DUP.TXT", "e"},
        {"SIDE.TXT", "h"},
        {"D100001", "-"},
        {"N103001", "-"},
        {"n100000.txt", "-"},
        {"0", "-"},
        {"N1030010.TXT", "-"},
        {"ZZZ", "-"},
        {"MANY.DAT",
         [] {
           std::string bytes;
           for (int n = 0; n < 300; ++n) {
             bytes += char('A' + n % 26);
           }
           return bytes;
         }()},
    };
    long first_visit = -1, most = 0;
    for (const auto& lookup : lookups) {
      const long before = source.reads;
      EXPECT_EQ(there(*drive, lookup.path), std::make_pair(lookup.bytes != "-", 0))
          << c.name << ": " << lookup.path;
      const long reads = source.reads - before;
      if (first_visit < 0) {
        first_visit = reads;
      } else {
        most = std::max(most, reads);
      }
      auto input = drive->open(kit_test::names(lookup.path), dos::Reach::inside);
      std::string bytes = lookup.bytes == "-" ? "-" : input.error == EISDIR ? "dir" : "";
      if (input.ok()) {
        int last = 0;
        bytes = read_all(*input.value, last);
      }
      EXPECT_EQ(bytes, lookup.bytes) << c.name << ": " << lookup.path;
    }
    // The first lookup reads the directory whole; after it, a search reads
    // a few of its blocks, an index one or two.
    EXPECT_GE(first_visit, blocks) << c.name;
    if (c.found == Found::by_search) {
      EXPECT_LE(most, 2 * (std::lround(std::ceil(std::log2(blocks))) + 2) + 1) << c.name;
    } else {
      EXPECT_LE(most, 3) << c.name;
    }
  }
}

// Image bytes that count how often each block is read.
class CountedSource : public dos::ImageSource {
 public:
  explicit CountedSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::map<std::uint64_t, int> reads;  // block, times read

 protected:
  dos::Result<std::size_t> read_some_at(std::uint64_t offset,
                                        std::span<unsigned char> into) override {
    if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return {0, EIO};
    for (std::uint64_t block = offset / 2048; block * 2048 < offset + into.size(); ++block) {
      ++reads[block];
    }
    std::memcpy(into.data(), bytes_.data() + offset, into.size());
    return {into.size()};
  }

 private:
  std::string bytes_;
};

// A drive over `image` whose reads are counted in `counted` from the
// first after its opening on.
dos::HostDrive counted_drive(const HandImage& image, CountedSource*& counted) {
  auto source = std::make_unique<CountedSource>(image.bytes());
  counted = source.get();
  dos::HostDrive opened = dos::open_iso9660_drive(std::move(source), std::nullopt);
  counted->reads.clear();  // what opening the drive read
  return opened;
}

TEST(HandImage, TheDirectoriesARunWalksAreReadFromTheDiscOnce) {
  // A root of 40 areas, each a directory of one block with its list: more
  // directories than the blocks read lately hold. Every area looked up
  // and opened, then all of them again, as a second window of lists read
  // ahead would, and each list read: no directory block read twice, so
  // that no window sends the head back to them.
  constexpr std::uint32_t areas = 40, first_area = 20, first_list = first_area + areas;
  HandImage image(first_list + areas);
  std::vector<HandImage::Entry> root;
  for (std::uint32_t n = 0; n < areas; ++n) {
    const std::string name = "AREA" + std::to_string(10 + n);
    root.push_back({name, first_area + n, 2048, 0x02});
    image.directory(first_area + n, {HandImage::Entry{"FILES.BBS;1", first_list + n, 4}});
    image.fill(first_list + n, std::to_string(10 + n) + "\r\n");
  }
  image.directory(HandImage::root_block, root);
  CountedSource* counted = nullptr;
  dos::HostDrive opened = counted_drive(image, counted);
  ASSERT_NE(opened.drive, nullptr) << opened.why;
  CountedSource& source = *counted;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint32_t n = 0; n < areas; ++n) {
      const std::string path = "AREA" + std::to_string(10 + n) + "/FILES.BBS";
      ASSERT_TRUE(opened.drive->place(kit_test::names("AREA" + std::to_string(10 + n))).ok());
      auto input = opened.drive->open(kit_test::names(path), dos::Reach::inside);
      ASSERT_TRUE(input.ok()) << path;
      int last = 0;
      EXPECT_EQ(read_all(*input.value, last), std::to_string(10 + n) + "\r\n");
    }
  }
  for (const auto& [block, times] : source.reads) {
    if (block < first_list) {
      EXPECT_EQ(times, 1) << "block " << block;
    }
  }
  EXPECT_EQ(source.reads.count(HandImage::root_block), 1u);
}

TEST(HandImage, TheDirectoriesAboveTheAreasAreHeldForTheRunTheAreasOwnAreNot) {
  // Two sets of 80 areas each, looked up and opened twice, as two windows
  // would: more area directories than the first blocks read that are
  // kept, so that the second set is read after those. The root and both
  // sets are read from the disc once, as the head is not sent back to
  // them; of the areas' own directories, asked for once in a run, the run
  // does not hold every one (2 KB each).
  constexpr std::uint32_t sets = 2, areas = 80, set_blocks = 2;
  constexpr std::uint32_t first_set = 19, first_area = first_set + sets * set_blocks;
  constexpr std::uint32_t first_list = first_area + sets * areas;
  HandImage image(first_list + sets * areas);
  auto area_name = [](std::uint32_t n) { return "AREA" + std::to_string(10 + n); };
  std::vector<HandImage::Entry> root;
  for (std::uint32_t s = 0; s < sets; ++s) {
    std::vector<HandImage::Entry> set;
    for (std::uint32_t n = 0; n < areas; ++n) {
      const std::uint32_t area = first_area + s * areas + n;
      set.push_back({area_name(n), area, 2048, 0x02});
      image.directory(area, {HandImage::Entry{"FILES.BBS;1", first_list + s * areas + n, 4}});
      image.fill(first_list + s * areas + n, std::to_string(10 + n) + "\r\n");
    }
    const std::uint32_t size = image.directory(first_set + s * set_blocks, set);
    ASSERT_EQ(size, set_blocks * 2048);
    root.push_back({"SET" + std::to_string(s), first_set + s * set_blocks, size, 0x02});
  }
  image.directory(HandImage::root_block, root);
  CountedSource* counted = nullptr;
  dos::HostDrive opened = counted_drive(image, counted);
  ASSERT_NE(opened.drive, nullptr) << opened.why;
  CountedSource& source = *counted;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint32_t s = 0; s < sets; ++s) {
      for (std::uint32_t n = 0; n < areas; ++n) {
        const std::string directory = "SET" + std::to_string(s) + "/" + area_name(n);
        ASSERT_TRUE(opened.drive->place(kit_test::names(directory)).ok()) << directory;
        auto input =
            opened.drive->open(kit_test::names(directory + "/FILES.BBS"), dos::Reach::inside);
        ASSERT_TRUE(input.ok()) << directory;
        int last = 0;
        EXPECT_EQ(read_all(*input.value, last), std::to_string(10 + n) + "\r\n");
      }
    }
  }
  EXPECT_EQ(source.reads[HandImage::root_block], 1);
  for (std::uint32_t block = first_set; block < first_area; ++block) {
    EXPECT_EQ(source.reads[block], 1) << "set block " << block;
  }
  int areas_read_again = 0;
  for (std::uint32_t block = first_area; block < first_list; ++block) {
    EXPECT_GE(source.reads[block], 1) << "area block " << block;
    if (source.reads[block] > 1) ++areas_read_again;
  }
  EXPECT_GT(areas_read_again, 0);
}

}  // namespace
