// Lists read ahead, as an operator runs quorvel: a window of lists on a
// disc image takes no descriptor of its own and a folder's lists are not
// held open, so that 16 descriptors finish a run of many areas; a list
// copy equal to its list is left alone on a re-run, a changed one
// replaced; the lines are the same on the folder and on its image; an
// index that fails part way ends the run after the areas before it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "hand_image.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using kit_test::crlf;
using kit_test::Scratch;

struct Ran {
  int status = -1;
  std::string out, err;
};

// quorvel on drive M: as `host` names it, the list copies to C:\CD, in
// `work`, with at most 16 descriptors open.
Ran quorvel_in_16_descriptors(const fs::path& work, const std::string& host) {
  const std::string quoted_work = "'" + work.string() + "'";
  const std::string command = "cd " + quoted_work + "/w && env -i PATH=\"$PATH\" DOSDRIVE_M='" +
                              host + "' DOSDRIVE_C=" + quoted_work +
                              "/c sh -c 'ulimit -n 16 && exec \"$0\" m: c:\\\\cd' '" +
                              kit_test::program_path("quorvel") + "' >../out 2>../err";
  Ran run;
  const int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = kit_test::read_file(work / "out");
  run.err = kit_test::read_file(work / "err");
  return run;
}

TEST(ReadAheadRun, SixteenDescriptorsFinishTheRunAndEqualCopiesAreLeftAlone) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::limits;
  constexpr int area_count = 100;
  Scratch scratch;
  std::string index, lines, executing;
  for (int n = 1; n <= area_count; ++n) {
    const std::string area = "AREA" + std::to_string(100 + n);
    scratch.write("disc/" + area + "/FILES.BBS", "list of " + area + "\r\n");
    index += "\\" + area + "  area " + std::to_string(n) + "\r\n";
    const std::string number = (n < 10 ? "00" : n < 100 ? "0" : "") + std::to_string(n);
    lines += "[" + number + "] M:\\" + area + " >> area " + std::to_string(n) + "\n";
    executing += "executing ``copy \\" + area + "\\files.bbs C:\\CD\\HC" + number + ".BBS''\n";
  }
  scratch.write("disc/_BBS/DIRS.TXT", index);
  scratch.write("disc/CDROM.CFG", "DISC_TITLE=\"Test Disc\"\r\nDISC_DATE=\"May 1994\"\r\n");
  ASSERT_EQ(std::system(("genisoimage -quiet -o '" + (scratch / "disc.iso").string() + "' '" +
                         (scratch / "disc").string() + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  auto identity = [](const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return std::make_pair(st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL);
  };
  for (const char* host : {"disc", "disc.iso"}) {
    const fs::path work = scratch / (std::string("run-") + host);
    fs::create_directories(work / "w");
    fs::create_directories(work / "c/CD");
    const std::string said =
        std::string_view(host) == "disc.iso"
            ? kit_test::image_drive_line("quorvel", 'M', (scratch / host).string())
            : "";
    Ran run = quorvel_in_16_descriptors(work, (scratch / host).string());
    EXPECT_EQ(run.status, 0) << host << ": " << run.err;
    EXPECT_EQ(run.out, crlf(lines)) << host;
    EXPECT_EQ(run.err, said + crlf(executing)) << host;
    // Again, one copy changed in its bytes and one in its size, every
    // copy set back a day: the equal ones stay as they are.
    std::ofstream(work / "c/CD/HC001.BBS", std::ios::binary | std::ios::trunc)
        << "list of AREA999\r\n";
    std::ofstream(work / "c/CD/HC002.BBS", std::ios::binary | std::ios::trunc) << "changed\r\n";
    const auto set_back = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& copy : fs::directory_iterator(work / "c/CD")) {
      fs::last_write_time(copy.path(), set_back);
    }
    const auto equal_before = identity(work / "c/CD/HC003.BBS");
    run = quorvel_in_16_descriptors(work, (scratch / host).string());
    EXPECT_EQ(run.status, 0) << host << ": " << run.err;
    EXPECT_EQ(run.err, said + crlf(executing)) << host;
    EXPECT_EQ(identity(work / "c/CD/HC003.BBS"), equal_before) << host;
    EXPECT_EQ(kit_test::read_file(work / "c/CD/HC001.BBS"), "list of AREA101\r\n") << host;
    EXPECT_EQ(kit_test::read_file(work / "c/CD/HC002.BBS"), "list of AREA102\r\n") << host;
    EXPECT_EQ(kit_test::read_file(work / "c/CD/HC100.BBS"), "list of AREA200\r\n") << host;
  }
}

// The output of a shell command line, "" where it fails.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
    if (::pclose(pipe) != 0) out.clear();
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(ReadAheadRun, AnIndexThatFailsPartWayEndsTheRunAfterTheAreasBeforeIt) {
  if (kit_test::windows_build()) GTEST_SKIP() << "Windows reads no block device as a disc";
  // The index takes blocks 30 to 64, its second read of 64 KB from block
  // 62 on; the disc fails from there, as a loop device past the end of
  // the file it was attached to does. A and B come in its first read.
  const std::string a = "list of A\r\n", b = "list of B\r\n";
  std::string index = "\\A  area a\r\n\\B  area b\r\n";
  index += std::string(70000 - index.size(), '\n') + "\\C  area c\r\n";
  kit_test::HandImage image(80);
  using Entry = kit_test::HandImage::Entry;
  image.three_area_root();
  image.directory(19, {Entry{"DIRS.TXT;1", 30, static_cast<std::uint32_t>(index.size())}});
  image.directory(20, {Entry{"FILES.BBS;1", 26, static_cast<std::uint32_t>(a.size())}});
  image.directory(21, {Entry{"FILES.BBS;1", 25, static_cast<std::uint32_t>(b.size())}});
  image.directory(22, {Entry{"FILES.BBS;1", 70, 11}});
  image.fill(23, "DISC_TITLE=\"Test Disc\"\r\nDISC_DATE=\"May 1994\"\r\n");
  image.fill(25, b);
  image.fill(26, a);
  image.fill(30, index);
  Scratch scratch;
  scratch.write("disc.iso", image.bytes());
  scratch.write("c/HC001.BBS", "earlier A\r\n");
  scratch.write("w/HCDAREAS.CTL", "earlier\r\n");
  if (::geteuid() != 0) GTEST_SKIP() << "no loop device here (it needs root)";
  const std::string device =
      output_of("losetup --find --show --read-only '" + (scratch / "disc.iso").string() + "'");
  if (device.empty()) GTEST_SKIP() << "no loop device here";
  fs::resize_file(scratch / "disc.iso", std::uint64_t{62} * 2048);
  const kit_test::Result r = kit_test::run(
      "quorvel", {.args = {"m:", "c:"},
                  .env = {"DOSDRIVE_M=" + device, "DOSDRIVE_C=" + (scratch / "c").string()},
                  .cwd = scratch / "w"});
  output_of("losetup --detach " + device);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, crlf("[001] M:\\A >> area a\n[002] M:\\B >> area b\n"
                        "Can't read index file M:\\_bbs\\dirs.txt\n"));
  EXPECT_EQ(kit_test::without_place_lines(r.err),
            crlf("executing ``copy \\A\\files.bbs C:\\HC001.BBS''\n"
                 "executing ``copy \\B\\files.bbs C:\\HC002.BBS''\n"));
  EXPECT_EQ(scratch.read("c/HC001.BBS"), a);
  EXPECT_EQ(scratch.read("c/HC002.BBS"), b);
  EXPECT_EQ(scratch.read("w/HCDAREAS.CTL"), "earlier\r\n");
}

}  // namespace
