// Disc images as drives: the same disc as a folder and as an image gives
// the same run, byte for byte; Joliet and Rock Ridge images show their
// primary names; damaged and foreign images make the drive unusable or a
// name unreadable, never a crash. Images are made here with genisoimage
// and xorriso, or by hand where a mastering tool will not make them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "bbs_disc.h"
#include "control_text.h"
#include "dos/copy/copy.h"
#include "dos/disc/disc.h"
#include "dos/drives/drives.h"
#include "dos/drives/path.h"
#include "dos/io/budgets.h"
#include "drive_names.h"
#include "hand_image.h"
#include "hostile_host.h"
#include "image_formats.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using kit_test::crlf;
using kit_test::Launch;
using kit_test::Result;
using kit_test::Scratch;

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs a shell command line; true where it succeeded.
bool shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

std::uint32_t little32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Where the directory record of `recorded` ("FILES.BBS;1", "UTIL") begins
// in a plain image: the first place the name stands as a record's name.
std::size_t record_of(const std::string& image, const std::string& recorded) {
  for (std::size_t at = image.find(recorded, 17 * 2048); at != std::string::npos;
       at = image.find(recorded, at + 1)) {
    const std::size_t record = at - 33;
    if (static_cast<unsigned char>(image[record + 32]) == recorded.size() &&
        static_cast<unsigned char>(image[record]) >= 33 + recorded.size()) {
      return record;
    }
  }
  ADD_FAILURE() << "no record of " << recorded;
  return 0;
}

std::uint32_t root_extent(const std::string& image) {
  return little32(image, 16 * 2048 + 156 + 2);
}

// A disc of upper-case 8.3 names, as a level 1 image holds them, and an
// index that names its directories in mixed case.
void lay_out_disc(const Scratch& scratch) {
  scratch.write("disc/CDROM.CFG", "DISC_TITLE=\"Image Disc\"\r\nDISC_DATE=\"June 1995\"\r\n");
  scratch.write("disc/_BBS/DIRS.TXT", crlf("\\Os2\\Util      OS/2 utilities\n"
                                           "\\games\\ARCADE\\ Arcade games\n"
                                           "\\Docs          Documents\n"
                                           "\\NoList        An area without a list\n"
                                           "\\Missing       An area not on the disc\n"));
  scratch.write("disc/OS2/UTIL/FILES.BBS", "PMZIP.ZIP  PM zip\r\n\x1A");
  scratch.write("disc/GAMES/ARCADE/FILES.BBS", "PACMAN.ZIP  Pac\r\n");
  scratch.write("disc/DOCS/FILES.BBS", std::string(5000, 'd') + "\r\n");
  scratch.write("disc/DOCS/README", "no extension\r\n");
  fs::create_directories(scratch / "disc/NOLIST");
}

struct DiscRun {
  Result result;
  std::string control;
  std::vector<std::pair<std::string, std::string>> copies;  // name, bytes
};

// quorvel on drive M: as `host` names it, beside a BBS of its own.
DiscRun quorvel_on(const std::string& host, rlim_t address_space_limit = RLIM_INFINITY) {
  const kit_test::BbsDisc bbs(host);
  fs::create_directories(bbs.scratch / "c/BBS/CD");
  DiscRun run;
  run.result = bbs.run("quorvel",
                       {.args = {"m:", "c:\\bbs\\cd"}, .address_space_limit = address_space_limit});
  run.control = bbs.control();
  for (const auto& entry : fs::directory_iterator(bbs.scratch / "c/BBS/CD")) {
    run.copies.emplace_back(entry.path().filename().string(), kit_test::read_file(entry.path()));
  }
  std::sort(run.copies.begin(), run.copies.end());
  return run;
}

class ImagesOfADisc : public ::testing::Test {
 protected:
  void SetUp() override {
    lay_out_disc(scratch);
    ASSERT_TRUE(shell("genisoimage -quiet -o " + quoted(scratch / "plain.iso") + " " +
                      quoted(scratch / "disc")));
    plain = kit_test::read_file(scratch / "plain.iso");
  }
  fs::path image(const std::string& name, const std::string& bytes) const {
    write_bytes(scratch / name, bytes);
    return scratch / name;
  }
  Scratch scratch;
  std::string plain;
};

TEST_F(ImagesOfADisc, SameRunAsTheFolderForEveryKindOfImage) {
  const DiscRun folder = quorvel_on((scratch / "disc").string());
  ASSERT_EQ(folder.result.status, 0) << folder.result.err;
  ASSERT_EQ(folder.copies.size(), 3u);
  const std::string disc = quoted(scratch / "disc");
  struct Case {
    const char* name;
    std::function<fs::path()> make;
  } cases[] = {
      {"plain level 1", [&] { return scratch / "plain.iso"; }},
      {"with Joliet",
       [&] {
         EXPECT_TRUE(shell("genisoimage -quiet -J -o " + quoted(scratch / "j.iso") + " " + disc));
         return scratch / "j.iso";
       }},
      {"with Rock Ridge",
       [&] {
         EXPECT_TRUE(shell("genisoimage -quiet -R -o " + quoted(scratch / "r.iso") + " " + disc));
         return scratch / "r.iso";
       }},
      {"made by xorriso",
       [&] {
         EXPECT_TRUE(
             shell("xorriso -as mkisofs -quiet -o " + quoted(scratch / "x.iso") + " " + disc));
         return scratch / "x.iso";
       }},
      {"raw Mode 1 .bin", [&] { return image("m1.bin", kit_test::raw_sectors(plain, 1)); }},
      {"raw Mode 2 Form 1 .bin", [&] { return image("m2.bin", kit_test::raw_sectors(plain, 2)); }},
      {"cue of a Mode 1 .bin",
       [&] {
         image("Disc One.bin", kit_test::raw_sectors(plain, 1));
         return image("one.cue",
                      "FILE \"Disc One.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n"
                      "    INDEX 01 00:00:00\r\n");
       }},
      {"cue of a Mode 2 .bin, audio after it",
       [&] {
         image("two.bin", kit_test::raw_sectors(plain, 2) + std::string(2352 * 4, '\0'));
         return image("two.CUE",
                      "FILE two.bin BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
                      " TRACK 02 AUDIO\n  INDEX 01 00:10:00\n");
       }},
      {"cue naming its image in other letters, found by the case rule",
       [&] {
         image("case.bin", kit_test::raw_sectors(plain, 1));
         return image("case.cue", "FILE \"CASE.BIN\" BINARY\nTRACK 01 MODE1/2352\n");
       }},
      {"cue of a plain image",
       [&] {
         return image("plain.cue",
                      "FILE \"plain.iso\" BINARY\nTRACK 1 MODE1/2048\nINDEX 1 0:0:0\n");
       }},
      // A byte order mark is skipped; CR alone, LF alone and CR LF each
      // end a line.
      {"cue with a byte order mark, lines ended by CR",
       [&] {
         image("bom.bin", kit_test::raw_sectors(plain, 1));
         return image("bom.cue",
                      "\xEF\xBB\xBF"
                      "FILE bom.bin BINARY\r  TRACK 01 MODE1/2352\r"
                      "    INDEX 01 00:00:00\r");
       }},
      {"cue of mixed line ends",
       [&] {
         return image("mixed.cue",
                      "\xEF\xBB\xBF\r\nFILE plain.iso BINARY\rTRACK 01 MODE1/2048\n"
                      "INDEX 01 00:00:00\r\n");
       }},
  };
  // The formats operators download, made from the same image: the first
  // data track of the last session, in sectors of each size.
  using kit_test::FixtureDisc;
  using kit_test::track_sectors;
  auto track = [&](int mode, std::uint32_t size, std::uint64_t pregap = 0) {
    return kit_test::FixtureTrack{mode, size, track_sectors(plain, size, mode), 0, pregap};
  };
  std::vector<Case> formats = {
      {"CloneCD .ccd, .img and .sub",
       [&] {
         const FixtureDisc disc = {{track(1, 2352)}};
         image("clone.img", kit_test::track_file(disc));
         image("clone.sub", std::string(disc[0][0].count() * 96, '\0'));
         return image("clone.ccd", kit_test::clone_cd_descriptor(disc));
       }},
      {"CloneCD of Mode 2, its .IMG found by the case rule",
       [&] {
         const FixtureDisc disc = {{track(2, 2352)}};
         image("CLONE2.IMG", kit_test::track_file(disc));
         return image("clone2.ccd", kit_test::clone_cd_descriptor(disc));
       }},
      {"Alcohol .mds and .mdf of 2048-byte sectors",
       [&] {
         const FixtureDisc disc = {{track(1, 2048)}};
         image("alcohol.mdf", kit_test::track_file(disc));
         return image("alcohol.mds", kit_test::alcohol_descriptor(disc));
       }},
      {"Alcohol of raw Mode 2 sectors with sub-channel, naming its .mdf",
       [&] {
         const FixtureDisc disc = {{track(2, 2448)}};
         image("Named Disc.mdf", kit_test::track_file(disc));
         return image("other.MDS", kit_test::alcohol_descriptor(disc, "Named Disc.mdf"));
       }},
      {"Nero first version, 2048-byte sectors after their pregap",
       [&] { return image("one.nrg", kit_test::nero_image({{track(1, 2048, 150)}}, false)); }},
      {"Nero second version, raw Mode 1",
       [&] { return image("two.nrg", kit_test::nero_image({{track(1, 2352)}}, true)); }},
      {"Nero second version, 2336-byte sectors, track by track",
       [&] { return image("three.NRG", kit_test::nero_image({{track(2, 2336)}}, true, false)); }},
      {"DiscJuggler 2, 2048-byte sectors after their pregap",
       [&] {
         return image("two.cdi", kit_test::disc_juggler_image({{track(1, 2048, 150)}},
                                                              kit_test::disc_juggler_2));
       }},
      {"DiscJuggler 3, raw Mode 2",
       [&] {
         return image("three.cdi",
                      kit_test::disc_juggler_image({{track(2, 2352)}}, kit_test::disc_juggler_3));
       }},
      {"DiscJuggler 3.5, 2336-byte sectors",
       [&] {
         return image("three5.cdi", kit_test::disc_juggler_image({{track(2, 2336, 150)}},
                                                                 kit_test::disc_juggler_3_5));
       }},
      {"raw Mode 1 with sub-channel, by its bytes",
       [&] { return image("sub.img", track_sectors(plain, 2448, 1)); }},
      {"2336-byte Mode 2 sectors, by their bytes",
       [&] { return image("m2.img", track_sectors(plain, 2336, 2)); }},
      {"Nero, a second session after an audio one, its volume counted from it",
       [&] {
         // A session mastered to begin at sector 11,430 of the disc, after
         // an audio session of 30 sectors and the gap that follows it.
         constexpr std::uint64_t second = 30 + 11400;
         EXPECT_TRUE(shell("genisoimage -quiet -C 0," + std::to_string(second) + " -o " +
                           quoted(scratch / "later.iso") + " " + disc));
         kit_test::FixtureTrack later{
             1, 2352, track_sectors(kit_test::read_file(scratch / "later.iso"), 2352, 1), second,
             0};
         return image("later.nrg",
                      kit_test::nero_image({{kit_test::audio_track(30, 0)}, {later}}, true, false));
       }},
  };
  std::vector<Case> every(std::begin(cases), std::end(cases));
  every.insert(every.end(), formats.begin(), formats.end());
  for (const auto& c : every) {
    const std::string image = c.make().string();
    const DiscRun run = quorvel_on(image);
    EXPECT_EQ(run.result.status, folder.result.status) << c.name;
    EXPECT_EQ(run.result.out, folder.result.out) << c.name;
    // The lines saying where a file lies name the image, not the folder.
    EXPECT_EQ(kit_test::without_place_lines(run.result.err),
              kit_test::without_place_lines(kit_test::image_drive_line("quorvel", 'M', image) +
                                            folder.result.err))
        << c.name;
    EXPECT_EQ(run.control, folder.control) << c.name;
    EXPECT_EQ(run.copies, folder.copies) << c.name;
  }
  // What the folder run says, once, to show the table compares real work.
  EXPECT_EQ(folder.result.out.substr(0, 37), crlf("[001] M:\\Os2\\Util >> OS/2 utilities\n"));
}

