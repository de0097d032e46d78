// Lists read ahead, as an operator runs quorvel: a window of lists on a
// disc image takes no descriptor of its own and a folder's lists are not
// held open, so that 16 descriptors finish a run of many areas; a list
// copy equal to its list is left alone on a re-run, a changed one
// replaced; the lines are the same on the folder and on its image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/run.h"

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
    Ran run = quorvel_in_16_descriptors(work, (scratch / host).string());
    EXPECT_EQ(run.status, 0) << host << ": " << run.err;
    EXPECT_EQ(run.out, crlf(lines)) << host;
    EXPECT_EQ(run.err, crlf(executing)) << host;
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
    EXPECT_EQ(run.err, crlf(executing)) << host;
    EXPECT_EQ(identity(work / "c/CD/HC003.BBS"), equal_before) << host;
    EXPECT_EQ(kit_test::read_file(work / "c/CD/HC001.BBS"), "list of AREA101\r\n") << host;
    EXPECT_EQ(kit_test::read_file(work / "c/CD/HC002.BBS"), "list of AREA102\r\n") << host;
    EXPECT_EQ(kit_test::read_file(work / "c/CD/HC100.BBS"), "list of AREA200\r\n") << host;
  }
}

}  // namespace
