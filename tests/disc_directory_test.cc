// A directory's records and their search by themselves (dos/disc/
// directory.cc), over images built by hand and no drive: the orders a
// directory keeps, the first record of a name as a reading from the start
// meets it, the index of a directory in no order, the blocks a search
// reads, and damage, which is an error of the whole directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dos/disc/directory.h"
#include "hand_image.h"

namespace {

using dos::disc::BlockCache;
using dos::disc::Directory;
using dos::disc::Image;
using dos::disc::ScannedDirectory;
using dos::iso9660::Order;
using kit_test::HandImage;
using kit_test::MemorySource;

constexpr std::uint32_t data = 3000;  // the first data block
constexpr std::size_t any_number = ~std::size_t{0};

// An image of a hand-made disc's bytes as the directory code reads it,
// with what it reads counted.
struct Disc {
  explicit Disc(const HandImage& hand) {
    auto owned = std::make_unique<MemorySource>(hand.bytes());
    source = owned.get();
    image = std::make_unique<Image>(std::move(owned), dos::SectorLayout{});
  }
  MemorySource* source;
  std::unique_ptr<Image> image;
  BlockCache cache{16};
};

// A root laid out as `entries` give it, within an image of room enough.
struct Root {
  explicit Root(const std::vector<HandImage::Entry>& entries) : hand(data + 50) {
    dir = {HandImage::root_block, hand.directory(HandImage::root_block, entries)};
  }
  HandImage hand;
  Directory dir;
};

std::vector<HandImage::Entry> files(const std::vector<std::string>& names) {
  std::vector<HandImage::Entry> entries;
  for (const std::string& name : names) entries.push_back({name, data, 1});
  return entries;
}

// The first block of what `name` names in `dir`, or -1 where nothing is
// found; the error where the search fails.
std::pair<long, int> found_at(Disc& disc, const Directory& dir, const ScannedDirectory& scanned,
                              std::string_view name) {
  const dos::disc::Lookup found = dos::disc::find(*disc.image, disc.cache, dir, scanned, name);
  if (found.error != 0 || !found.value) return {-1, found.error};
  return {static_cast<long>(found.value->first.first_block), 0};
}

TEST(DiscDirectory, ReadWholeItTellsTheOrderItsRecordsKeep) {
  struct Case {
    std::vector<std::string> names;
    unsigned orders;    // what scan tells
    Order::Kind order;  // what a search relies on
  } cases[] = {
      // "." comes before "-" where a name ends before its extension, and
      // after it by bytes.
      {{"A.TXT;1", "A-B.TXT;1"}, Order::dots_first, Order::dots_first},
      {{"A-B.TXT;1", "A.TXT;1"}, Order::bytes, Order::bytes},
      {{"A;1", "B;1"}, Order::bytes | Order::dots_first, Order::dots_first},
      {{"B;1", "A;1"}, Order::unordered, Order::unordered},
      // The version is no part of the order.
      {{"A;2", "A;1", "B;1"}, Order::bytes | Order::dots_first, Order::dots_first},
  };
  for (const auto& c : cases) {
    Root root(files(c.names));
    Disc disc(root.hand);
    std::vector<std::string> shown;
    const dos::Result<unsigned> scanned =
        dos::disc::scan(*disc.image, disc.cache, root.dir,
                        [&](std::string_view name, std::uint32_t) { shown.emplace_back(name); });
    EXPECT_EQ(scanned.error, 0) << c.names[0];
    EXPECT_EQ(scanned.value, c.orders) << c.names[0];
    EXPECT_EQ(shown.size(), c.names.size());
    const auto whole = dos::disc::scan_whole(*disc.image, disc.cache, root.dir, any_number);
    ASSERT_EQ(whole.error, 0);
    EXPECT_EQ(whole.value.order, c.order) << c.names[0];
    EXPECT_FALSE(whole.value.refused);
    EXPECT_EQ(whole.value.by_hash.size(), c.order == Order::unordered ? c.names.size() : 0u);
  }
}

TEST(DiscDirectory, AScanGivesEachNameOnceWhereItsFirstRecordStarts) {
  HandImage hand;
  hand.add(HandImage::root_block, "README.;1", 20, 5, 0);      // at 68
  hand.add(HandImage::root_block, "SIDE.DAT;1", 20, 5, 0x04);  // associated: no name
  hand.add(HandImage::root_block, "BIG.DAT;1", 21, 2048, 0x80);
  hand.add(HandImage::root_block, "BIG.DAT;1", 22, 2048, 0x80);
  hand.add(HandImage::root_block, "BIG.DAT;1", 23, 100, 0);
  hand.add(HandImage::root_block, "SUB", 19, 2048, 0x02);
  Disc disc(hand);
  const Directory root{HandImage::root_block, 2048};
  std::vector<std::pair<std::string, std::uint32_t>> names;
  ASSERT_EQ(dos::disc::scan(
                *disc.image, disc.cache, root,
                [&](std::string_view name, std::uint32_t at) { names.emplace_back(name, at); })
                .error,
            0);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], std::make_pair(std::string("README"), std::uint32_t{68}));
  EXPECT_EQ(names[1].first, "BIG.DAT");
  EXPECT_EQ(names[2].first, "SUB");
  // The record a scan gives is the one a search finds, and the file's
  // further extents follow it.
  const auto whole = dos::disc::scan_whole(*disc.image, disc.cache, root, any_number);
  ASSERT_EQ(whole.error, 0);
  const dos::disc::Lookup big =
      dos::disc::find(*disc.image, disc.cache, root, whole.value, "BIG.DAT");
  ASSERT_TRUE(big.ok() && big.value);
  EXPECT_EQ(big.value->first.first_block, 21u);
  EXPECT_TRUE(big.value->more);
  EXPECT_EQ(big.value->recorded, "BIG.DAT;1");
  std::vector<std::uint64_t> extents;
  std::uint32_t next = big.value->next;
  for (bool more = true; more;) {
    const dos::disc::FurtherExtent extent =
        dos::disc::read_further_extent(*disc.image, disc.cache, root, next, "BIG.DAT;1");
    ASSERT_EQ(extent.error, 0);
    extents.push_back(extent.section.first_block);
    more = extent.more;
    next = extent.next;
  }
  EXPECT_EQ(extents, (std::vector<std::uint64_t>{22, 23}));
  // A further extent under another name is damage.
  EXPECT_EQ(
      dos::disc::read_further_extent(*disc.image, disc.cache, root, big.value->next, "OTHER;1")
          .error,
      EIO);
}

