// What an image drive remembers of the directories it has read whole
// (dos/disc/directory-memory.h), over images built by hand and no drive:
// a directory is read whole once, the indexes of directories in no order
// stay within their budget, and the directories used longest ago are
// given up first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/disc/directory-memory.h"
#include "hand_image.h"

namespace {

namespace disc = dos::disc;
using kit_test::HandImage;

constexpr std::uint32_t first_dir = 100;  // where the directories begin, one block each
constexpr std::uint32_t dirs = 70;

// A disc of `dirs` directories of ten names each: in no order where
// `unordered`, else in order.
struct Disc {
  explicit Disc(bool unordered) {
    HandImage hand(first_dir + dirs + 10);
    for (std::uint32_t d = 0; d < dirs; ++d) {
      std::vector<HandImage::Entry> entries;
      for (int n = 0; n < 10; ++n) {
        const int number = unordered ? 9 - n : n;
        entries.push_back({"F" + std::to_string(number) + ";1", first_dir + dirs, 1});
      }
      hand.directory(first_dir + d, entries);
    }
    auto owned = std::make_unique<kit_test::MemorySource>(hand.bytes());
    source = owned.get();
    image = std::make_unique<disc::Image>(std::move(owned), dos::SectorLayout{});
  }
  static disc::Directory dir(std::uint32_t d) { return {first_dir + d, 2048}; }
  kit_test::MemorySource* source;
  std::unique_ptr<disc::Image> image;
  disc::BlockCache cache{1};
};

TEST(DiscDirectoryMemory, ADirectoryIsReadWholeOnce) {
  Disc cd(true);
  disc::DirectoryMemory memory(dos::budget::image_index_bytes);
  EXPECT_EQ(memory.recall(Disc::dir(0)), nullptr);
  const auto first = memory.read(*cd.image, cd.cache, Disc::dir(0));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value->by_hash.size(), 10u);
  const long reads = cd.source->reads;
  EXPECT_GT(reads, 0);
  const auto again = memory.read(*cd.image, cd.cache, Disc::dir(0));
  EXPECT_EQ(again.value, first.value);
  EXPECT_EQ(memory.recall(Disc::dir(0)), first.value);
  EXPECT_EQ(cd.source->reads, reads);
  EXPECT_EQ(memory.bytes(), 10 * sizeof(first.value->by_hash[0]));
}

TEST(DiscDirectoryMemory, IndexesStayWithinTheirBudgetTheOldestGivenUp) {
  Disc cd(true);
  // Room for the indexes of three directories of ten names.
  disc::DirectoryMemory memory(3 * 10 * 8);
  for (std::uint32_t d = 0; d < 3; ++d)
    ASSERT_TRUE(memory.read(*cd.image, cd.cache, Disc::dir(d)).ok());
  ASSERT_NE(memory.recall(Disc::dir(0)), nullptr);  // now the one used last
  ASSERT_TRUE(memory.read(*cd.image, cd.cache, Disc::dir(3)).ok());
  EXPECT_EQ(memory.recall(Disc::dir(1)), nullptr);
  EXPECT_NE(memory.recall(Disc::dir(0)), nullptr);
  EXPECT_NE(memory.recall(Disc::dir(2)), nullptr);
  EXPECT_NE(memory.recall(Disc::dir(3)), nullptr);
  EXPECT_LE(memory.bytes(), 3u * 10 * 8);
  // One index alone larger than the budget is refused, not kept by
  // giving up the rest.
  disc::DirectoryMemory small(9 * 8);
  const auto refused = small.read(*cd.image, cd.cache, Disc::dir(0));
  ASSERT_TRUE(refused.ok());
  EXPECT_TRUE(refused.value->refused);
  EXPECT_EQ(small.bytes(), 0u);
}

TEST(DiscDirectoryMemory, DirectoriesInOrderCostNothingButTheyAreAtMost64) {
  Disc cd(false);
  disc::DirectoryMemory memory(0);
  for (std::uint32_t d = 0; d < dirs; ++d) {
    const auto kept = memory.read(*cd.image, cd.cache, Disc::dir(d));
    ASSERT_TRUE(kept.ok()) << d;
    EXPECT_FALSE(kept.value->refused);
  }
  EXPECT_EQ(memory.bytes(), 0u);
  for (std::uint32_t d = 0; d < dirs; ++d) {
    EXPECT_EQ(memory.recall(Disc::dir(d)) != nullptr, d >= dirs - dos::budget::image_directories)
        << d;
  }
}

}  // namespace
