// The built-in copy's refusals as its lines give them, and where a copy
// it makes lands.
#include "dos/copy/copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "dos/drives/drives.h"
#include "dos_contents.h"
#include "dos_text.h"
#include "memory_drive.h"

namespace {

using kit_test::contents;
using kit_test::MemoryDrive;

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

}  // namespace