TEST_F(ImagesOfADisc, AnImageIsToldByItsBytesWhateverItsName) {
  const DiscRun folder = quorvel_on((scratch / "disc").string());
  ASSERT_EQ(folder.result.status, 0) << folder.result.err;
  // The line is said where the name says other than the bytes; else none.
  struct Case {
    const char* file;
    std::string bytes;
    std::string line;
  } cases[] = {
      {"raw.iso", kit_test::raw_sectors(plain, 1),
       "holds raw 2352-byte Mode 1 sectors, whatever its name says, and is read so"},
      {"raw2.ISO", kit_test::raw_sectors(plain, 2),
       "holds raw 2352-byte Mode 2 Form 1 sectors, whatever its name says, and is read so"},
      {"sub.iso", kit_test::track_sectors(plain, 2448, 1),
       "holds raw 2352-byte Mode 1 sectors, each with 96 bytes of sub-channel, whatever its "
       "name says, and is read so"},
      {"plain.bin", plain, "holds plain 2048-byte sectors, whatever its name says, and is read so"},
      {"cooked.bin", kit_test::track_sectors(plain, 2336, 2),
       "holds 2336-byte Mode 2 sectors, without their sync and header, whatever its name says, "
       "and is read so"},
      {"raw.bin", kit_test::raw_sectors(plain, 1), ""},
      {"plain.img", plain, ""},
      {"raw.img", kit_test::raw_sectors(plain, 2), ""},
      {"sub.bin", kit_test::track_sectors(plain, 2448, 2), ""},
  };
  for (const auto& c : cases) {
    const fs::path path = image(c.file, c.bytes);
    const DiscRun run = quorvel_on(path.string());
    const std::string said = kit_test::image_drive_line("quorvel", 'M', path.string(), c.line);
    EXPECT_EQ(run.result.status, 0) << c.file;
    EXPECT_EQ(run.result.out, folder.result.out) << c.file;
    EXPECT_EQ(kit_test::without_place_lines(run.result.err),
              said + kit_test::without_place_lines(folder.result.err))
        << c.file;
    EXPECT_EQ(run.copies, folder.copies) << c.file;
  }
}

TEST_F(ImagesOfADisc, ADescriptorThatCannotBeReadNamesWhatWasFound) {
  const kit_test::FixtureDisc disc = {{{1, 2352, kit_test::raw_sectors(plain, 1), 0, 0}}};
  const kit_test::FixtureDisc audio = {{kit_test::audio_track(40, 0)}};
  fs::create_directory(scratch / "folder.mdf");
  std::string cut = kit_test::track_file(disc);
  cut.resize(cut.size() / 2);
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::string why;
  } cases[] = {
      {"a .ccd with no .img",
       [&] { return image("alone.ccd", kit_test::clone_cd_descriptor(disc)); },
       "names the image alone.img, which can't be opened: No such file or directory"},
      {"a .mds naming a folder",
       [&] { return image("folder.mds", kit_test::alcohol_descriptor(disc)); },
       "names the image folder.mdf, which can't be opened: Not a regular file"},
      {"a .ccd whose .img is cut short",
       [&] {
         image("cut.img", cut);
         return image("cut.ccd", kit_test::clone_cd_descriptor(disc));
       },
       "names the image cut.img, which is cut short: " + std::to_string(plain.size() / 2048 / 2) +
           " of its " + std::to_string(plain.size() / 2048) + " sectors are there"},
      {"an audio-only .nrg", [&] { return image("audio.nrg", kit_test::nero_image(audio, true)); },
       "is a Nero image of audio tracks only"},
      {"a .cdi of another format", [&] { return image("other.cdi", plain); },
       "is not a DiscJuggler image: it ends with no DiscJuggler version"},
      {"a .ccd too large", [&] { return image("big.ccd", std::string(300 << 10, ' ')); },
       "is too large for a descriptor of a CD"},
      {"a compressed image",
       [&] { return image("disc.chd", "MComprHD" + std::string(4096, '\0')); },
       "is a compressed CHD image, which the kit does not read: chdman extractcd makes a cue "
       "sheet and image of it"},
  };
  for (const auto& c : cases) {
    const dos::HostDrive opened = dos::open_host_drive(c.make().string());
    EXPECT_EQ(opened.drive, nullptr) << c.name;
    EXPECT_NE(opened.error, 0) << c.name;
    EXPECT_EQ(opened.why, c.why) << c.name;
  }
}

// Every name of the drive, directories first walked, as "A/B" paths.
std::vector<std::string> every_name(dos::Drive& drive) {
  std::vector<std::string> names;
  std::function<void(const std::string&, int)> walk = [&](const std::string& dir, int depth) {
    std::vector<std::string> here;
    EXPECT_EQ(drive.list(kit_test::names(dir), dos::Reach::inside,
                         [&](std::string_view name) { here.emplace_back(name); }),
              0)
        << dir;
    for (const std::string& name : here) {
      const std::string path = dir.empty() ? name : dir + "/" + name;
      names.push_back(path);
      if (depth < 12) {
        if (drive.exists(kit_test::names(path), dos::Reach::inside).value &&
            drive.open(kit_test::names(path), dos::Reach::inside).error == EISDIR) {
          walk(path, depth + 1);
        }
      }
    }
  };
  walk("", 0);
  std::sort(names.begin(), names.end());
  return names;
}

// Every file of the drive with its bytes, by name: what a disc gives.
std::vector<std::pair<std::string, std::string>> every_file(dos::Drive& drive) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : every_name(drive)) {
    dos::Result<std::unique_ptr<dos::Input>> file =
        drive.open(kit_test::names(name), dos::Reach::inside);
    if (!file.ok()) continue;  // a directory
    std::string bytes;
    std::vector<char> buffer(65536);
    for (;;) {
      const dos::Result<std::size_t> got = file.value->read(buffer.data(), buffer.size());
      if (!got.ok() || got.value == 0) break;
      bytes.append(buffer.data(), got.value);
    }
    files.emplace_back(name, bytes);
  }
  return files;
}