// Names DOS shows alike, in the order a reading from the start meets
// them: a directory and a file without an extension ("Q0" and "Q0.;1"),
// two versions, an associated file before its file.
const std::vector<HandImage::Entry> names_shown_alike = {
    {"DUP.TXT;2", data + 4, 1}, {"DUP.TXT;1", data + 5, 1}, {"Q0", data + 10, 2048, 0x02},
    {"Q0.;1", data + 1, 1},     {"R0.;1", data + 3, 1},     {"SIDE.TXT;1", data + 6, 1, 0x04},
    {"SIDE.TXT;1", data + 7, 1}};

// What a find of each name meets among them: the first block, or -1.
struct FirstRecordCase {
  const char* name;
  long block;
};
constexpr FirstRecordCase first_records[] = {
    {"DUP.TXT", data + 4}, {"Q0", data + 10}, {"R0", data + 3}, {"R0.", -1}, {"SIDE.TXT", data + 7},
    {"DUP.TXT;1", -1},     {"dup.txt", -1},   {"ZZ", -1},       {"Q", -1},   {"R0.;1", -1},
    {"DUP", -1},
};

TEST(DiscDirectory, AFindMeetsTheFirstRecordOfANameAsAReadingFromTheStartDoes) {
  const std::vector<HandImage::Entry>& specials = names_shown_alike;
  // The same records in order, and after names that break it.
  std::vector<HandImage::Entry> unordered = files({"ZZZ;1", "AAA;1"});
  unordered.insert(unordered.end(), specials.begin(), specials.end());
  for (const auto& entries : {specials, unordered}) {
    Root root(entries);
    Disc disc(root.hand);
    const auto whole = dos::disc::scan_whole(*disc.image, disc.cache, root.dir, any_number);
    ASSERT_EQ(whole.error, 0);
    const bool ordered = whole.value.order != Order::unordered;
    EXPECT_EQ(ordered, entries.size() == specials.size());
    for (const auto& c : first_records) {
      EXPECT_EQ(found_at(disc, root.dir, whole.value, c.name), std::make_pair(c.block, 0))
          << c.name << (ordered ? ", in order" : ", in no order");
    }
  }
}

