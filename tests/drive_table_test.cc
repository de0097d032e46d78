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

}  // namespace
