// cdbbs-bincue, the .bin/.cue recipe without a drive: genisoimage makes an
// ISO of a disc folder, cdbbs-bincue turns it into raw Mode 1 sectors and a
// cue sheet, and quorvel on the .cue gives the run it gives on the folder.
// Where it fails, it leaves nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bbs_disc.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;

struct DiscRun {
  kit_test::Result result;
  std::string control;
  std::vector<std::pair<std::string, std::string>> copies;
};

// quorvel m: c:\bbs\cd with M: mapped to `disc`, in a BBS of its own.
DiscRun quorvel_on(const std::string& disc) {
  const kit_test::BbsDisc bbs(disc);
  fs::create_directories(bbs.scratch / "c/BBS/CD");
  DiscRun run;
  run.result = bbs.run("quorvel", {.args = {"m:", "c:\\bbs\\cd"}});
  run.control = bbs.control();
  for (const auto& entry : fs::directory_iterator(bbs.scratch / "c/BBS/CD")) {
    run.copies.emplace_back(entry.path().filename().string(), kit_test::read_file(entry.path()));
  }
  std::sort(run.copies.begin(), run.copies.end());
  return run;
}

// The recipe's two commands, with this host's cdbbs-bincue.
bool make_bin_cue(const fs::path& folder, const fs::path& iso, const fs::path& name) {
  const std::string command = "genisoimage -quiet -l -o '" + iso.string() + "' '" +
                              folder.string() + "' && '" + KIT_BIN_DIR + "/cdbbs-bincue' '" +
                              iso.string() + "' '" + name.string() + "'";
  return std::system(command.c_str()) == 0;
}

TEST(BinCue, MadeFromAnImageReadsAsTheFolder) {
  const kit_test::BbsDisc bbs;
  bbs.index("\\OS2\\UTIL  OS/2 utilities\r\n\\Textfiles  Text files\r\n\\BIG  A big list\r\n");
  bbs.scratch.write("disc/OS2/UTIL/FILES.BBS", "util.zip  a utility\r\n");
  bbs.scratch.write("disc/Textfiles/files.bbs", "readme.txt  read me\r\n");
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) big += "file" + std::to_string(i) + ".zip  x\r\n";
  bbs.scratch.write("disc/BIG/FILES.BBS", big);
  const fs::path made = bbs.scratch / "made";
  fs::create_directories(made);
  ASSERT_TRUE(make_bin_cue(bbs.scratch / "disc", made / "disc.iso", made / "My Disc"));

  EXPECT_EQ(kit_test::read_file(made / "My Disc.cue"),
            "FILE \"My Disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const std::string iso = kit_test::read_file(made / "disc.iso");
  const std::string bin = kit_test::read_file(made / "My Disc.bin");
  ASSERT_EQ(bin.size(), iso.size() / 2048 * 2352);
  bool data_in_place = true;
  for (std::size_t block = 0; block < iso.size() / 2048; ++block) {
    data_in_place &= bin.compare(block * 2352 + 16, 2048, iso, block * 2048, 2048) == 0;
  }
  EXPECT_TRUE(data_in_place);
  EXPECT_EQ(fs::directory_iterator(made) == fs::directory_iterator(), false);
  for (const auto& entry : fs::directory_iterator(made)) {
    EXPECT_EQ(entry.path().extension() == ".part", false) << entry.path();
  }

  const DiscRun folder = quorvel_on((bbs.scratch / "disc").string());
  ASSERT_EQ(folder.result.status, 0) << folder.result.err;
  ASSERT_EQ(folder.copies.size(), 3u);
  for (const fs::path& drive : {made / "My Disc.cue", made / "My Disc.bin"}) {
    const DiscRun image = quorvel_on(drive.string());
    EXPECT_EQ(image.result.status, 0) << drive;
    EXPECT_EQ(image.result.out, folder.result.out) << drive;
    EXPECT_EQ(image.result.err,
              kit_test::image_drive_line("quorvel", 'M', drive.string()) + folder.result.err)
        << drive;
    EXPECT_EQ(image.control, folder.control) << drive;
    EXPECT_EQ(image.copies, folder.copies) << drive;
  }
}

TEST(BinCue, FailureLeavesNothing) {
  if (kit_test::windows_build()) GTEST_SKIP() << "cdbbs-bincue is built for POSIX hosts only";
  kit_test::Scratch scratch;
  scratch.write("disc/CDROM.CFG", "DISC_TITLE=\"T\"\r\nDISC_DATE=\"D\"\r\n");
  scratch.write("disc/BIG.BIN", std::string(400000, 'b'));
  const std::string make_iso = "genisoimage -quiet -o '" + (scratch / "disc.iso").string() + "' '" +
                               (scratch / "disc").string() + "'";
  ASSERT_EQ(std::system(make_iso.c_str()), 0);
  const std::string iso = scratch.read("disc.iso");
  scratch.write("cut.iso", iso.substr(0, iso.size() - 100));
  scratch.write("plain.dat", std::string(40 * 2048, 'p'));
  scratch.write("there/out.cue", "an earlier sheet\n");
  const std::string where = scratch.path().string() + "/";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    rlim_t file_size_limit;
    std::string err;  // "@" stands for the scratch folder
  } cases[] = {
      {"no arguments", {}, RLIM_INFINITY, "usage: cdbbs-bincue <image.iso> <name>\n"},
      {"no image",
       {where + "none.iso", where + "out"},
       RLIM_INFINITY,
       "cdbbs-bincue: can't read @none.iso: No such file or directory\n"},
      {"an image cut short",
       {where + "cut.iso", where + "out"},
       RLIM_INFINITY,
       "cdbbs-bincue: can't convert @cut.iso: its size is no whole number of 2,048-byte "
       "blocks\n"},
      {"no ISO 9660 image",
       {where + "plain.dat", where + "out"},
       RLIM_INFINITY,
       "cdbbs-bincue: can't convert @plain.dat: it is no ISO 9660 image (no volume "
       "descriptor at block 16)\n"},
      {"a cue sheet there already",
       {where + "disc.iso", where + "there/out"},
       RLIM_INFINITY,
       "cdbbs-bincue: won't write over @there/out.cue: it is there already\n"},
      {"a name no cue sheet holds",
       {where + "disc.iso", where + "a\"b"},
       RLIM_INFINITY,
       "cdbbs-bincue: can't name @a\"b.bin: a cue sheet holds no double quote or control "
       "character in a name\n"},
      {"a file-size limit",
       {where + "disc.iso", where + "out"},
       100 * 1024,
       "cdbbs-bincue: can't write @out.bin.part: File too large\n"},
  };
  for (const auto& c : cases) {
    const auto before = scratch.files();
    const auto r =
        kit_test::run("cdbbs-bincue", {.args = c.args, .file_size_limit = c.file_size_limit});
    std::string err = c.err;
    if (const auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, where);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, kit_test::crlf(err)) << c.name;
    EXPECT_EQ(scratch.files(), before) << c.name;
  }
  EXPECT_EQ(scratch.read("there/out.cue"), "an earlier sheet\n");
}

}  // namespace