// A directory in order of a few names is found in through the index read
// with it, one of more names by a search of its blocks: both meet the
// same first records.
TEST(DiscDirectory, AFindInOrderMeetsTheSameRecordsIndexedOrSearched) {
  for (std::size_t more : {std::size_t{0}, dos::disc::indexed_names_in_order}) {
    std::vector<HandImage::Entry> entries = names_shown_alike;
    for (std::size_t n = 0; n < more; ++n)
      entries.push_back({"Z" + std::to_string(1000 + n) + ";1", data, 1});
    Root root(entries);
    Disc disc(root.hand);
    const auto whole = dos::disc::scan_whole(*disc.image, disc.cache, root.dir, any_number);
    ASSERT_EQ(whole.error, 0);
    ASSERT_NE(whole.value.order, Order::unordered);
    EXPECT_EQ(whole.value.indexed_in_order, more == 0) << more;
    EXPECT_EQ(whole.value.in_order_index.empty(), more > 0) << more;
    for (const auto& c : first_records) {
      EXPECT_EQ(found_at(disc, root.dir, whole.value, c.name), std::make_pair(c.block, 0))
          << c.name << ", " << more << " more names";
    }
  }
}

// Through the index of a directory in order of a few names, a lookup
// reads the block of the one record it finds, and a name not there none.
TEST(DiscDirectory, AnIndexInOrderReadsOnlyTheRecordItFinds) {
  std::vector<HandImage::Entry> entries;
  for (int n = 0; n < 200; ++n)
    entries.push_back({"F" + std::to_string(1000 + n) + ".BBS;1", data + n % 9, 1});
  Root root(entries);
  ASSERT_GT(root.dir.blocks(), 2u);
  Disc disc(root.hand);
  const auto whole = dos::disc::scan_whole(*disc.image, disc.cache, root.dir, any_number);
  ASSERT_EQ(whole.error, 0);
  ASSERT_TRUE(whole.value.indexed_in_order);
  struct Case {
    std::string name;
    long block;
    long reads;
  } cases[] = {
      {"F1000.BBS", data, 1}, {"F1199.BBS", data + 199 % 9, 1},
      {"f1000.bbs", -1, 0},   {"F1000.BBS.", -1, 0},
      {"F1000", -1, 0},       {"F1200.BBS", -1, 0},
  };
  for (const auto& c : cases) {
    BlockCache fresh(1);
    const long before = disc.source->reads;
    const dos::disc::Lookup found =
        dos::disc::find(*disc.image, fresh, root.dir, whole.value, c.name);
    ASSERT_EQ(found.error, 0) << c.name;
    EXPECT_EQ(found.value ? static_cast<long>(found.value->first.first_block) : -1L, c.block)
        << c.name;
    EXPECT_EQ(disc.source->reads - before, c.reads) << c.name;
  }
}

TEST(DiscDirectory, ASearchOfABigDirectoryReadsAFewOfItsBlocks) {
  std::vector<HandImage::Entry> entries;
  for (int n = 0; n < 20000; ++n) {
    entries.push_back({"N" + std::to_string(100000 + n) + ".TXT;1", data + n % 7, 1});
  }
  std::vector<HandImage::Entry> backwards(entries.rbegin(), entries.rend());
  for (bool in_order : {true, false}) {
    Root root(in_order ? entries : backwards);
    const std::uint64_t blocks = root.dir.blocks();
    ASSERT_GT(blocks, 100u);
    Disc disc(root.hand);
    const auto whole = dos::disc::scan_whole(*disc.image, disc.cache, root.dir, any_number);
    ASSERT_EQ(whole.error, 0);
    const bool ordered = whole.value.order != Order::unordered;
    EXPECT_EQ(ordered, in_order);
    long most = 0;
    for (int n = 0; n < 20000; n += 997) {
      const std::string name = "N" + std::to_string(100000 + n) + ".TXT";
      const long before = disc.source->reads;
      EXPECT_EQ(found_at(disc, root.dir, whole.value, name),
                std::make_pair(static_cast<long>(data + n % 7), 0))
          << name;
      EXPECT_EQ(found_at(disc, root.dir, whole.value, name + "X"), std::make_pair(-1L, 0));
      most = std::max(most, disc.source->reads - before);
    }
    // Both lookups together: a binary search each, or an index's one or
    // two blocks each.
    if (ordered) {
      EXPECT_LE(most, 2 * (2 * (std::lround(std::ceil(std::log2(blocks))) + 2) + 1));
    } else {
      EXPECT_LE(most, 2 * 3);
    }
  }
}

