// DOS paths on the host: drives, case, "." and "..", creating over a case
// variant.
#include "dos/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "dos/chars.h"
#include "dos/directory-cache.h"
#include "dos/interp.h"
#include "tests/memory_files.h"
#include "tests/run.h"

namespace {

using kit_test::Scratch;

std::string joined(const dos::DosPath& path) {
  std::string text(1, path.drive ? path.drive : '-');
  for (auto name : path.names) text += "|" + std::string(name);
  return text;
}

TEST(DosPath, ParsesDrivesNamesDotsAndDotDots) {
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
    dos::forget_drives();
  }
  void TearDown() override { dos::forget_drives(); }
  static std::string found(const std::string& dos_path, dos::Intent intent = dos::Intent::open) {
    dos::Location found = dos::resolve(dos_path, intent);
    if (!found.ok()) return "error " + std::to_string(found.error);
    return found.path;
  }
  Scratch scratch;
};

// The bytes of the file a DOS path opens, or the error.
std::string contents(const std::string& dos_path) {
  std::unique_ptr<dos::Input> file = dos::open_for_reading(dos_path);
  if (file == nullptr) return "error " + std::to_string(errno);
  char bytes[64];
  long got = file->read(bytes, sizeof bytes);
  return std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
}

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
  auto later = dos::create_file("M:\\os2\\util\\Later.Txt");
  ASSERT_NE(later, nullptr);
  ASSERT_TRUE(later->commit());
  EXPECT_EQ(found("M:\\os2\\util\\LATER.TXT", dos::Intent::create), "OS2/UTIL/Later.Txt");
  EXPECT_EQ(found("M:\\os2\\util\\later.txt"), "OS2/UTIL/Later.Txt");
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
  dos::forget_drives();
  EXPECT_EQ(found("util\\files.bbs"), "UTIL/FILES.BBS");
  EXPECT_EQ(found("\\util\\files.bbs"), "UTIL/FILES.BBS");
  EXPECT_EQ(found("..\\..\\outside.txt"), "error 2");
  std::filesystem::current_path(previous);
}

// Links on a disc, read the way the disc itself would take them: the same
// with the kernel's confinement and with the walk name by name.
class Links : public ::testing::TestWithParam<dos::Confinement> {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    scratch.write("disc/OS2/UTIL/FILES.BBS", "util");
    scratch.write("disc/GAMES/FILES.BBS", "games");
    scratch.write("disc/mixed/File.Txt", "mixed");
    scratch.write("outside/FILES.BBS", "secret");
    scratch.write("outside/GAMES/FILES.BBS", "secret games");
    const fs::path disc = scratch / "disc";
    fs::create_directories(disc / "LINKS");
    auto link = [&](const std::string& target, const std::string& name) {
      fs::create_symlink(target, disc / name);
    };
    link("../OS2/UTIL", "LINKS/UTIL");                   // relative, inside
    link("/GAMES", "LINKS/GAMES");                       // absolute, from the drive's root
    link("/OS2/UTIL/FILES.BBS", "LINKS/FILE.BBS");       // absolute, to a file
    link("../../outside", "LINKS/OUT");                  // relative, above the root
    link((scratch / "outside").string(), "LINKS/HOST");  // absolute host path
    link("../../../../../../../../outside/FILES.BBS", "LINKS/DEEP.BBS");
    link("../../../GAMES", "LINKS/UP");
    link("/OS2/UTIL/FILES.BBS/", "LINKS/SLASHED.BBS");  // a file is no directory
    link("../GAMES/", "LINKS/SLASHED");
    link("LOOP2", "LINKS/LOOP1");
    link("LOOP1", "LINKS/LOOP2");
    link("nowhere", "LINKS/DANGLING");
    link("os2", "LINKS/LOWER");  // a link's own text is taken as the host takes it
    dos::mount_drive('M', dos::open_folder_drive(disc.string(), GetParam()));
  }
  void TearDown() override { dos::forget_drives(); }
  Scratch scratch;
};

TEST_P(Links, StayInsideTheDrive) {
  const std::string missing = "error " + std::to_string(ENOENT);
  struct Case {
    const char* path;
    std::string contents;
  } cases[] = {
      {"M:\\MIXED\\FILE.TXT", "mixed"},  // names found by reading the root
      {"M:\\LINKS\\UTIL\\FILES.BBS", "util"},
      {"M:\\links\\util\\files.bbs", "util"},  // the case rule past a link
      {"M:\\LINKS\\GAMES\\files.bbs", "games"},
      {"M:\\LINKS\\FILE.BBS", "util"},
      {"M:\\LINKS\\OUT\\FILES.BBS", missing},
      {"M:\\LINKS\\OUT\\GAMES\\FILES.BBS", missing},
      {"M:\\LINKS\\UP\\FILES.BBS", "games"},  // .. stops at the root
      {"M:\\LINKS\\HOST\\FILES.BBS", missing},
      {"M:\\LINKS\\DEEP.BBS", missing},
      {"M:\\LINKS\\LOOP1", "error " + std::to_string(ELOOP)},
      {"M:\\LINKS\\LOOP1\\FILES.BBS", "error " + std::to_string(ELOOP)},
      {"M:\\LINKS\\DANGLING", missing},
      {"M:\\LINKS\\LOWER\\UTIL\\FILES.BBS", missing},
      {"M:\\LINKS\\UTIL", "error " + std::to_string(EISDIR)},
      {"M:\\LINKS\\SLASHED.BBS", "error " + std::to_string(ENOTDIR)},
      {"M:\\LINKS\\SLASHED\\FILES.BBS", "games"},
  };
  for (const auto& c : cases) EXPECT_EQ(contents(c.path), c.contents) << c.path;
}

