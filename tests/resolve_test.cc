// DOS paths resolved against the drive table (dos/drives/case-rule.cc): names
// found in any case, created over a case variant, opened as the case rule
// finds them, and paths without a drive kept in the current directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/drives/case-rule.h"
#include "dos/drives/drives.h"
#include "dos/drives/path.h"
#include "dos_contents.h"
#include "run.h"

namespace {

using kit_test::contents;
using kit_test::Scratch;

class Resolve : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.write("disc/OS2/UTIL/FILES.BBS", "list");
    scratch.write("disc/Mixed/files.bbs", "a");
    scratch.write("disc/Mixed/Files.BBS", "b");
    scratch.write("disc/Mixed/FILES.BBS", "c");
    scratch.write("outside.txt", "secret");
    ::setenv("DOSDRIVE_M", (scratch / "disc").c_str(), 1);
    ::unsetenv("DOSDRIVE_Q");
    dos::drives().forget();
  }
  void TearDown() override { dos::drives().forget(); }
  static std::string found(const std::string& dos_path, dos::Intent intent = dos::Intent::open) {
    dos::Location found = dos::resolve(dos::parse_dos_path(dos_path), intent);
    if (!found.ok()) return "error " + std::to_string(found.error);
    return found.path.joined();
  }
  Scratch scratch;
};

TEST_F(Resolve, FindsNamesInAnyCaseOnAMappedDrive) {
  struct Case {
    const char* path;
    const char* found;
  } cases[] = {
      {"m:\\os2\\util\\files.bbs", "OS2/UTIL/FILES.BBS"},
      {"M:/Os2/Util/Files.Bbs", "OS2/UTIL/FILES.BBS"},
      {"M:\\OS2\\..\\..\\OS2\\UTIL\\FILES.BBS", "OS2/UTIL/FILES.BBS"},
      {"M:\\mixed\\Files.BBS", "Mixed/Files.BBS"},  // the exact name wins
      {"M:\\mixed\\fILES.bbs", "Mixed/FILES.BBS"},  // else the first in byte order
      {"M:\\..\\outside.txt", "error 2"},           // never above the root
      {"M:\\OS2\\missing\\FILES.BBS", "error 2"},
      {"Q:\\anything", "error 2"},  // a drive that is not mapped
      {"", "error 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.path), c.found) << c.path;
}

// The paths the case rule tries first for a path laid over its drive, in
// their order: as typed, then in capitals where that differs, each below
// the directories as typed. One TypedPath makes each try in one buffer:
// a try made again after another, or in a buffer kept from path to path,
// is the same names.
TEST_F(Resolve, TriesTheTypedPathThenItsCapitalsBelowTheTypedDirectories) {
  struct Case {
    const char* path;
    const char* dir;
    std::vector<std::string> tries;
  } cases[] = {
      {"m:\\os2\\util\\files.bbs", "os2/util", {"os2/util/files.bbs", "os2/util/FILES.BBS"}},
      {"M:\\OS2\\UTIL\\FILES.BBS", "OS2/UTIL", {"OS2/UTIL/FILES.BBS"}},
      {"M:\\a\\..\\Mixed\\.\\fILES.bbs", "Mixed", {"Mixed/fILES.bbs", "Mixed/FILES.BBS"}},
      {"M:\\list.bbs", "", {"list.bbs", "LIST.BBS"}},
      {"M:\\LIST.BBS", "", {"LIST.BBS"}},
  };
  dos::DriveNames kept;  // one buffer for every try of every path, as a run keeps one
  for (const auto& c : cases) {
    const dos::DosPath parsed = dos::parse_dos_path(c.path);
    dos::Result<dos::case_rule::TypedPath> laid =
        dos::case_rule::lay_over_drive(dos::drives(), parsed);
    ASSERT_TRUE(laid.ok()) << c.path;
    const dos::case_rule::TypedPath& typed = laid.value;
    EXPECT_EQ(typed.dir().joined(), c.dir) << c.path;
    ASSERT_EQ(typed.last.count, c.tries.size()) << c.path;
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < typed.last.count; ++i) {
        const std::size_t at = round == 0 ? i : typed.last.count - 1 - i;
        EXPECT_EQ(typed.path(at).joined(), c.tries[at]) << c.path;
        typed.path_into(at, kept);
        EXPECT_EQ(kept.joined(), c.tries[at]) << c.path;
      }
    }
  }
  // No name: nothing to lay over the drive.
  const dos::DosPath root = dos::parse_dos_path("M:\\");
  EXPECT_EQ(dos::case_rule::lay_over_drive(dos::drives(), root).error, ENOENT);
}

TEST_F(Resolve, WithoutAnUpperCaseVariantTheFirstInByteOrderWins) {
  scratch.write("disc/Lower/files.bbs", "a");
  scratch.write("disc/Lower/Files.bbs", "b");
  scratch.write("disc/Lower/files.BBS", "c");
  EXPECT_EQ(found("M:\\LOWER\\FILES.BBS"), "Lower/Files.bbs");
  EXPECT_EQ(found("M:\\lower\\fILES.bbs"), "Lower/Files.bbs");
  EXPECT_EQ(found("M:\\lower\\files.bbs"), "Lower/files.bbs");
  EXPECT_EQ(found("M:\\lower\\FILES.BBS", dos::Intent::create), "Lower/Files.bbs");
  // One that comes later in byte order is taken once the first is gone.
  std::filesystem::remove(scratch / "disc/Lower/Files.bbs");
  EXPECT_EQ(found("M:\\lower\\FILES.BBS"), "Lower/files.BBS");
}