TEST_F(ImagesOfADisc, TheSameBytesAsEachPackagedConverterReads) {
  // Each fixture converted to an ISO image by a converter Debian packages,
  // read by its own code: the ISO holds the image the fixture was made
  // from, and the kit's drive on the fixture gives every file's bytes as
  // its drive on that ISO does.
  using kit_test::FixtureDisc;
  auto track = [&](int mode, std::uint32_t size, std::uint64_t pregap = 0) {
    return kit_test::FixtureTrack{mode, size, kit_test::track_sectors(plain, size, mode), 0,
                                  pregap};
  };
  struct Case {
    const char* name;
    const char* tool;
    std::function<void()> make;  // the fixture's files, in the scratch folder
    std::string input;           // the file the converter is given
    std::string kit_input;       // the file the kit's drive is given
    std::string output;          // the ISO it writes, where it names it itself
  } cases[] = {
      {"ccd2iso on CloneCD", "ccd2iso",
       [&] {
         const FixtureDisc disc = {{track(1, 2352)}};
         image("c.img", kit_test::track_file(disc));
         image("c.ccd", kit_test::clone_cd_descriptor(disc));
       },
       "c.img", "c.ccd", ""},
      {"mdf2iso on Alcohol, raw Mode 1", "mdf2iso",
       [&] {
         const FixtureDisc disc = {{track(1, 2352)}};
         image("a.mdf", kit_test::track_file(disc));
         image("a.mds", kit_test::alcohol_descriptor(disc));
       },
       "a.mdf", "a.mds", ""},
      // mdf2iso takes sectors with sub-channel for no format it knows;
      // iat reads them.
      {"iat on Alcohol, sub-channel interleaved", "iat",
       [&] {
         const FixtureDisc disc = {{track(1, 2448)}};
         image("t.mdf", kit_test::track_file(disc));
         image("t.mds", kit_test::alcohol_descriptor(disc));
       },
       "t.mdf", "t.mds", ""},
      {"nrg2iso on Nero, first version", "nrg2iso",
       [&] { image("n1.nrg", kit_test::nero_image({{track(1, 2048, 150)}}, false)); }, "n1.nrg",
       "n1.nrg", ""},
      {"nrg2iso on Nero, second version", "nrg2iso",
       [&] { image("n2.nrg", kit_test::nero_image({{track(1, 2048, 150)}}, true)); }, "n2.nrg",
       "n2.nrg", ""},
      {"iat on Nero, second version, raw Mode 1", "iat",
       [&] { image("i.nrg", kit_test::nero_image({{track(1, 2352)}}, true)); }, "i.nrg", "i.nrg",
       ""},
      {"iat on Alcohol, raw Mode 2", "iat",
       [&] {
         const FixtureDisc disc = {{track(2, 2352)}};
         image("i.mdf", kit_test::track_file(disc));
         image("i.mds", kit_test::alcohol_descriptor(disc));
       },
       "i.mdf", "i.mds", ""},
      {"iat on DiscJuggler 3.5, 2048-byte sectors", "iat",
       [&] {
         image("i.cdi",
               kit_test::disc_juggler_image({{track(1, 2048, 150)}}, kit_test::disc_juggler_3_5));
       },
       "i.cdi", "i.cdi", ""},
      {"iat on DiscJuggler 2, raw Mode 1", "iat",
       [&] {
         image("j.cdi", kit_test::disc_juggler_image({{track(1, 2352)}}, kit_test::disc_juggler_2));
       },
       "j.cdi", "j.cdi", ""},
      {"bchunk on a cue sheet", "bchunk",
       [&] {
         image("b.bin", kit_test::raw_sectors(plain, 1));
         image("b.cue", "FILE b.bin BINARY\r\n TRACK 01 MODE1/2352\r\n  INDEX 01 00:00:00\r\n");
       },
       "b.bin b.cue", "b.cue", "b-out01.iso"},
  };
  std::vector<std::string> unchecked;
  // A compressed image is not read; chdman, which makes one, turns it back
  // into a cue sheet and its image that the kit reads as the disc.
  if (shell("command -v chdman")) {
    image("p.cue", "FILE \"plain.iso\" BINARY\r\n TRACK 01 MODE1/2048\r\n  INDEX 01 00:00:00\r\n");
    const std::string in = quoted(scratch.path());
    ASSERT_TRUE(shell("cd " + in + " && chdman createcd -i p.cue -o p.chd"));
    EXPECT_EQ(dos::open_host_drive((scratch / "p.chd").string()).why,
              "is a compressed CHD image, which the kit does not read: chdman extractcd makes a "
              "cue sheet and image of it");
    ASSERT_TRUE(shell("cd " + in + " && chdman extractcd -i p.chd -o back.cue"));
    dos::HostDrive back = dos::open_host_drive((scratch / "back.cue").string());
    dos::HostDrive iso = dos::open_host_drive((scratch / "plain.iso").string());
    ASSERT_NE(back.drive, nullptr) << back.why;
    EXPECT_EQ(every_file(*back.drive), every_file(*iso.drive));
  } else {
    unchecked.emplace_back("chdman extractcd: chdman is not installed");
  }
  for (const auto& c : cases) {
    if (!shell(std::string("command -v ") + c.tool)) {
      unchecked.push_back(std::string(c.name) + ": " + c.tool + " is not installed");
      continue;
    }
    c.make();
    std::string command =
        std::string("cd ") + quoted(scratch.path()) + " && " + c.tool + " " + c.input + " ";
    command += c.output.empty() ? "converted.iso" : c.output.substr(0, c.output.find("01.iso"));
    const fs::path converted = scratch / (c.output.empty() ? "converted.iso" : c.output);
    fs::remove(converted);
    const bool ran = shell(command);
    dos::HostDrive theirs = dos::open_host_drive(converted.string());
    if (!ran || theirs.drive == nullptr) {
      unchecked.push_back(std::string(c.name) + ": " + c.tool + " cannot read the fixture" +
                          (ran ? " (" + theirs.why + ")" : ""));
      continue;
    }
    const std::string iso = kit_test::read_file(converted);
    EXPECT_EQ(iso.substr(0, plain.size()) == plain, true) << c.name;
    dos::HostDrive ours = dos::open_host_drive((scratch / c.kit_input).string());
    ASSERT_NE(ours.drive, nullptr) << c.name << ": " << ours.why;
    const auto files = every_file(*ours.drive);
    EXPECT_EQ(files.size(), 6u) << c.name;  // the disc's files, directories aside
    EXPECT_EQ(files, every_file(*theirs.drive)) << c.name;
  }
  if (!unchecked.empty()) GTEST_SKIP() << kit_test::rows_not_checked(unchecked);
}

TEST_F(ImagesOfADisc, JolietAndRockRidgeShowThePrimaryNames) {
  scratch.write("tree/long file name.txt", "long\r\n");
  scratch.write("tree/a/b/c/d/e/f/g/h/i/deep.txt", "deep\r\n");
  scratch.write("tree/README", "r\r\n");
  fs::create_symlink("long file name.txt", scratch / "tree/link");
  ASSERT_TRUE(shell("genisoimage -quiet -R -J -o " + quoted(scratch / "rr.iso") + " " +
                    quoted(scratch / "tree")));
  dos::HostDrive opened = dos::open_host_drive((scratch / "rr.iso").string());
  ASSERT_NE(opened.drive, nullptr) << opened.why;
  dos::Drive* drive = opened.drive.get();
  // The deep tree is moved to RR_MOVED, the link is a name of its own and
  // the long name is cut to 8.3, as a DOS machine shows them.
  EXPECT_EQ(every_name(*drive),
            (std::vector<std::string>{"A", "A/B", "A/B/C", "A/B/C/D", "A/B/C/D/E", "A/B/C/D/E/F",
                                      "A/B/C/D/E/F/G", "A/B/C/D/E/F/G/H", "LINK", "LONG_FIL.TXT",
                                      "README", "RR_MOVED", "RR_MOVED/H", "RR_MOVED/H/I",
                                      "RR_MOVED/H/I/DEEP.TXT"}));
  // A disc index names those paths, in any case.
  scratch.write("tree/_BBS/DIRS.TXT", crlf("\\rr_moved\\h\\I  Deep\n"));
  scratch.write("tree/a/b/c/d/e/f/g/h/i/FILES.BBS", "the deep list\r\n");
  scratch.write("tree/CDROM.CFG", "");
  ASSERT_TRUE(shell("genisoimage -quiet -R -J -o " + quoted(scratch / "rr.iso") + " " +
                    quoted(scratch / "tree")));
  const DiscRun run = quorvel_on((scratch / "rr.iso").string());
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.err.find("can't"), std::string::npos) << run.result.err;
  EXPECT_EQ(run.result.out, crlf("[001] M:\\rr_moved\\h\\I >> Deep\n"));
  ASSERT_EQ(run.copies.size(), 1u);
  EXPECT_EQ(run.copies[0].second, "the deep list\r\n");
}