TEST(DiscDirectory, SearchGivesWhereTheScanFoundTheName) {
  std::vector<HandImage::Entry> entries;
  for (int n = 0; n < 3000; ++n)
    entries.push_back({"F" + std::to_string(1000 + n) + ";1", data, 1});
  Root root(entries);
  Disc disc(root.hand);
  std::vector<std::pair<std::string, std::uint32_t>> names;
  ASSERT_EQ(dos::disc::scan(
                *disc.image, disc.cache, root.dir,
                [&](std::string_view name, std::uint32_t at) { names.emplace_back(name, at); })
                .value,
            Order::bytes | Order::dots_first);
  for (std::size_t i = 0; i < names.size(); i += 101) {
    for (Order::Kind order : {Order::bytes, Order::dots_first}) {
      const dos::disc::Position at =
          dos::disc::search(*disc.image, disc.cache, root.dir, order, names[i].first);
      ASSERT_TRUE(at.ok() && at.value) << names[i].first;
      EXPECT_EQ(*at.value, names[i].second) << names[i].first;
    }
  }
  EXPECT_FALSE(
      dos::disc::search(*disc.image, disc.cache, root.dir, Order::dots_first, "F0999").value);
  EXPECT_FALSE(
      dos::disc::search(*disc.image, disc.cache, root.dir, Order::dots_first, "F9999").value);
}

// A search told where an earlier lookup found a record finds what a
// search from the block's start finds, wherever that record lies: before
// the name, on it, after it, in another block, or the directory's first.
TEST(DiscDirectory, SearchFromAnEarlierRecordFindsWhatASearchFromTheBlockFinds) {
  std::vector<HandImage::Entry> entries;
  for (int n = 0; n < 600; ++n) entries.push_back({"F" + std::to_string(1000 + n) + ";1", data, 1});
  Root root(entries);
  Disc disc(root.hand);
  std::vector<std::pair<std::string, std::uint32_t>> names;
  ASSERT_TRUE(dos::disc::scan(
                  *disc.image, disc.cache, root.dir,
                  [&](std::string_view name, std::uint32_t at) { names.emplace_back(name, at); })
                  .ok());
  const auto last = static_cast<long>(names.size()) - 1;
  for (long i = 0; i <= last; i += 37) {
    for (long hint : {i - 1, i, i + 1, i - 5, i + 60, i - 60, 0L, last}) {
      const std::uint32_t after =
          names[static_cast<std::size_t>(std::clamp(hint, 0L, last))].second;
      for (const std::string& key : {names[static_cast<std::size_t>(i)].first,
                                     names[static_cast<std::size_t>(i)].first + "X"}) {
        for (Order::Kind order : {Order::bytes, Order::dots_first}) {
          const dos::disc::Position plain =
              dos::disc::search(*disc.image, disc.cache, root.dir, order, key);
          const dos::disc::Position from =
              dos::disc::search(*disc.image, disc.cache, root.dir, order, key, after);
          ASSERT_TRUE(plain.ok() && from.ok()) << key;
          EXPECT_EQ(from.value, plain.value) << key << " after " << after;
        }
      }
    }
    // From the directory's start, its "." record, too.
    EXPECT_EQ(dos::disc::search(*disc.image, disc.cache, root.dir, Order::bytes,
                                names[static_cast<std::size_t>(i)].first, 0u)
                  .value,
              names[static_cast<std::size_t>(i)].second);
  }
}

