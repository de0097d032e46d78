// The one policy of the memories of directories read (dos/io/recent.h) by
// itself: the entry used last is kept, the one used longest ago given up
// for the budget of bytes or of entries.
#include "dos/io/recent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <list>
#include <random>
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

// Over a long mix of finds, adds and buffers given up, the entries kept
// are those a list in the order of use keeps: the one given up is always
// the one used longest ago, however often the others were found.
TEST(RecentlyUsed, KeepsWhatAListInTheOrderOfUseKeeps) {
  constexpr std::size_t most = 4;
  dos::RecentlyUsed<int, Sized> kept(most, 1000);
  std::list<int> in_use_order;  // the one used last first
  std::mt19937 random(38);
  for (int step = 0; step < 5000; ++step) {
    const int key = static_cast<int>(random() % 9);
    const auto at = std::find(in_use_order.begin(), in_use_order.end(), key);
    switch (random() % 3) {
      case 0:
      case 1:
        if (at == in_use_order.end()) {
          if (in_use_order.size() == most) in_use_order.pop_back();
          kept.add(key, {static_cast<std::size_t>(key)});
        } else {
          ASSERT_NE(kept.find(key), nullptr) << step;
          EXPECT_EQ(kept.find(key)->size, static_cast<std::size_t>(key)) << step;
          in_use_order.erase(at);
        }
        in_use_order.push_front(key);
        break;
      default:
        if (in_use_order.empty()) break;
        EXPECT_EQ(kept.give_up_oldest().size, static_cast<std::size_t>(in_use_order.back()))
            << step;
        in_use_order.pop_back();
    }
    ASSERT_EQ(kept.size(), in_use_order.size()) << step;
    for (int k = 0; k < 9; ++k) {
      const bool held =
          std::find(in_use_order.begin(), in_use_order.end(), k) != in_use_order.end();
      ASSERT_EQ(kept.holds(k), held) << "key " << k << " at step " << step;
    }
  }
}

}  // namespace