TEST_F(Resolve, CreatingKeepsAnExistingCaseVariant) {
  EXPECT_EQ(found("M:\\os2\\util\\files.bbs", dos::Intent::create), "OS2/UTIL/FILES.BBS");
  EXPECT_EQ(found("M:\\os2\\util\\NEW.TXT", dos::Intent::create), "OS2/UTIL/NEW.TXT");
  EXPECT_EQ(found("M:\\os2\\nodir\\NEW.TXT", dos::Intent::create), "error 2");
  // A file the kit made after the directory was read is found in any case.
  EXPECT_EQ(found("M:\\os2\\util\\LATER.TXT", dos::Intent::create), "OS2/UTIL/LATER.TXT");
  auto later = dos::create_file(
      dos::resolve(dos::parse_dos_path("M:\\os2\\util\\Later.Txt"), dos::Intent::create));
  ASSERT_TRUE(later.ok());
  ASSERT_EQ(later.value->commit(), 0);
  EXPECT_EQ(found("M:\\os2\\util\\LATER.TXT", dos::Intent::create), "OS2/UTIL/Later.Txt");
  EXPECT_EQ(found("M:\\os2\\util\\later.txt"), "OS2/UTIL/Later.Txt");
}

// Files compared with what they replace, many open at once and written in
// turns: each compares with its own target's bytes, not another's. The
// fourth and sixth are written what the second's target holds.
TEST_F(Resolve, FilesComparedAtOnceEachCompareWithTheirOwnTarget) {
  constexpr int files = 7;
  auto held = [](int n) { return std::string(40, static_cast<char>('a' + n)) + "\r\n"; };
  auto written = [&held](int n) { return n == 3 || n == 5 ? held(1) : held(n); };
  std::vector<ino_t> before;
  for (int n = 0; n < files; ++n) {
    const std::string name = "disc/OUT/F" + std::to_string(n) + ".TXT";
    scratch.write(name, held(n));
    struct stat st {};
    ASSERT_EQ(::stat((scratch / name).c_str(), &st), 0);
    before.push_back(st.st_ino);
  }
  std::vector<std::unique_ptr<dos::NewFile>> open;
  for (int n = 0; n < files; ++n) {
    auto file = dos::create_file(
        dos::resolve(dos::parse_dos_path("M:\\OUT\\F" + std::to_string(n) + ".TXT"),
                     dos::Intent::create),
        dos::drives(), dos::WhenEqual::keep);
    ASSERT_TRUE(file.ok());
    open.push_back(std::move(file.value));
  }
  for (std::size_t half : {0, 1}) {
    for (int n = 0; n < files; ++n) {
      const std::string bytes = written(n).substr(half * 21, 21);
      ASSERT_EQ(open[n]->write(bytes.data(), bytes.size()), 0);
    }
  }
  for (int n = 0; n < files; ++n) {
    ASSERT_EQ(open[n]->commit(), 0);
    const std::string name = "disc/OUT/F" + std::to_string(n) + ".TXT";
    EXPECT_EQ(scratch.read(name), written(n)) << n;
    struct stat st {};
    ASSERT_EQ(::stat((scratch / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_ino == before[n], written(n) == held(n)) << n;
  }
}

TEST_F(Resolve, OpensWhatTheCaseRuleFinds) {
  std::filesystem::create_directories(scratch / "disc/LINKS");
  std::filesystem::create_symlink("../OS2/UTIL/FILES.BBS", scratch / "disc/LINKS/FILES.BBS");
  std::filesystem::create_symlink("nowhere", scratch / "disc/LINKS/EMPTY.BBS");
  scratch.write("disc/LINKS/empty.Bbs", "not this one");
  EXPECT_EQ(contents("M:\\mixed\\fILES.bbs"), "c");
  EXPECT_EQ(contents("M:\\mixed\\Files.BBS"), "b");
  EXPECT_EQ(contents("M:\\Mixed\\files.bbs"), "a");
  EXPECT_EQ(contents("m:\\os2\\util\\files.bbs"), "list");
  // A link is followed; a link to nothing is the name found, and fails.
  EXPECT_EQ(contents("M:\\LINKS\\files.bbs"), "list");
  EXPECT_EQ(found("M:\\LINKS\\empty.bbs"), "LINKS/EMPTY.BBS");
  EXPECT_EQ(contents("M:\\LINKS\\empty.bbs"), "error " + std::to_string(ENOENT));
  EXPECT_EQ(contents("M:\\OS2\\util"), "error " + std::to_string(EISDIR));
  EXPECT_EQ(contents("M:\\OS2\\none"), "error " + std::to_string(ENOENT));
  EXPECT_EQ(contents("Q:\\anything"), "error " + std::to_string(ENOENT));
}

TEST_F(Resolve, PathsWithoutADriveStayInTheCurrentDirectory) {
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(scratch / "disc/OS2");
  dos::drives().forget();
  EXPECT_EQ(found("util\\files.bbs"), "UTIL/FILES.BBS");
  EXPECT_EQ(found("\\util\\files.bbs"), "UTIL/FILES.BBS");
  EXPECT_EQ(found("..\\..\\outside.txt"), "error 2");
  std::filesystem::current_path(previous);
}

}  // namespace
