// The one policy of the memories of directories read (dos/io/recent.h) by
// itself: the entry used last is kept, the one used longest ago given up
// for the budget of bytes or of entries.
#include "dos/io/recent.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

struct Sized {
  std::size_t size = 0;
  std::size_t bytes() const { return size; }
};

TEST(RecentlyUsed, TheOneUsedLongestAgoMakesRoomWithinTheBudget) {
  dos::RecentlyUsed<int, Sized> kept(10, 100);
  kept.add(1, {40});
  kept.add(2, {40});
  ASSERT_NE(kept.find(1), nullptr);  // now the one used last
  kept.add(3, {40});
  EXPECT_TRUE(kept.holds(1));
  EXPECT_FALSE(kept.holds(2));
  EXPECT_TRUE(kept.holds(3));
  EXPECT_EQ(kept.bytes(), 80u);
  EXPECT_EQ(kept.find(2), nullptr);
  // Asking whether an entry is there does not use it.
  EXPECT_TRUE(kept.holds(1));
  kept.add(4, {40});
  EXPECT_FALSE(kept.holds(1));
  EXPECT_EQ(kept.find(4)->size, 40u);
}

TEST(RecentlyUsed, EntriesAreAtMostTheirNumber) {
  dos::RecentlyUsed<std::string, Sized> kept(2, 1000);
  kept.add("a", {0});
  kept.add("b", {0});
  kept.add("c", {0});
  EXPECT_FALSE(kept.holds("a"));
  EXPECT_TRUE(kept.holds("b"));
  EXPECT_TRUE(kept.holds("c"));
  EXPECT_EQ(kept.size(), 2u);
}

TEST(RecentlyUsed, AValueLargerThanTheBudgetIsKeptAlone) {
  dos::RecentlyUsed<int, Sized> kept(10, 100);
  kept.add(1, {10});
  kept.add(2, {10});
  kept.add(3, {150});
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept.holds(3));
  EXPECT_EQ(kept.bytes(), 150u);
  kept.add(4, {10});
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.bytes(), 10u);
}

TEST(RecentlyUsed, DroppedEntriesGiveBackTheirBytes) {
  dos::RecentlyUsed<int, Sized> kept(10, 100);
  for (int key = 0; key < 6; ++key) kept.add(key, {10});
  kept.drop_if([](int key) { return key % 2 == 0; });
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.bytes(), 30u);
  EXPECT_FALSE(kept.holds(0));
  EXPECT_TRUE(kept.holds(5));
  // The order of use stays: 1 is still the one used longest ago.
  kept.add(6, {80});
  EXPECT_FALSE(kept.holds(1));
  EXPECT_TRUE(kept.holds(3));
}

}  // namespace