TEST(DiscDirectory, ADirectoryInNoOrderOfMoreNamesThanMayBeIndexedIsRefused) {
  Root root(files({"C;1", "B;1", "A;1"}));
  for (std::size_t most : {2, 3}) {
    Disc disc(root.hand);
    const auto whole = dos::disc::scan_whole(*disc.image, disc.cache, root.dir, most);
    ASSERT_EQ(whole.error, 0);
    EXPECT_EQ(whole.value.refused, most < 3);
    EXPECT_EQ(
        found_at(disc, root.dir, whole.value, "B"),
        most < 3 ? std::make_pair(-1L, dos::directory_too_large) : std::make_pair(long{data}, 0));
  }
  // A directory in order has no index to refuse.
  Root ordered(files({"A;1", "B;1", "C;1"}));
  Disc disc(ordered.hand);
  const auto whole = dos::disc::scan_whole(*disc.image, disc.cache, ordered.dir, 0);
  EXPECT_FALSE(whole.value.refused);
  EXPECT_EQ(found_at(disc, ordered.dir, whole.value, "C"), std::make_pair(long{data}, 0));
}

TEST(DiscDirectory, DamageIsAnErrorOfTheWholeDirectory) {
  {
    HandImage hand;
    hand.add(HandImage::root_block, "GOOD.TXT;1", 20, 4, 0);
    hand.block(HandImage::root_block)[68] = 20;  // a record too short
    Disc disc(hand);
    const Directory root{HandImage::root_block, 2048};
    EXPECT_EQ(dos::disc::scan_whole(*disc.image, disc.cache, root, any_number).error, EIO);
  }
  {
    // A directory reaching past the image.
    HandImage hand;
    Disc disc(hand);
    const Directory beyond{HandImage::root_block, 64 * 2048};
    EXPECT_EQ(dos::disc::scan_whole(*disc.image, disc.cache, beyond, any_number).error, EIO);
  }
  // A block that no longer starts with a record, where the directory was
  // read whole as one whose every block does: a search meets it as damage.
  std::vector<HandImage::Entry> entries;
  for (int n = 0; n < 400; ++n) entries.push_back({"F" + std::to_string(1000 + n) + ";1", data, 1});
  Root root(entries);
  Disc disc(root.hand);
  const auto whole = dos::disc::scan_whole(*disc.image, disc.cache, root.dir, any_number);
  ASSERT_EQ(whole.error, 0);
  ASSERT_NE(whole.value.order, Order::unordered);
  HandImage damaged = root.hand;
  for (std::uint32_t b = 1; b < root.dir.blocks(); ++b)
    damaged.block(HandImage::root_block + b)[0] = 0;
  disc.source->next = damaged.bytes();
  disc.source->change_at = disc.source->reads + 1;
  BlockCache fresh(16);
  const dos::disc::Lookup found =
      dos::disc::find(*disc.image, fresh, root.dir, whole.value, "F1200");
  EXPECT_EQ(found.error, EIO);
}

// The blocks read lately, by themselves: each read once while it is kept,
// the one used longest ago given up for a new one, the bytes of a block
// kept where they were while others are read, and a block that cannot be
// read served by nobody.
TEST(BlockCache, KeepsTheBlocksUsedLatelyEachReadOnce) {
  HandImage hand(data + 4);
  for (std::uint32_t b = 0; b < 3; ++b) hand.block(data + b)[0] = static_cast<char>('a' + b);
  Disc disc(hand);
  BlockCache cache(2);
  const long before = disc.source->reads;
  // The first byte of `block` as read through the cache, and the reads of
  // the image made so far.
  auto first_byte = [&](std::uint64_t block) {
    const auto got = cache.get(*disc.image, block);
    return std::pair{got.ok() ? static_cast<char>(*got.value) : '!', disc.source->reads - before};
  };
  EXPECT_EQ(first_byte(data), std::pair('a', 1L));
  const unsigned char* a = cache.get(*disc.image, data).value;
  EXPECT_EQ(first_byte(data + 1), std::pair('b', 2L));
  EXPECT_EQ(*a, 'a');
  EXPECT_EQ(first_byte(data), std::pair('a', 2L));
  EXPECT_EQ(first_byte(data + 2), std::pair('c', 3L));  // gives up data + 1
  EXPECT_EQ(first_byte(data), std::pair('a', 3L));
  EXPECT_EQ(first_byte(data + 1), std::pair('b', 4L));  // gives up data + 2
  EXPECT_EQ(first_byte(data + 9), std::pair('!', 4L));  // past the image's end
  EXPECT_EQ(first_byte(data + 1), std::pair('b', 4L));
}

}  // namespace