TEST_F(ImagesOfADisc, IsReadOnly) {
  dos::HostDrive opened = dos::open_host_drive((scratch / "plain.iso").string());
  ASSERT_NE(opened.drive, nullptr) << opened.why;
  // An image has no operator's side at all: nothing to write or remove.
  EXPECT_EQ(dos::folder_side(*opened.drive), nullptr);
  EXPECT_FALSE(dos::writable(*opened.drive));
  EXPECT_EQ(
      dos::create_file(dos::Location{opened.drive.get(), kit_test::names("DOCS/NEW.TXT"), false})
          .error,
      EROFS);
  // quorvel asked to write its list copies onto an image refuses the run
  // before anything is written.
  fs::create_directories(scratch / "w");
  Result r = kit_test::run("quorvel", {.args = {"m:", "n:\\"},
                                       .env = {"DOSDRIVE_M=" + (scratch / "disc").string(),
                                               "DOSDRIVE_N=" + (scratch / "plain.iso").string()},
                                       .cwd = scratch / "w"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kit_test::image_drive_line("quorvel", 'N', (scratch / "plain.iso").string()) +
                       "quorvel: list directory N:\\ (on the disc " +
                       kit_test::program_view((scratch / "plain.iso").string()) +
                       ") can't be used: Read-only file system\r\n");
  EXPECT_FALSE(fs::exists(scratch / "w/HCDAREAS.CTL"));
}

TEST_F(ImagesOfADisc, DamagedAndForeignImages) {
  const std::string drive_line = "quorvel: drive M: (";
  const std::string no_label = crlf("Unable to open file on CDROM M:\\cdrom.cfg\n");
  const std::size_t arcade_list = record_of(plain, "FILES.BBS;1");  // the first: ARCADE's
  const std::size_t util = record_of(plain, "UTIL");
  const std::size_t os2 = record_of(plain, "OS2");
  const std::uint32_t root = root_extent(plain);
  constexpr auto both32 = kit_test::HandImage::both32;
  auto patched = [&](const std::function<void(std::string&)>& change) {
    std::string bytes = plain;
    change(bytes);
    return bytes;
  };
  const std::size_t last_file = little32(plain, record_of(plain, "README.;1") + 2) * 2048;
  struct Case {
    const char* name;
    std::string bytes;
    std::string file = "m.iso";
    // The drive's line after the host file, or "" where the drive is used;
    // then what else stderr holds.
    std::string drive_reason;
    std::string err;
  } cases[] = {
      {"empty", "", "m.iso", "is empty, not an ISO 9660 image", no_label},
      {"not an image", "just some text\n", "m.iso", "is not an ISO 9660 image", no_label},
      {"cut in the descriptor", plain.substr(0, 16 * 2048 + 100), "m.iso",
       "is cut short: it ends within its volume descriptors", no_label},
      {"cut in the middle of a file", plain.substr(0, last_file + 1000), "m.iso",
       "is cut short: " + std::to_string(last_file / 2048) + " of its " +
           std::to_string(plain.size() / 2048) + " sectors are there",
       no_label},
      {"a garbled root directory", patched([&](std::string& b) {
         std::uint32_t seed = 7;
         for (std::size_t i = 0; i < 2048; ++i) {
           seed = seed * 1103515245 + 12345;
           b[root * 2048 + i] = static_cast<char>(seed >> 16);
         }
       }),
       "m.iso", "", no_label},
      {"a file record beyond the image",
       patched([&](std::string& b) { both32(b.data() + arcade_list + 2, 0x7FFFFF00); }), "m.iso",
       "", "quorvel: can't copy M:\\games\\ARCADE\\files.bbs: Input/output error"},
      {"a file record longer than the image",
       patched([&](std::string& b) { both32(b.data() + arcade_list + 10, 0xFFFFFFF0); }), "m.iso",
       "", "quorvel: can't copy M:\\games\\ARCADE\\files.bbs: Input/output error"},
      {"a directory record beyond the image",
       patched([&](std::string& b) { both32(b.data() + util + 2, 0x00FFFFFF); }), "m.iso", "",
       "quorvel: can't copy M:\\Os2\\Util\\files.bbs: Input/output error"},
      {"a record whose name runs past its length",
       patched([&](std::string& b) { b[util + 32] = static_cast<char>(200); }), "m.iso", "",
       "quorvel: can't copy M:\\Os2\\Util\\files.bbs: Input/output error"},
      {"a loop of directories",
       patched([&](std::string& b) { both32(b.data() + util + 2, little32(b, os2 + 2)); }), "m.iso",
       "", "quorvel: can't copy M:\\Os2\\Util\\files.bbs: Input/output error"},
      {"a raw image of a mode with no data",
       std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 12) + std::string(4000, '\0'),
       "m.bin", "is a raw CD image whose first sector is of mode 0, which holds no data", no_label},
      {"a cue of several files", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nFILE b.bin BINARY\n",
       "m.cue", "is a cue sheet naming several files, which the kit does not read", no_label},
      {"a cue of an audio disc", "FILE plain.iso BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
       "m.cue", "is a cue sheet with no data track", no_label},
      {"a cue of another mode", "FILE plain.iso BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n",
       "m.cue", "is a cue sheet whose data track is MODE2/2336, which the kit does not read",
       no_label},
      {"a cue of a missing image", "FILE gone.bin BINARY\nTRACK 01 MODE1/2352\n", "m.cue",
       "names the image gone.bin, which can't be opened: No such file or directory", no_label},
      {"a cue naming an image elsewhere", "FILE ../plain.iso BINARY\nTRACK 01 MODE1/2048\n",
       "m.cue", "is a cue sheet naming an image that does not lie beside it", no_label},
      // What a cue sheet names reaches the terminal only as visible text.
      {"a cue naming an image with control bytes",
       "FILE \"a\x1b[2J\x07"
       "b.bin\" BINARY\nTRACK 01 MODE1/2048\n",
       "m.cue",
       "names the image a\\x1b[2J\\x07b.bin, which can't be opened: No such file or directory",
       no_label},
      {"a cue naming an image of a huge name",
       "FILE " + std::string(60000, 'n') + ".bin BINARY\nTRACK 01 MODE1/2048\n", "m.cue",
       "names the image " + std::string(38, 'n') + "..." + std::string(34, 'n') +
           ".bin, which can't be opened: File name too long",
       no_label},
      {"a cue of a mode holding control bytes", "FILE plain.iso BINARY\nTRACK 01 MODE\x1b[31m\n",
       "m.cue", "is a cue sheet whose data track is MODE\\x1b[31M, which the kit does not read",
       no_label},
  };
  for (const auto& c : cases) {
    // Windows gives no reason of its own for a name past its limit.
    if (kit_test::windows_build() && c.drive_reason.ends_with("File name too long")) continue;
    const fs::path host = image(c.file, c.bytes);
    const DiscRun run = quorvel_on(host.string());
    EXPECT_LT(run.result.status, 2) << c.name << run.result.err;
    if (!c.drive_reason.empty()) {
      EXPECT_EQ(run.result.err, crlf(drive_line + kit_test::program_view(host.string()) + ") " +
                                     c.drive_reason + "\n") +
                                    c.err)
          << c.name;
      EXPECT_EQ(run.result.status, 1) << c.name;
    } else if (!c.err.empty()) {
      EXPECT_NE(run.result.err.find(c.err), std::string::npos) << c.name << "\n" << run.result.err;
    }
    // The host file is named only on the drive's own line, and on the
    // lines that say a file was looked for on it.
    EXPECT_EQ(
        kit_test::without_place_lines(run.result.err)
            .find(kit_test::program_view(scratch.path().string())),
        c.drive_reason.empty() && !kit_test::portable_host ? std::string::npos : drive_line.size())
        << c.name;
    // Nothing damaged is read as a list.
    for (const auto& [name, bytes] : run.copies) {
      EXPECT_TRUE(bytes == "PMZIP.ZIP  PM zip\r\n\x1A" || bytes == "PACMAN.ZIP  Pac\r\n" ||
                  bytes == std::string(5000, 'd') + "\r\n")
          << c.name << ": " << name;
    }
  }
}

TEST_F(ImagesOfADisc, CueSheetNamingNoRegularFileIsRefusedAtOnce) {
  const fs::path named = scratch / "x.bin", pipe = scratch / "pipe";
  struct Case {
    const char* name;
    std::function<bool()> make;
  } cases[] = {
      {"a named pipe", [&] { return ::mkfifo(named.c_str(), 0644) == 0; }},
      {"a link to a named pipe",
       [&] {
         fs::create_symlink("pipe", named);
         return ::mkfifo(pipe.c_str(), 0644) == 0;
       }},
      // Read, it would never end.
      {"a link to a device",
       [&] {
         fs::create_symlink("/dev/zero", named);
         return true;
       }},
      {"a socket", [&] { return kit_test::make_socket(named); }},
      {"a directory", [&] { return fs::create_directory(named); }},
  };
  const fs::path cue = image("x.cue", "FILE x.bin BINARY\nTRACK 01 MODE1/2048\n");
  for (const auto& c : cases) {
    // Wine refuses to open a POSIX socket, with an error of its own, before
    // the kit can see what it is.
    if (kit_test::windows_build() && std::string_view(c.name) == "a socket") continue;
    fs::remove_all(named);
    fs::remove(pipe);
    ASSERT_TRUE(c.make()) << c.name << ": " << std::strerror(errno);
    // Stuck on the pipe's open, the run is freed by a writer that opens
    // it and goes again.
    const fs::path fifo = fs::is_symlink(named) ? pipe : named;
    bool blocked = false;
    const Result r = kit_test::unless_stuck([&] { return quorvel_on(cue.string()).result; },
                                            [&] {
                                              const int writer =
                                                  ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                                              if (writer >= 0) ::close(writer);
                                            },
                                            blocked);
    EXPECT_FALSE(blocked) << c.name << ": the open waited";
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, crlf("quorvel: drive M: (" + kit_test::program_view(cue.string()) +
                          ") names the image x.bin, which can't be opened: Not a regular file\n"
                          "Unable to open file on CDROM M:\\cdrom.cfg\n"))
        << c.name;
  }
}

