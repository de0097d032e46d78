// Files replaced only once complete (dos/replace): a text file's target
// stays as it was until commit, a new file appears only then, links and
// modes are kept. Run through a small program on the host layer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "run.h"

namespace {

using kit_test::crlf;
using kit_test::Launch;
using kit_test::Scratch;

TEST(TextFile, ReplacesItsTargetOnlyOnCommit) {
  Scratch scratch;
  scratch.write("drive/OLD.TXT", "old\r\n");
  std::vector<std::string> env{"DOSDRIVE_C=" + (scratch / "drive").string()};
  // Ended before the commit: the old file stays, no temporary file is left.
  auto result = kit_test::run("stream_probe", {.args = {"fc:\\old.txt", "x0"}, .env = env});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"drive/OLD.TXT"});
  EXPECT_EQ(scratch.read("drive/OLD.TXT"), "old\r\n");
  result = kit_test::run("stream_probe", {.args = {"fc:\\old.txt", "c"}, .env = env});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"drive/OLD.TXT"});
  EXPECT_EQ(scratch.read("drive/OLD.TXT"), "data\r\n");
}

TEST(TextFile, NewFileAppearsOnlyOnCommitWithTheUmaskMode) {
  Scratch scratch;
  std::filesystem::create_directory(scratch / "drive");
  std::vector<std::string> env{"DOSDRIVE_C=" + (scratch / "drive").string()};
  auto result = kit_test::run("stream_probe", {.args = {"fc:\\new.txt", "x0"}, .env = env});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scratch.files(), std::vector<std::string>{});
  result = kit_test::run("stream_probe", {.args = {"fc:\\new.txt", "c"}, .env = env});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"drive/new.txt"});
  EXPECT_EQ(scratch.read("drive/new.txt"), "data\r\n");
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ::stat((scratch / "drive/new.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST(TextFile, NewFileReplacesATargetMadeMeanwhile) {
  Scratch scratch;
  std::filesystem::create_directory(scratch / "drive");
  const std::string target = (scratch / "drive/new.txt").string();
  auto result =
      kit_test::run("stream_probe", {.args = {"fc:\\new.txt", "h" + target, "c"},
                                     .env = {"DOSDRIVE_C=" + (scratch / "drive").string()}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"drive/new.txt"});
  EXPECT_EQ(scratch.read("drive/new.txt"), "data\r\n");
}

TEST(TextFile, CommitFollowsALinkAndKeepsTheMode) {
  Scratch scratch;
  scratch.write("real/areas.ctl", "old\r\n");
  ::chmod((scratch / "real/areas.ctl").c_str(), 0640);
  std::filesystem::create_directory(scratch / "work");
  std::filesystem::create_symlink("../real/areas.ctl", scratch / "work/AREAS.CTL");
  auto result =
      kit_test::run("stream_probe", {.args = {"fareas.ctl", "c"}, .cwd = scratch / "work"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(scratch / "work/AREAS.CTL"));
  EXPECT_EQ(scratch.read("real/areas.ctl"), "data\r\n");
  if (kit_test::windows_build()) return;  // not_on_windows::posix_files
  struct stat st {};
  ::stat((scratch / "real/areas.ctl").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(TextFile, ReplacedFileKeepsItsModeWhateverTheUmask) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::posix_files;
  // 0666 is also the mode new files are asked for: the umask must not
  // narrow it for a file that is replaced.
  for (mode_t mode : {0600u, 0666u, 0604u}) {
    Scratch scratch;
    scratch.write("AREAS.CTL", "old\r\n");
    ::chmod((scratch / "AREAS.CTL").c_str(), mode);
    auto result =
        kit_test::run("stream_probe", {.args = {"fareas.ctl", "c"}, .cwd = scratch.path()});
    EXPECT_EQ(result.status, 0);
    struct stat st {};
    ::stat((scratch / "AREAS.CTL").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, mode) << std::oct << mode;
  }
}

TEST(TextFile, CannotBeCreatedOverADirectoryOrInAMissingOne) {
  Scratch scratch;
  std::filesystem::create_directories(scratch / "drive/AREAS.CTL");
  std::vector<std::string> env{"DOSDRIVE_C=" + (scratch / "drive").string()};
  for (const char* path : {"c:\\areas.ctl", "c:\\missing\\areas.ctl", "q:\\areas.ctl"}) {
    auto result = kit_test::run("stream_probe", {.args = {std::string("f") + path}, .env = env});
    EXPECT_EQ(result.status, 3) << path;
  }
}

}  // namespace
