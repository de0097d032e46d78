// The memory of directories listed: each read once while they fit its
// budget, one too large for it read again.
#include <gtest/gtest.h>

#include <string>

#include "dos/drives/directory-cache.h"
#include "dos/io/budgets.h"
#include "dos/text/text.h"
#include "drive_names.h"
#include "memory_drive.h"

namespace {

using kit_test::MemoryDrive;

TEST(DirectoryCacheRules, KnowsManyDirectoriesAndReadsHugeOnesAgain) {
  MemoryDrive drive;
  // Nine directories of 4,000 lower-case names, visited in turn: each is
  // read once.
  for (int d = 0; d < 9; ++d) {
    const std::string dir = "dir" + std::to_string(d);
    drive.dirs.insert(dir);
    for (int n = 0; n < 4000; ++n) drive.files[dir + "/name" + std::to_string(n) + ".bbs"] = "";
  }
  dos::DirectoryCache cache;
  for (int line = 0; line < 2000; ++line) {
    const std::string dir = "dir" + std::to_string(line % 9);
    const std::string name = "NAME" + std::to_string(line) + ".BBS";
    const std::string want = line < 4000 ? "name" + std::to_string(line) + ".bbs" : "";
    ASSERT_EQ(cache.find_variant(drive, dos::Reach::inside, kit_test::names(dir), name).value, want)
        << line;
  }
  for (int d = 0; d < 9; ++d) EXPECT_EQ(drive.listings["dir" + std::to_string(d)], 1) << d;
  EXPECT_LE(cache.bytes(), dos::budget::listing_bytes);

  // A directory whose names alone pass the budget is not kept: it is read
  // again for each name looked up, and memory stays within the budget.
  drive.dirs.insert("huge");
  const std::string tail(200, 'x');
  for (int n = 0; n < 30000; ++n) drive.files["huge/" + std::to_string(n) + tail] = "";
  for (int n : {7, 29999, 7}) {
    EXPECT_EQ(cache
                  .find_variant(drive, dos::Reach::inside, kit_test::names("huge"),
                                std::to_string(n) + dos::upper_case(tail))
                  .value,
              std::to_string(n) + tail);
    EXPECT_LE(cache.bytes(), dos::budget::listing_bytes);
  }
  EXPECT_EQ(drive.listings["huge"], 3);
  EXPECT_EQ(
      cache.find_variant(drive, dos::Reach::inside, kit_test::names("dir3"), "NAME3.BBS").value,
      "name3.bbs");
}

}  // namespace
