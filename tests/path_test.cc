// DOS paths on the host: drives, case, "." and "..", creating over a case
// variant.
#include "dos/drives/path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "dos/copy/copy.h"
#include "dos/drives/directory-cache.h"
#include "dos/text/chars.h"
#include "dos_contents.h"
#include "dos_text.h"
#include "memory_drive.h"

namespace {

using kit_test::contents;
using kit_test::MemoryDrive;

// Flattens a parsed path into one comparable string: the drive letter, or '-' where drive is zero,
// then '|' before every name, so a path without names ends after the drive.
std::string joined(const dos::DosPath& path) {
  std::string text(1, path.drive ? path.drive : '-');
  for (auto name : path.names) text += "|" + std::string(name);
  return text;
}

TEST(DosPath, ParsesDrivesNamesDotsAndDotDots) {
  // A ".." at the root is dropped, and a digit as drive parses to '?'. The explicit length 12
  // keeps the NUL in the string.
  struct Case {
    std::string path, parsed;
  } cases[] = {
      {"m:\\OS2\\UTIL", "M|OS2|UTIL"},
      {"M:/os2/util/", "M|os2|util"},
      {"m:files.bbs", "M|files.bbs"},
      {"m:", "M"},
      {"C:\\MAX\\.\\CDAREAS\\\\HC001.BBS", "C|MAX|CDAREAS|HC001.BBS"},
      {"M:\\..\\X", "M|X"},
      {"M:\\a\\..\\..\\..\\b", "M|b"},
      {"M:\\a\\b\\..\\c", "M|a|c"},
      {"..\\..\\etc\\passwd", "-|etc|passwd"},
      {"hcdareas.ctl", "-|hcdareas.ctl"},
      {"1:\\x", "?|x"},
      {std::string("M:\\ok\0\\..\\..", 12), "M|ok"},
      {"", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(dos::parse_dos_path(c.path)), c.parsed) << c.path;
}

TEST(MemoryDriveRules, UnreadableDirectoriesAndReadOnlyDrivesGiveTheirReasons) {
  auto owned = std::make_unique<MemoryDrive>();
  MemoryDrive& drive = *owned;
  drive.dirs.insert("Secret");
  drive.files["Secret/FILES.BBS"] = "hidden";
  drive.unreadable["Secret"] = EACCES;
  drive.dirs.insert("Lists");
  dos::drives().mount('N', std::move(owned));
  EXPECT_EQ(contents("N:\\secret\\files.bbs"), "error " + std::to_string(EACCES));
  EXPECT_EQ(dos::resolve("N:\\Secret\\x", dos::Intent::create).error, EACCES);
  // A drive that cannot be written refuses new files as read-only, and the
  // built-in copy says so, naming the DOS path.
  EXPECT_EQ(dos::create_file("N:\\NEW.TXT").error, EROFS);
  drive.files["LIST.BBS"] = "list";
#ifdef _WIN32
  ::_putenv("COMSPEC=");
#else
  ::unsetenv("COMSPEC");
#endif
  testing::internal::CaptureStderr();
  dos::run_copy("N:\\list.bbs", "N:\\HC001.BBS", "");
  dos::run_copy("N:\\secret\\files.bbs", "N:\\HC002.BBS", "\\secret");
  std::string expected(
      ": can't write N:\\HC001.BBS: Read-only file system\n"
      ": can't copy N:\\secret\\files.bbs: Permission denied\n");
#ifndef _WIN32
  // GoogleTest reads what it captured in text mode on Windows, which drops
  // the CRs written.
  expected = kit_test::crlf(expected);
#endif
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  // Written, the copy lands under the name a later lookup finds.
  drive.read_only = false;
  dos::run_copy("N:\\list.bbs", "N:\\LISTS\\hc001.bbs", "");
  EXPECT_EQ(drive.files["Lists/hc001.bbs"], "list");
  EXPECT_EQ(contents("N:\\lists\\HC001.BBS"), "list");
  dos::drives().forget();
}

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
  EXPECT_TRUE(dos::open_for_reading("q:\\list.bbs", table).ok());
  EXPECT_EQ(dos::resolve("Q:\\List.Bbs", dos::Intent::open, table).path, "LIST.BBS");
  EXPECT_FALSE(dos::open_for_reading("q:\\list.bbs").ok());  // not the process's drive
}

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
    ASSERT_EQ(cache.find_variant(drive, dos::Reach::inside, dir, name).value, want) << line;
  }
  for (int d = 0; d < 9; ++d) EXPECT_EQ(drive.listings["dir" + std::to_string(d)], 1) << d;
  EXPECT_LE(cache.bytes(), dos::DirectoryCache::budget_bytes);

  // A directory whose names alone pass the budget is not kept: it is read
  // again for each name looked up, and memory stays within the budget.
  drive.dirs.insert("huge");
  const std::string tail(200, 'x');
  for (int n = 0; n < 30000; ++n) drive.files["huge/" + std::to_string(n) + tail] = "";
  for (int n : {7, 29999, 7}) {
    EXPECT_EQ(cache
                  .find_variant(drive, dos::Reach::inside, "huge",
                                std::to_string(n) + dos::upper_case(tail))
                  .value,
              std::to_string(n) + tail);
    EXPECT_LE(cache.bytes(), dos::DirectoryCache::budget_bytes);
  }
  EXPECT_EQ(drive.listings["huge"], 3);
  EXPECT_EQ(cache.find_variant(drive, dos::Reach::inside, "dir3", "NAME3.BBS").value, "name3.bbs");
}

}  // namespace
