// Folders as drives, in-process: paths kept inside the drive and links
// read from inside it, with the kernel's confinement and with the walk
// name by name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "dos/drives/drives.h"
#include "dos/drives/path.h"
#include "dos_contents.h"
#include "run.h"

namespace {

using kit_test::contents;
using kit_test::Scratch;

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
    dos::drives().mount('M', dos::host::open_folder_drive(disc.string(), GetParam()).value);
  }
  void TearDown() override { dos::drives().forget(); }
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
                         ::testing::Values(dos::Confinement::automatic,
                                           dos::Confinement::name_by_name),
                         [](const auto& info) {
                           return info.param == dos::Confinement::name_by_name ? "NameByName"
                                                                               : "Kernel";
                         });

}  // namespace