TEST_F(ImagesOfADisc, DriveLineShowsHostPathsSafely) {
  // A host path with control bytes, and one longer than a line: its first
  // 38 and last 38 characters are shown.
  const fs::path odd = image("m\x1b]0;title\x07.iso", "not an image\n");
  const std::string deep =
      kit_test::program_view((scratch / std::string(100, 'd') / "m.iso").string());
  struct Case {
    std::string host, line;
  } cases[] = {
      {odd.string(), kit_test::program_view(scratch.path().string()) +
                         "/m\\x1b]0;title\\x07.iso) is not an ISO 9660 image"},
      {(scratch / std::string(100, 'd') / "m.iso").string(),
       deep.substr(0, 38) + "..." + deep.substr(deep.size() - 38) +
           ") can't be used: No such file or directory"},
  };
  for (const auto& c : cases) {
    // A Windows file name holds no control character.
    if (kit_test::windows_build() && c.host == odd.string()) continue;
    const DiscRun run = quorvel_on(c.host);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.err, crlf("quorvel: drive M: (" + c.line + "\n" +
                                   "Unable to open file on CDROM M:\\cdrom.cfg\n"));
  }
}

TEST(HandImageDrive, FilesOfMillionsOfExtentsAreReadInFlatMemory) {
  // An area whose FILES.BBS is a million extents of one byte each, beside
  // a file of a million more that comes first: an 86 MB directory. Each
  // extent is read as it comes, so memory does not grow with them.
  // Under Wine, where no limit is set, a tenth of them shows the file whole.
  const std::uint32_t extents = kit_test::windows_build() ? 100'000 : 1'000'000;
  const std::uint32_t area = 21, area_blocks = extents / 23 + 16, letters = area + area_blocks;
  Scratch scratch;
  {
    kit_test::HandImage image(letters + 30);
    std::vector<kit_test::HandImage::Entry> entries;
    entries.reserve(2 * extents);
    for (const char* name : {"BIG.ZIP;1", "FILES.BBS;1"}) {
      for (std::uint32_t n = 0; n < extents; ++n) {
        entries.push_back({name, letters + n % 26, 1, std::uint8_t(n + 1 < extents ? 0x80 : 0)});
      }
    }
    const std::uint32_t size = image.directory(area, entries);
    ASSERT_TRUE(size > 0 && size <= area_blocks * 2048) << size;
    entries.clear();
    entries.shrink_to_fit();
    image.directory(
        kit_test::HandImage::root_block,
        {{"AREA", area, size, 0x02}, {"CDROM.CFG;1", letters + 26, 13}, {"_BBS", 19, 2048, 0x02}});
    image.directory(19, {{"DIRS.TXT;1", letters + 27, 10}});
    for (int n = 0; n < 26; ++n) image.fill(letters + n, {static_cast<char>('A' + n)});
    image.fill(letters + 26, "DISC_TITLE=x\n");
    image.fill(letters + 27, "\\AREA  a\r\n");
    write_bytes(scratch / "many.iso", image.bytes());
  }
  std::string list;
  for (std::uint32_t n = 0; n < extents; ++n) list += static_cast<char>('A' + n % 26);
  std::vector<rlim_t> limits{RLIM_INFINITY};
  // Holding the extents would take 16 bytes each: 32 MB.
  if (!kit_test::sanitized && !kit_test::windows_build()) limits.push_back(rlim_t{8} << 20);
  for (rlim_t limit : limits) {
    const DiscRun run = quorvel_on((scratch / "many.iso").string(), limit);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.err,
              kit_test::image_drive_line("quorvel", 'M', (scratch / "many.iso").string()) +
                  crlf("executing ``copy \\AREA\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"));
    // Compared whole, not shown: a failure would print megabytes.
    ASSERT_EQ(run.copies.size(), 1u) << limit;
    EXPECT_EQ(run.copies[0].first, "HC001.BBS") << limit;
    EXPECT_TRUE(run.copies[0].second == list) << limit;
  }
}

TEST(HandImageDrive, ListsHeldAheadGiveWayToALimitOfMemory) {
  // 24 lists of 700 KB, more than the 16 MB held ahead: under a limit of
  // 12 MB of address space, which a copy at its turn fits in, what cannot
  // be held is read at its turn and every list is copied whole.
  if (kit_test::sanitized || kit_test::windows_build()) GTEST_SKIP() << "no limit set there";
  Scratch scratch;
  std::string index;
  std::vector<std::string> lists;
  for (int n = 0; n < 24; ++n) {
    const std::string area = "AREA" + std::to_string(10 + n);
    std::string list;
    while (list.size() < 700 * 1024)
      list += area + ".ZIP  file " + std::to_string(list.size()) + "\r\n";
    scratch.write("disc/" + area + "/FILES.BBS", list);
    lists.push_back(list);
    index += "\\" + area + "  area " + std::to_string(n) + "\r\n";
  }
  scratch.write("disc/_BBS/DIRS.TXT", index);
  scratch.write("disc/CDROM.CFG", "DISC_TITLE=x\r\n");
  ASSERT_TRUE(shell("genisoimage -quiet -o " + quoted(scratch / "big.iso") + " " +
                    quoted(scratch / "disc")));
  const DiscRun run = quorvel_on((scratch / "big.iso").string(), rlim_t{12} << 20);
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.copies.size(), lists.size());
  for (std::size_t n = 0; n < lists.size(); ++n) {
    // Compared whole, not shown: a failure would print megabytes.
    EXPECT_TRUE(run.copies[n].second == lists[n]) << run.copies[n].first;
  }
}

// The most address space quorvel held on drive M: as `host` names it
// (VmPeak, in kB), and its result; 0 where it cannot be measured here.
std::pair<long, DiscRun> address_peak_on(const std::string& host) {
  const kit_test::BbsDisc bbs(host);
  fs::create_directories(bbs.scratch / "c/BBS/CD");
  const fs::path report = bbs.scratch / "peak.txt";
  DiscRun run;
  run.result =
      bbs.run("address_peak",
              {.args = {report.string(), kit_test::program_path("quorvel"), "m:", "c:\\bbs\\cd"}});
  run.control = bbs.control();
  const std::string peak = fs::exists(report) ? kit_test::read_file(report) : "";
  return {peak.empty() ? 0 : std::stol(peak), std::move(run)};
}

TEST(HandImageDrive, ListsHeldAheadReserveNoMoreThanTheirBudget) {
  // 2,000 lists of 102 bytes: each held list takes its own size, not a
  // buffer of the size a read is made in, and what an image run reserves
  // stays within the read-ahead's budget and headroom beside what the same
  // disc as a folder takes.
  if (kit_test::sanitized || kit_test::windows_build()) GTEST_SKIP() << "no plain address space";
  Scratch scratch;
  std::string index;
  for (int n = 0; n < 2000; ++n) {
    const std::string area = "S" + std::to_string(n / 500) + "\\A" + std::to_string(n);
    std::string list = "AREA" + std::to_string(n) + ".ZIP  ";
    list.resize(100, 'x');
    scratch.write("disc/S" + std::to_string(n / 500) + "/A" + std::to_string(n) + "/FILES.BBS",
                  list + "\r\n");
    index += "\\" + area + "  area " + std::to_string(n) + "\r\n";
  }
  scratch.write("disc/_BBS/DIRS.TXT", index);
  scratch.write("disc/CDROM.CFG", "DISC_TITLE=x\r\n");
  ASSERT_TRUE(shell("genisoimage -quiet -o " + quoted(scratch / "small-lists.iso") + " " +
                    quoted(scratch / "disc")));
  const auto [folder_peak, folder] = address_peak_on((scratch / "disc").string());
  const auto [image_peak, image] = address_peak_on((scratch / "small-lists.iso").string());
  ASSERT_EQ(folder.result.status, 0) << folder.result.err;
  ASSERT_EQ(image.result.status, 0) << image.result.err;
  EXPECT_EQ(image.control, folder.control);
  if (folder_peak == 0 || image_peak == 0) GTEST_SKIP() << "no ptrace here to read VmPeak";
  const long budgets_kb =
      static_cast<long>((dos::budget::read_ahead_bytes + dos::budget::read_ahead_headroom) >> 10);
  EXPECT_LE(image_peak, folder_peak + budgets_kb) << folder_peak;
  // The lists' own 200 KB and a window's opened lists, not the budget.
  EXPECT_LE(image_peak, folder_peak + 8 * 1024) << folder_peak;
}

// A disc of three areas, A, B and C, each with its FILES.BBS. B's list
// takes the 400 blocks from block 100 on; a disc that fails from block 300
// on fails half way through it.
struct ThreeAreas {
  static constexpr std::uint32_t blocks = 500, failing_from = 300;
  std::string a = "list of A\r\n", b, c = "list of C\r\n";
  kit_test::HandImage image{blocks};
  ThreeAreas() {
    for (int line = 0; b.size() < 400 * 2048; ++line) {
      b += "FILE" + std::to_string(100000 + line) + ".ZIP  a file of area B\r\n";
    }
    b.resize(400 * 2048);
    using Entry = kit_test::HandImage::Entry;
    image.three_area_root();
    const std::string index = "\\A  area a\r\n\\B  area b\r\n\\C  area c\r\n";
    image.directory(19, {Entry{"DIRS.TXT;1", 24, static_cast<std::uint32_t>(index.size())}});
    const std::uint32_t sizes[] = {static_cast<std::uint32_t>(a.size()),
                                   static_cast<std::uint32_t>(b.size()),
                                   static_cast<std::uint32_t>(c.size())};
    const std::uint32_t lists[] = {25, 100, 26};
    for (std::uint32_t area = 0; area < 3; ++area) {
      image.directory(20 + area, {Entry{"FILES.BBS;1", lists[area], sizes[area]}});
    }
    image.fill(23, "DISC_TITLE=\"Test Disc\"\r\nDISC_DATE=\"May 1994\"\r\n");
    image.fill(24, index);
    image.fill(25, a);
    image.fill(100, b);
    image.fill(26, c);
  }
};

