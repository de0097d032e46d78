// The drive table: letters mapped from its environment, a drive that
// cannot be used told once, and drives of a table's own.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drives/drive-table.h"
#include "dos/drives/drives.h"
#include "memory_drive.h"

namespace {

using kit_test::MemoryDrive;

TEST(DriveTableRules, MapsLettersFromItsEnvironmentAndReportsAnUnusableDriveOnce) {
  std::map<std::string, std::string, std::less<>> environment{{"DOSDRIVE_Q", "no such folder"},
                                                              {"DOSDRIVE_E", ""}};
  std::vector<std::string> lines;
  dos::DriveTable table(
      [&](const char* name) -> std::optional<std::string_view> {
        auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return std::string_view(it->second);
      },
      [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_TRUE(table.is_mapped('Q'));
  EXPECT_FALSE(table.is_mapped('E'));  // set and empty maps nothing
  EXPECT_FALSE(table.is_mapped('?'));
  for (int time = 0; time < 2; ++time) {
    EXPECT_EQ(table.drive('Q').value, nullptr);
    EXPECT_EQ(table.drive('Q').error, ENOENT);
  }
  EXPECT_EQ(lines, std::vector<std::string>{
                       "drive Q: (no such folder) can't be used: No such file or directory"});
  // A drive of the table's own, and DOS paths on it.
  auto owned = std::make_unique<MemoryDrive>();
  owned->files["LIST.BBS"] = "list";
  table.mount('Q', std::move(owned));
  EXPECT_TRUE(dos::open_for_reading(dos::parse_dos_path("q:\\list.bbs"), table).ok());
  EXPECT_EQ(
      dos::resolve(dos::parse_dos_path("Q:\\List.Bbs"), dos::Intent::open, table).path.joined(),
      "LIST.BBS");
  // not the process's drive
  EXPECT_FALSE(dos::open_for_reading(dos::parse_dos_path("q:\\list.bbs")).ok());
}

// A drive's folder side, told when the drive is put in the table: the side
// of the drive there now, after a drive put over it, and none once the
// table forgets it, for a letter with no drive, or one outside A to Z.
TEST(DriveTableRules, TellsTheFolderSideOfTheDriveThereNow) {
  dos::DriveTable table([](const char*) -> std::optional<std::string_view> { return {}; },
                        [](std::string_view) {});
  EXPECT_EQ(table.folder_side('Q'), nullptr);
  EXPECT_EQ(table.folder_side('?'), nullptr);
  for (int time = 0; time < 2; ++time) {
    auto owned = std::make_unique<MemoryDrive>();
    MemoryDrive* drive = owned.get();
    table.mount('Q', std::move(owned));
    EXPECT_EQ(table.folder_side('Q'), static_cast<dos::FolderSide*>(drive)) << time;
    EXPECT_EQ(table.folder_side(*drive), static_cast<dos::FolderSide*>(drive)) << time;
    EXPECT_EQ(table.folder_side('R'), nullptr) << time;
  }
  // A drive the table does not hold is asked for its side.
  MemoryDrive elsewhere;
  EXPECT_EQ(table.folder_side(elsewhere), static_cast<dos::FolderSide*>(&elsewhere));
  table.forget();
  EXPECT_EQ(table.folder_side('Q'), nullptr);
}

// A drive's variable is read once, when the drive is first asked for, and
// again only once the table forgets its drives: not once a path.
TEST(DriveTableRules, ReadsADrivesVariableOnceUntilItForgets) {
  std::map<std::string, std::string, std::less<>> environment{{"DOSDRIVE_Q", "no such folder"}};
  int reads = 0;
  dos::DriveTable table(
      [&](const char* name) -> std::optional<std::string_view> {
        ++reads;
        auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return std::string_view(it->second);
      },
      [](std::string_view) {});
  EXPECT_EQ(table.drive('Q').error, ENOENT);
  environment["DOSDRIVE_Q"] = ".";
  for (int time = 0; time < 3; ++time) EXPECT_EQ(table.drive('Q').error, ENOENT);
  EXPECT_EQ(reads, 1);
  table.forget();
  EXPECT_EQ(table.drive('Q').error, 0);
  EXPECT_NE(table.drive('Q').value, nullptr);
  EXPECT_EQ(reads, 2);
}

}  // namespace