TEST_P(Links, OnlyRegularFilesAreRead) {
  ASSERT_EQ(::mkfifo((scratch / "disc/PIPE").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", scratch / "disc/ZERO");
  // Were /dev/zero reached at all, it would be refused as what it is.
  EXPECT_EQ(contents("M:\\pipe"), "error " + std::to_string(dos::not_a_file));
  EXPECT_EQ(contents("M:\\zero"), "error " + std::to_string(ENOENT));
  EXPECT_EQ(dos::error_text(dos::not_a_file), "Not a regular file");
}

INSTANTIATE_TEST_SUITE_P(Confinement, Links,
                         ::testing::Values(dos::Confinement::automatic, dos::Confinement::walk),
                         [](const auto& info) {
                           return info.param == dos::Confinement::walk ? "Walk" : "Kernel";
                         });

// A drive held in memory: what it holds, what it refuses, and how often its
// directories were read.
class MemoryDrive : public dos::Drive {
 public:
  std::set<std::string> dirs{""};
  std::map<std::string, std::string> files;
  std::map<std::string, int> unreadable;  // directory → errno of any look into it
  std::map<std::string, int> listings;

  bool exists(std::string_view path, dos::Reach, int& error) override {
    error = 0;
    for (const auto& [dir, why] : unreadable) {
      if (path.starts_with(dir + "/")) {
        error = why;
        return false;
      }
    }
    return dirs.count(std::string(path)) != 0 || files.count(std::string(path)) != 0;
  }
  int list(std::string_view path, dos::Reach,
           const std::function<void(std::string_view)>& each) override {
    const std::string dir(path);
    ++listings[dir];
    if (auto it = unreadable.find(dir); it != unreadable.end()) return it->second;
    const std::string prefix = dir.empty() ? dir : dir + "/";
    auto names_in = [&](const auto& entries, auto key) {
      for (const auto& entry : entries) {
        std::string_view name = key(entry);
        if (name.size() > prefix.size() && name.starts_with(prefix) &&
            name.find('/', prefix.size()) == std::string_view::npos) {
          each(name.substr(prefix.size()));
        }
      }
    };
    names_in(dirs, [](const std::string& d) -> std::string_view { return d; });
    names_in(files, [](const auto& f) -> std::string_view { return f.first; });
    return 0;
  }
  std::unique_ptr<dos::Input> open(std::string_view path) override {
    auto it = files.find(std::string(path));
    if (it == files.end()) {
      errno = dirs.count(std::string(path)) ? EISDIR : ENOENT;
      return nullptr;
    }
    return std::make_unique<kit_test::MemoryInput>(it->second);
  }
  std::unique_ptr<dos::NewFile> create(std::string_view) override {
    errno = EROFS;
    return nullptr;
  }
  bool writable() const override { return false; }
};

TEST(MemoryDriveRules, UnreadableDirectoriesAndReadOnlyDrivesGiveTheirReasons) {
  auto owned = std::make_unique<MemoryDrive>();
  MemoryDrive& drive = *owned;
  drive.dirs.insert("Secret");
  drive.files["Secret/FILES.BBS"] = "hidden";
  drive.unreadable["Secret"] = EACCES;
  dos::mount_drive('N', std::move(owned));
  EXPECT_EQ(contents("N:\\secret\\files.bbs"), "error " + std::to_string(EACCES));
  EXPECT_EQ(dos::resolve("N:\\Secret\\x", dos::Intent::create).error, EACCES);
  // A drive that cannot be written refuses new files as read-only, and the
  // built-in copy says so, naming the DOS path.
  EXPECT_EQ(dos::create_file("N:\\NEW.TXT"), nullptr);
  EXPECT_EQ(errno, EROFS);
  drive.files["LIST.BBS"] = "list";
  ::unsetenv("COMSPEC");
  testing::internal::CaptureStderr();
  dos::run_copy("N:\\list.bbs", "N:\\HC001.BBS");
  dos::run_copy("N:\\secret\\files.bbs", "N:\\HC002.BBS");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            kit_test::crlf(": can't write N:\\HC001.BBS: Read-only file system\n"
                           ": can't copy N:\\secret\\files.bbs: Permission denied\n"));
  dos::forget_drives();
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
  int error = 0;
  for (int line = 0; line < 2000; ++line) {
    const std::string dir = "dir" + std::to_string(line % 9);
    const std::string name = "NAME" + std::to_string(line) + ".BBS";
    const std::string want = line < 4000 ? "name" + std::to_string(line) + ".bbs" : "";
    ASSERT_EQ(cache.find_variant(drive, dos::Reach::inside, dir, name, error), want) << line;
  }
  for (int d = 0; d < 9; ++d) EXPECT_EQ(drive.listings["dir" + std::to_string(d)], 1) << d;
  EXPECT_LE(cache.bytes(), dos::DirectoryCache::budget_bytes);

  // A directory whose names alone pass the budget is not kept: it is read
  // again for each name looked up, and memory stays within the budget.
  drive.dirs.insert("huge");
  const std::string tail(200, 'x');
  for (int n = 0; n < 30000; ++n) drive.files["huge/" + std::to_string(n) + tail] = "";
  for (int n : {7, 29999, 7}) {
    EXPECT_EQ(cache.find_variant(drive, dos::Reach::inside, "huge",
                                 std::to_string(n) + dos::upper_case(tail), error),
              std::to_string(n) + tail);
    EXPECT_LE(cache.bytes(), dos::DirectoryCache::budget_bytes);
  }
  EXPECT_EQ(drive.listings["huge"], 3);
  EXPECT_EQ(cache.find_variant(drive, dos::Reach::inside, "dir3", "NAME3.BBS", error), "name3.bbs");
}

}  // namespace