// Attaches a loop device, read-only, to an image file for as long as it
// lives; empty where the host allows none (not root, no loop driver).
class LoopDevice {
 public:
  explicit LoopDevice(const fs::path& image) {
    if (::geteuid() != 0) return;
    FILE* out = ::popen(
        ("losetup --find --show --read-only " + quoted(image) + " 2>/dev/null").c_str(), "r");
    if (out == nullptr) return;
    char line[256] = {};
    if (std::fgets(line, sizeof line, out) != nullptr) path_ = line;
    if (::pclose(out) != 0) path_.clear();
    while (!path_.empty() && path_.back() == '\n') path_.pop_back();
  }
  ~LoopDevice() {
    if (!path_.empty()) shell("losetup --detach " + path_);
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(HandImageDrive, ReadFailingPartWayThroughAListFailsThatCopyAndTheRunGoesOn) {
  const ThreeAreas disc;
  const std::string failed = "can't copy M:\\B\\files.bbs: Input/output error";
  {
    // Through the drive in this process, the disc failing from a block on
    // as a scratched one does.
    Scratch scratch;
    dos::DriveTable table([](const char*) { return std::optional<std::string_view>(); },
                          [](std::string_view) {});
    table.mount('M', dos::open_iso9660_drive(
                         std::make_unique<kit_test::MemorySource>(
                             disc.image.bytes(), std::uint64_t{ThreeAreas::failing_from} * 2048),
                         std::nullopt)
                         .drive);
    table.mount('C', dos::host::open_folder_drive(scratch.path().string()).value);
    dos::Copier copier(dos::CopySettings{}, table);
    testing::internal::CaptureStderr();
    for (const char* area : {"A", "B", "C"}) {
      copier.copy(
          dos::copy_job(std::string("M:\\") + area + "\\files.bbs",
                        std::string("C:\\HC00") + static_cast<char>(area[0] - 'A' + '1') + ".BBS",
                        std::string("\\") + area));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), crlf(": " + failed + "\n"));
    EXPECT_EQ(scratch.files(), (std::vector<std::string>{"HC001.BBS", "HC003.BBS"}));
    EXPECT_EQ(scratch.read("HC001.BBS"), disc.a);
    EXPECT_EQ(scratch.read("HC003.BBS"), disc.c);
  }
  // A block device, as a CD drive is, whose sectors fail from one on: a
  // loop device reading past the end of the file it is attached to.
  if (kit_test::windows_build()) GTEST_SKIP() << "Windows reads no block device as a disc";
  Scratch scratch;
  write_bytes(scratch / "disc.iso", disc.image.bytes());
  const LoopDevice device(scratch / "disc.iso");
  if (device.path().empty()) GTEST_SKIP() << "no loop device here (it needs root)";
  fs::resize_file(scratch / "disc.iso", std::uint64_t{ThreeAreas::failing_from} * 2048);
  fs::create_directories(scratch / "c");
  fs::create_directories(scratch / "w");
  scratch.write("c/HC002.BBS", "earlier B\r\n");
  // An earlier run of this disc made it: a read error keeps it.
  scratch.write("w/HCDAREAS.CTL",
                kit_test::control_header() +
                    kit_test::control_block("HC002", "area b", "M:\\B", "C:\\HC002.BBS"));
  const Result r = kit_test::run(
      "quorvel", {.args = {"m:", "c:"},
                  .env = {"DOSDRIVE_M=" + device.path(), "DOSDRIVE_C=" + (scratch / "c").string()},
                  .cwd = scratch / "w"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf("[001] M:\\A >> area a\n[002] M:\\B >> area b\n[003] M:\\C >> area c\n"));
  EXPECT_EQ(kit_test::without_place_lines(r.err),
            crlf("executing ``copy \\A\\files.bbs C:\\HC001.BBS''\n"
                 "executing ``copy \\B\\files.bbs C:\\HC002.BBS''\n"
                 "quorvel: " +
                 failed +
                 "\n"
                 "executing ``copy \\C\\files.bbs C:\\HC003.BBS''\n"));
  EXPECT_EQ(scratch.read("c/HC001.BBS"), disc.a);
  EXPECT_EQ(scratch.read("c/HC002.BBS"), "earlier B\r\n");
  EXPECT_EQ(scratch.read("c/HC003.BBS"), disc.c);
  EXPECT_EQ(scratch.read("w/HCDAREAS.CTL"),
            kit_test::control_header() +
                kit_test::control_block("HC001", "area a", "M:\\A", "C:\\HC001.BBS") +
                kit_test::control_block("HC002", "area b", "M:\\B", "C:\\HC002.BBS") +
                kit_test::control_block("HC003", "area c", "M:\\C", "C:\\HC003.BBS"));
  EXPECT_EQ(scratch.files(), (std::vector<std::string>{"c/HC001.BBS", "c/HC002.BBS", "c/HC003.BBS",
                                                       "disc.iso", "w/HCDAREAS.CTL"}));
}

TEST(HandImageDrive, ABlockDeviceWhoseDiscIsChangedIsReadNoMore) {
  if (kit_test::portable_host) GTEST_SKIP() << kit_test::not_on_portable_host::disc_sequence;
  if (kit_test::windows_build()) GTEST_SKIP() << "Windows reads no block device as a disc";
  // A loop device attached read-only changes its disc as a CD drive does:
  // the kernel drops what it had read of the first and counts a new disc.
  const ThreeAreas disc;
  Scratch scratch;
  write_bytes(scratch / "first.iso", disc.image.bytes());
  write_bytes(scratch / "second.iso", std::string(disc.image.bytes().size(), 'x'));
  const LoopDevice device(scratch / "first.iso");
  if (device.path().empty()) GTEST_SKIP() << "no loop device here (it needs root)";
  dos::HostDrive opened = dos::open_host_drive(device.path());
  ASSERT_NE(opened.drive, nullptr) << opened.why;
  dos::Drive* drive = opened.drive.get();
  auto a = drive->open(kit_test::names("A/FILES.BBS"), dos::Reach::inside);
  auto b = drive->open(kit_test::names("B/FILES.BBS"), dos::Reach::inside);
  ASSERT_TRUE(a.ok() && b.ok());
  std::vector<char> buffer(disc.b.size());
  ASSERT_EQ(b.value->read(buffer.data(), 4096).value, 4096u);
  const int control = ::open(device.path().c_str(), O_RDONLY | O_CLOEXEC);
  std::uint64_t sequence = 0;
  if (::ioctl(control, BLKGETDISKSEQ, &sequence) != 0) {
    ::close(control);
    GTEST_SKIP() << "this kernel counts no discs (BLKGETDISKSEQ came with Linux 5.15)";
  }
  const int second = ::open((scratch / "second.iso").c_str(), O_RDONLY | O_CLOEXEC);
  const int changed = ::ioctl(control, LOOP_CHANGE_FD, second);
  ::close(second);
  ::close(control);
  if (changed != 0) GTEST_SKIP() << "this loop driver changes no disc: " << std::strerror(errno);
  // The rest of a file being read, a file opened before, a lookup and an
  // open: each is refused, none reads the second disc.
  for (dos::Input* file : {b.value.get(), a.value.get()}) {
    EXPECT_EQ(file->read(buffer.data(), buffer.size()).error, dos::disc_changed);
  }
  EXPECT_EQ(drive->exists(kit_test::names("C/FILES.BBS"), dos::Reach::inside).error,
            dos::disc_changed);
  EXPECT_EQ(drive->open(kit_test::names("C/FILES.BBS"), dos::Reach::inside).error,
            dos::disc_changed);
}

// A disc whose drive tells where its last session begins, as a CD drive
// does through the host's multisession query, which a loop device does
// not answer.
class SessionTold : public dos::ImageSource {
 public:
  SessionTold(std::unique_ptr<dos::ImageSource> disc, std::uint64_t session)
      : disc_(std::move(disc)), session_(session) {}
  std::uint64_t size() const override { return disc_->size(); }
  bool same_disc() override { return disc_->same_disc(); }
  bool same_image() override { return disc_->same_image(); }
  std::uint64_t last_session() const override { return session_; }

 protected:
  dos::Result<std::size_t> read_some_at(std::uint64_t offset,
                                        std::span<unsigned char> into) override {
    if (int error = disc_->read_at(offset, into)) return {0, error};
    return {into.size()};
  }

 private:
  std::unique_ptr<dos::ImageSource> disc_;
  std::uint64_t session_;
};

TEST(ImageSessions, TheLastSessionOfADiscWrittenTwiceIsShown) {
  if (kit_test::windows_build()) GTEST_SKIP() << "Windows reads no block device as a disc";
  // A second session made as each tool adds one (-C and -M), after the
  // first on the disc: its volume space size counts from its own start,
  // its extents from the disc's.
  Scratch scratch;
  scratch.write("one/ONE.TXT", "one\n");
  scratch.write("two/TWO.TXT", "two\n");
  std::vector<std::string> unchecked;
  for (const std::string tool : {"genisoimage -quiet", "xorriso -as mkisofs -quiet"}) {
    const fs::path first = scratch / "first.iso", second = scratch / "second.iso";
    ASSERT_TRUE(shell(tool + " -o " + quoted(first) + " " + quoted(scratch / "one"))) << tool;
    const std::uint64_t session = fs::file_size(first) / 2048;
    ASSERT_TRUE(shell(tool + " -C 0," + std::to_string(session) + " -M " + quoted(first) + " -o " +
                      quoted(second) + " " + quoted(scratch / "two")))
        << tool;
    write_bytes(scratch / "disc.iso", kit_test::read_file(first) + kit_test::read_file(second));
    const LoopDevice device(scratch / "disc.iso");
    if (device.path().empty()) unchecked.push_back(tool + ": no loop device, read from the file");
    dos::Result<std::unique_ptr<dos::ImageSource>> source = dos::host::open_image_source(
        device.path().empty() ? (scratch / "disc.iso").string() : device.path());
    ASSERT_TRUE(source.ok()) << tool;
    std::unique_ptr<dos::ImageSource> disc = std::move(source.value);
    if (disc->last_session() == 0) disc = std::make_unique<SessionTold>(std::move(disc), session);
    dos::HostDrive opened = dos::open_iso9660_drive(std::move(disc), std::nullopt);
    ASSERT_NE(opened.drive, nullptr) << tool << ": " << opened.why;
    EXPECT_EQ(opened.why, "") << tool;
    std::vector<std::string> names;
    EXPECT_EQ(opened.drive->list(kit_test::names(""), dos::Reach::inside,
                                 [&](std::string_view name) { names.emplace_back(name); }),
              0);
    EXPECT_EQ(names, (std::vector<std::string>{"ONE.TXT", "TWO.TXT"})) << tool;
    for (const char* name : {"ONE.TXT", "TWO.TXT"}) {
      auto file = opened.drive->open(kit_test::names(name), dos::Reach::inside);
      ASSERT_TRUE(file.ok()) << tool << ": " << name;
      std::vector<char> bytes(64);
      const dos::Result<std::size_t> got = file.value->read(bytes.data(), bytes.size());
      EXPECT_EQ(std::string(bytes.data(), got.value), name[1] == 'N' ? "one\n" : "two\n")
          << tool << ": " << name;
    }
  }
  if (!unchecked.empty()) GTEST_SKIP() << kit_test::rows_not_checked(unchecked);
}

TEST(HandImageDrive, ADiscChangedDuringALookupOrBeforeAnEmptyReadIsSeen) {
  // The second disc is the first with B's list empty: a disc changed while
  // \B is looked up would give its empty list as the first disc's.
  const ThreeAreas first;
  ThreeAreas second;
  second.image.directory(21, {kit_test::HandImage::Entry{"FILES.BBS;1", 100, 0}});
  auto drive_on = [](const ThreeAreas& disc, kit_test::MemorySource*& source) {
    auto bytes = std::make_unique<kit_test::MemorySource>(disc.image.bytes());
    source = bytes.get();
    return dos::open_iso9660_drive(std::move(bytes), std::nullopt).drive;
  };
  std::vector<char> buffer(4096);
  {
    kit_test::MemorySource* source = nullptr;
    const std::unique_ptr<dos::Drive> drive = drive_on(first, source);
    ASSERT_TRUE(drive->exists(kit_test::names("A/FILES.BBS"), dos::Reach::inside).value);
    // The first block the lookup reads is the second disc's.
    source->change_at = source->reads + 1;
    source->next = second.image.bytes();
    EXPECT_EQ(drive->open(kit_test::names("B/FILES.BBS"), dos::Reach::inside).error,
              dos::disc_changed);
    EXPECT_GE(source->reads, source->change_at) << "the disc was changed during the lookup";
  }
  {
    // A file of 0 bytes opened, then the disc changed: its read says so.
    kit_test::MemorySource* source = nullptr;
    const std::unique_ptr<dos::Drive> drive = drive_on(second, source);
    auto empty = drive->open(kit_test::names("B/FILES.BBS"), dos::Reach::inside);
    ASSERT_TRUE(empty.ok());
    source->changed = true;
    EXPECT_EQ(empty.value->read(buffer.data(), buffer.size()).error, dos::disc_changed);
  }
}

TEST(HandImageDrive, AnImageFileWrittenInPlaceIsReadNoMore) {
  // The second image is the first with other lists of A and C, written
  // over it in place, as dd conv=notrunc writes.
  const ThreeAreas first;
  ThreeAreas second;
  second.image.fill(25, "list of X\r\n");
  second.image.fill(26, "list of Y\r\n");
  Scratch scratch;
  const fs::path path = scratch / "disc.iso";
  write_bytes(path, first.image.bytes());
  // An old write time, so that the write in place shows a new one however
  // coarse the file system's clock.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24));
  dos::HostDrive opened = dos::open_host_drive(path.string());
  ASSERT_NE(opened.drive, nullptr) << opened.why;
  dos::Drive& drive = *opened.drive;
  std::vector<char> buffer(4096);
  auto a = drive.open(kit_test::names("A/FILES.BBS"), dos::Reach::inside);
  ASSERT_TRUE(a.ok());
  const dos::Result<std::size_t> got = a.value->read(buffer.data(), buffer.size());
  EXPECT_EQ(std::string(buffer.data(), got.value), first.a);
  auto c = drive.open(kit_test::names("C/FILES.BBS"), dos::Reach::inside);
  ASSERT_TRUE(c.ok());
  {
    std::fstream over(path, std::ios::in | std::ios::out | std::ios::binary);
    over.write(second.image.bytes().data(),
               static_cast<std::streamsize>(second.image.bytes().size()));
  }
  // The file being read, and every lookup after it, fail: nothing of the
  // second image is taken for the first.
  EXPECT_EQ(c.value->read(buffer.data(), buffer.size()).error, dos::disc_changed);
  EXPECT_EQ(drive.exists(kit_test::names("A/FILES.BBS"), dos::Reach::inside).error,
            dos::disc_changed);
  EXPECT_EQ(drive.open(kit_test::names("B/FILES.BBS"), dos::Reach::inside).error,
            dos::disc_changed);
}

// What a child process saw of a write in place on a file system whose
// clock ticks in whole seconds.
enum class WholeSecondRun { seen = 0, not_seen = 1, no_file_system = 2, clock_moved = 3 };

// In a mount namespace of its own, an ext4 of 128-byte inodes (whole
// seconds, no more) on a loop device holds the image; the image is written
// in place within one second of its first writing, its write time put back
// as it was, and its change time is then as it was too: only the kernel's
// word of the write tells the second image from the first.
WholeSecondRun rewrite_within_one_second(const Scratch& scratch) {
  const fs::path file_system = scratch / "whole-seconds.ext4", folder = scratch / "mounted";
  fs::create_directories(folder);
  if (!shell("truncate -s 8M " + quoted(file_system) + " && mkfs.ext4 -q -F -I 128 " +
             quoted(file_system))) {
    return WholeSecondRun::no_file_system;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !shell("mount -o loop " + quoted(file_system) + " " + quoted(folder))) {
      ::_exit(static_cast<int>(WholeSecondRun::no_file_system));
    }
    const ThreeAreas first;
    ThreeAreas second;
    second.image.fill(25, "list of X\r\n");
    second.image.fill(26, "list of Y\r\n");
    const fs::path path = folder / "disc.iso";
    for (int attempt = 0; attempt < 5; ++attempt) {
      write_bytes(path, first.image.bytes());
      struct stat written {};
      ::stat(path.c_str(), &written);
      dos::HostDrive opened = dos::open_host_drive(path.string());
      if (opened.drive == nullptr) ::_exit(static_cast<int>(WholeSecondRun::no_file_system));
      auto c = opened.drive->open(kit_test::names("C/FILES.BBS"), dos::Reach::inside);
      {
        std::fstream over(path, std::ios::in | std::ios::out | std::ios::binary);
        over.write(second.image.bytes().data(),
                   static_cast<std::streamsize>(second.image.bytes().size()));
      }
      const timespec times[2] = {written.st_atim, written.st_mtim};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
      struct stat now {};
      ::stat(path.c_str(), &now);
      // The second ticked between the writes: tried again.
      if (now.st_ctim.tv_sec != written.st_ctim.tv_sec ||
          now.st_ctim.tv_nsec != written.st_ctim.tv_nsec) {
        continue;
      }
      std::vector<char> buffer(4096);
      const bool seen =
          c.ok() && c.value->read(buffer.data(), buffer.size()).error == dos::disc_changed;
      ::_exit(static_cast<int>(seen ? WholeSecondRun::seen : WholeSecondRun::not_seen));
    }
    ::_exit(static_cast<int>(WholeSecondRun::clock_moved));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? static_cast<WholeSecondRun>(WEXITSTATUS(status))
                           : WholeSecondRun::no_file_system;
}

TEST(HandImageDrive, AnImageWrittenInPlaceIsSeenWhateverTheClock) {
  if (kit_test::portable_host) GTEST_SKIP() << kit_test::not_on_portable_host::write_watch;
  Scratch scratch;
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system of whole seconds needs root";
  const WholeSecondRun run = rewrite_within_one_second(scratch);
  if (run == WholeSecondRun::no_file_system) GTEST_SKIP() << "no ext4 on a loop device here";
  if (run == WholeSecondRun::clock_moved) GTEST_SKIP() << "each try crossed a second";
  EXPECT_EQ(run, WholeSecondRun::seen);
}

// No watch to be had (here, no descriptor left for one once the image is
// open): the drive line says how the image's changes are seen.
void open_files_for_the_image_alone() {
  const rlimit limit{4, 4};  // the standard streams and the image
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(HandImageDrive, AnImageThatCannotBeWatchedSaysSoInItsDriveLine) {
  if (kit_test::portable_host) GTEST_SKIP() << kit_test::not_on_portable_host::write_watch;
  if (kit_test::windows_build()) GTEST_SKIP() << "a limit of open files is this host's";
  // Their runtime needs descriptors of its own, and reports a false fault
  // without them.
  if (kit_test::sanitized) GTEST_SKIP() << "no descriptors to spare under the sanitizers";
  const ThreeAreas disc;
  Scratch scratch;
  write_bytes(scratch / "disc.iso", disc.image.bytes());
  fs::create_directories(scratch / "c");
  const Result r =
      kit_test::run("quorvel", {.args = {"m:", "c:\\"},
                                .env = {"DOSDRIVE_M=" + (scratch / "disc.iso").string(),
                                        "DOSDRIVE_C=" + (scratch / "c").string()},
                                .cwd = scratch.path(),
                                .prepare = open_files_for_the_image_alone});
  const std::string line = "quorvel: drive M: (" + (scratch / "disc.iso").string() +
                           ") sees the image's changes only by its size and times\n";
  EXPECT_EQ(r.err.substr(0, crlf(line).size()), crlf(line));
  // With the watch, no such line.
  const Result watched =
      kit_test::run("quorvel", {.args = {"m:", "c:\\"},
                                .env = {"COMSPEC=", "DOSDRIVE_M=" + (scratch / "disc.iso").string(),
                                        "DOSDRIVE_C=" + (scratch / "c").string()},
                                .cwd = scratch.path()});
  EXPECT_EQ(watched.status, 0);
  EXPECT_EQ(watched.err.find("sees the image's changes"), std::string::npos) << watched.err;
}

TEST(HandImageDrive, UnreadableLabelFailsTheRunOnEveryDriveKind) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::bind_mount;
  // A label that fails part way is cut short: it fails as one that cannot
  // be opened, before the control file is touched. On a folder, reading
  // /proc/self/mem bound over it fails at its first byte; on a block
  // device, its block lies past the end of the loop device's file.
  Scratch scratch;
  scratch.write("folder/CDROM.CFG", "DISC_TITLE=\"Test Disc\"\r\n");
  scratch.write("folder/_BBS/DIRS.TXT", "\\A  area a\r\n");
  ThreeAreas disc;
  disc.image.directory(kit_test::HandImage::root_block, {{"A", 20, 2048, 0x02},
                                                         {"B", 21, 2048, 0x02},
                                                         {"C", 22, 2048, 0x02},
                                                         {"CDROM.CFG;1", 450, 43},
                                                         {"_BBS", 19, 2048, 0x02}});
  disc.image.fill(450, "DISC_TITLE=\"Test Disc\"\r\nDISC_DATE=\"May 1994\"\r\n");
  write_bytes(scratch / "disc.iso", disc.image.bytes());
  const LoopDevice device(scratch / "disc.iso");
  fs::resize_file(scratch / "disc.iso", std::uint64_t{ThreeAreas::failing_from} * 2048);
  struct Case {
    const char* name;
    std::string program, drive, message;
  } cases[] = {
      {"quorvel, folder", "quorvel", "folder", "Unable to open file on CDROM M:\\cdrom.cfg\n"},
      {"strevik, folder", "strevik", "folder", "unable to open file on cdrom m:\\cdrom.cfg\n"},
      {"quorvel, block device", "quorvel", "device",
       "Unable to open file on CDROM M:\\cdrom.cfg\n"},
      {"strevik, block device", "strevik", "device",
       "unable to open file on cdrom m:\\cdrom.cfg\n"},
  };
  std::vector<std::string> unchecked;
  for (const auto& c : cases) {
    Launch how{.args = {"m:", c.program == "quorvel" ? "c:" : "#t"}, .cwd = scratch / "w"};
    fs::create_directories(scratch / "w");
    scratch.write("w/HCDAREAS.CTL", "earlier\r\n");
    how.env = {"COMSPEC=", "DOSDRIVE_C=" + (scratch / "c").string()};
    if (c.drive == "folder") {
      how.env.push_back("DOSDRIVE_M=" + (scratch / "folder").string());
      how.bind_mounts = {{"/proc/self/mem", (scratch / "folder/CDROM.CFG").string()}};
    } else if (device.path().empty()) {
      unchecked.push_back(std::string(c.name) + ": no loop device here (it needs root)");
      continue;
    } else {
      how.env.push_back("DOSDRIVE_M=" + device.path());
    }
    const Result r = kit_test::run(c.program, how);
    if (r.status == kit_test::no_namespace) {
      unchecked.push_back(std::string(c.name) + ": no mount namespace here");
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    // The program's own message, after the line that says where the label
    // lies and why it could not be read.
    EXPECT_EQ(kit_test::without_place_lines(r.err), crlf(c.message)) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(" is "), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(": Input/output error\r\n"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(scratch.read("w/HCDAREAS.CTL"), "earlier\r\n") << c.name;
  }
  if (!unchecked.empty()) GTEST_SKIP() << kit_test::rows_not_checked(unchecked);
}

}  // namespace

namespace {

// A file's identity and modification time, which a copy left alone keeps.
std::pair<ino_t, long long> identity_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL};
}

// Bytes that repeat no short pattern, so that a compare that lost its
// place would not pass.
std::string varied(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>('A' + (state >> 16) % 26);
  }
  return bytes;
}

}  // namespace

// Equal copies of any size are left alone, far past what a compare could
// hold: two 3 MB lists and a control file over 2 MB keep their inode and
// time on a re-run, from a folder and from an image; a list copy that
// differs only at its last byte is replaced by exactly its list.
TEST(EqualCopies, LargeOnesAreLeftAloneAndOneThatDiffersAtTheEndIsReplacedExactly) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::posix_files;
  Scratch made;
  const std::string first = varied(std::size_t{3} << 20, 1);
  const std::string second = varied(std::size_t{3} << 20, 2);
  made.write("disc/CDROM.CFG", "DISC_TITLE=\"Big Lists\"\r\nDISC_DATE=\"June 1995\"\r\n");
  made.write("disc/A/FILES.BBS", first);
  made.write("disc/B/FILES.BBS", second);
  // Areas enough for a control file over 2 MB; their lists are not there.
  std::string index = "\\A first\r\n\\B second\r\n";
  for (int i = 0; i < 17000; ++i) index += "\\N" + std::to_string(i) + " an area of no list\r\n";
  made.write("disc/_BBS/DIRS.TXT", index);
  ASSERT_TRUE(
      shell("genisoimage -quiet -o " + quoted(made / "big.iso") + " " + quoted(made / "disc")));
  for (const fs::path& host : {made / "disc", made / "big.iso"}) {
    const std::string how = host.filename().string();
    const kit_test::BbsDisc bbs(host.string());
    fs::create_directories(bbs.scratch / "c/CD");
    auto run = [&] { return bbs.run("quorvel", {.args = {"m:", "c:\\cd"}}); };
    ASSERT_EQ(run().status, 0) << how;
    const fs::path list_a = bbs.scratch / "c/CD/HC001.BBS";
    const fs::path list_b = bbs.scratch / "c/CD/HC002.BBS";
    const fs::path control = bbs.scratch / "work/HCDAREAS.CTL";
    ASSERT_GT(fs::file_size(control), std::uintmax_t{2} << 20) << how;
    const std::string control_text = bbs.control();
    const auto set_back = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const fs::path& file : {list_a, list_b, control}) fs::last_write_time(file, set_back);
    const auto a = identity_of(list_a), b = identity_of(list_b), c = identity_of(control);

    EXPECT_EQ(run().status, 0) << how;
    EXPECT_EQ(identity_of(list_a), a) << how;
    EXPECT_EQ(identity_of(list_b), b) << how;
    EXPECT_EQ(identity_of(control), c) << how;
    EXPECT_EQ(bbs.control(), control_text) << how;

    // The copy differs from its list at the last byte alone: all the
    // bytes before it agreed, and the new copy holds them and the last.
    std::string almost = second;
    almost.back() = '!';
    write_bytes(list_b, almost);
    EXPECT_EQ(run().status, 0) << how;
    EXPECT_EQ(kit_test::read_file(list_b), second) << how;
    EXPECT_NE(identity_of(list_b).first, b.first) << how;
    EXPECT_EQ(identity_of(list_a), a) << how;
    for (const auto& entry : fs::directory_iterator(bbs.scratch / "c/CD")) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << how;
    }
  }
}
