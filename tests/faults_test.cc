// Faults: broken, huge and hostile inputs, full disks, failing standard
// output and runs killed part way, for all three programs. Each row names
// one fault; its outcome is a message and a status (or what the program
// does by design), and no file that existed before the run is damaged.
//
// Rows covered elsewhere: the control file's disk full part way, FILES.BBS
// a directory, the list directory missing, a read error in the index and
// HCDAREAS.CTL a directory in quorvel_test.cc; 100,000-character lines on
// tolmasc's standard input in tolmasc_test.cc; links, pipes, devices and
// sockets on the disc, a non-blocking standard output, unreadable folders
// and the interpreter's signals in links_test.cc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bbs_disc.h"
#include "control_text.h"
#include "fake_interpreter.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using kit_test::control_block;
using kit_test::control_header;
using kit_test::crlf;
using kit_test::Launch;
using kit_test::Result;

const std::string earlier_control = "% earlier areas\r\nArea OLD\r\nEnd Area\r\n\r\n";

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++found;
  }
  return found;
}

// Bytes of every value but Ctrl-Z, which would end the file at once.
std::string garbage(std::size_t size) {
  std::minstd_rand random(6);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random() % 256);
    if (c == 0x1A) c = 0x1B;
  }
  return bytes;
}

// The disc and the BBS, with the control file of an earlier run.
struct Disc : kit_test::BbsDisc {
  Disc() { scratch.write("work/HCDAREAS.CTL", earlier_control); }

  // Files left by a run that never reached its end.
  std::vector<std::string> temporary_files() const {
    std::vector<std::string> found;
    for (const auto& file : scratch.files()) {
      if (file.ends_with(".tmp")) found.push_back(file);
    }
    return found;
  }
};

TEST(Faults, ListCopyTargetFullPartWay) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::limits;
  Disc disc;
  disc.index("\\A a\r\n\\B b\r\n\\C c\r\n");
  const std::string big = garbage(20000);
  disc.scratch.write("disc/A/FILES.BBS", big);
  disc.scratch.write("disc/B/FILES.BBS", "small list\r\n");
  disc.scratch.write("disc/C/FILES.BBS", big);
  disc.scratch.write("c/HC001.BBS", "earlier A\r\n");
  // An earlier run of this disc made it, so a copy not made keeps it.
  disc.scratch.write("work/HCDAREAS.CTL",
                     control_header() + control_block("HC001", "a", "M:\\A", "C:\\HC001.BBS"));
  // Room for the control file and the small list, not for a whole big one.
  auto r = disc.run("quorvel", {.args = {"m:", "c:"}, .file_size_limit = 8192});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find(crlf("quorvel: can't write C:\\HC001.BBS: File too large\n")),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(crlf("quorvel: can't write C:\\HC003.BBS: File too large\n")),
            std::string::npos)
      << r.err;
  EXPECT_EQ(disc.scratch.read("c/HC001.BBS"), "earlier A\r\n");
  EXPECT_EQ(disc.scratch.read("c/HC002.BBS"), "small list\r\n");
  EXPECT_FALSE(disc.scratch.exists("c/HC003.BBS"));
  EXPECT_EQ(disc.control(), control_header() +
                                control_block("HC001", "a", "M:\\A", "C:\\HC001.BBS") +
                                control_block("HC002", "b", "M:\\B", "C:\\HC002.BBS") +
                                control_block("HC003", "c", "M:\\C", "C:\\HC003.BBS"));
  EXPECT_EQ(disc.temporary_files(), std::vector<std::string>{});
}

TEST(Faults, UnreadableFileList) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& list);
    std::string error;
  } cases[] = {
      // Reading /proc/self/mem fails with EIO at its first byte: it is bound
      // over the list below.
      {"read error", [](const fs::path& list) { std::ofstream(list) << "list"; },
       "Input/output error"},
      {"no read permission",
       [](const fs::path& list) {
         std::ofstream(list) << "list";
         fs::permissions(list, fs::perms::none);
       },
       "Permission denied"},
  };
  std::vector<std::string> unchecked;
  for (const auto& c : cases) {
    const bool read_error = c.error == "Input/output error";
    if (kit_test::windows_build()) {
      unchecked.push_back(std::string(c.name) + ": " +
                          (read_error ? kit_test::not_on_windows::bind_mount
                                      : kit_test::not_on_windows::posix_files));
      continue;
    }
    Disc disc;
    disc.index("\\A a\r\n");
    fs::create_directories(disc.scratch / "disc/A");
    c.make(disc.scratch / "disc/A/FILES.BBS");
    disc.scratch.write("c/HC001.BBS", "earlier A\r\n");
    // An earlier run of this disc made it, so a copy not made keeps it.
    disc.scratch.write("work/HCDAREAS.CTL",
                       control_header() + control_block("HC001", "a", "M:\\A", "C:\\HC001.BBS"));
    Launch how{.args = {"m:", "c:"}};
    if (read_error) {
      how.bind_mounts = {{"/proc/self/mem", (disc.scratch / "disc/A/FILES.BBS").string()}};
    } else {
      // Modes do not stop root: a test run as root starts quorvel as nobody,
      // to whom the scratch tree is given.
      disc.scratch.hand_to_unprivileged();
      how.unprivileged = true;
    }
    auto r = disc.run("quorvel", how);
    if (r.status == kit_test::no_namespace) {
      unchecked.push_back(std::string(c.name) + ": no mount namespace here");
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, crlf("executing ``copy \\A\\files.bbs C:\\HC001.BBS''\n"
                          "quorvel: M:\\A\\files.bbs is " +
                          kit_test::program_view((disc.scratch / "disc/A/FILES.BBS").string()) +
                          ": " + c.error + "\nquorvel: can't copy M:\\A\\files.bbs: " + c.error +
                          "\nquorvel: 1 of 1 list copies not made\n"))
        << c.name;
    EXPECT_EQ(disc.scratch.read("c/HC001.BBS"), "earlier A\r\n") << c.name;
    EXPECT_EQ(disc.control(),
              control_header() + control_block("HC001", "a", "M:\\A", "C:\\HC001.BBS"))
        << c.name;
    EXPECT_EQ(disc.temporary_files(), std::vector<std::string>{}) << c.name;
  }
  if (!unchecked.empty()) GTEST_SKIP() << kit_test::rows_not_checked(unchecked);
}

TEST(Faults, LabelOrIndexThatIsADirectory) {
  struct Case {
    const char* name;
    std::string program, directory, out, err;
  } cases[] = {
      {"quorvel, cdrom.cfg", "quorvel", "disc/CDROM.CFG", "",
       "quorvel: M:\\cdrom.cfg is @: Is a directory\nUnable to open file on CDROM M:\\cdrom.cfg\n"},
      {"strevik, cdrom.cfg", "strevik", "disc/CDROM.CFG", "",
       "strevik: m:\\cdrom.cfg is @: Is a directory\nunable to open file on cdrom m:\\cdrom.cfg\n"},
      {"quorvel, dirs.txt", "quorvel", "disc/_BBS/DIRS.TXT",
       "Can't open index file M:\\_bbs\\dirs.txt\n",
       "quorvel: M:\\_bbs\\dirs.txt is @: Is a directory\n"},
  };
  for (const auto& c : cases) {
    Disc disc;
    disc.index("\\A a\r\n");
    fs::remove(disc.scratch / c.directory);
    fs::create_directories(disc.scratch / c.directory);
    auto r = disc.run(c.program, {.args = {"m:", c.program == "quorvel" ? "c:" : "#a"}});
    // "@" stands for where the file lies on the host.
    std::string err = c.err;
    // Windows finds the name as typed, in any case, and shows it so.
    std::string shown = c.directory;
    if (kit_test::windows_build()) {
      shown = c.program == "quorvel" && c.out.empty() ? "disc/cdrom.cfg"
              : c.program == "strevik"                ? "disc/cdrom.cfg"
                                                      : "disc/_bbs/dirs.txt";
    }
    err.replace(err.find('@'), 1, kit_test::program_view((disc.scratch / shown).string()));
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, crlf(c.out)) << c.name;
    EXPECT_EQ(r.err, crlf(err)) << c.name;
    EXPECT_EQ(disc.control(), earlier_control) << c.name;
    EXPECT_EQ(disc.temporary_files(), std::vector<std::string>{}) << c.name;
  }
}

TEST(Faults, LabelWithNulBytesOrGarbage) {
  // A NUL ends the text of a line, as it ends a C string.
  {
    Disc disc;
    disc.label(std::string(
        "DISC_TITLE=\"Te\0st\"\r\n\0DISC_DATE=\"x\"\r\nDISC_DATE=\"May\0 1994\"\r\n", 60));
    disc.index("\\A a\r\n");
    auto r = disc.run("strevik", {.args = {"m:", "#a|#d"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Te|May");
    r = disc.run("quorvel", {.args = {"m:", "c:"}, .env = {"COMSPEC="}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(disc.control(),
              control_header("Te", "May") + control_block("HC001", "a", "M:\\A", "C:\\HC001.BBS"));
  }
  // Garbage is no error: both programs read the same title and date out of
  // it, whatever they are.
  Disc disc;
  disc.label(garbage(70000));
  disc.index("\\A a\r\n");
  auto title = disc.run("strevik", {.args = {"m:", "#a"}});
  auto date = disc.run("strevik", {.args = {"m:", "#d"}});
  EXPECT_EQ(title.status, 0);
  EXPECT_EQ(date.status, 0);
  auto r = disc.run("quorvel", {.args = {"m:", "c:"}, .env = {"COMSPEC="}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(disc.control(), crlf("% Areas file of Vandrosk.\n% ") + title.out + " CDROM, " +
                                date.out + crlf(".\n% Created by Quorvel\n\n") +
                                control_block("HC001", "a", "M:\\A", "C:\\HC001.BBS"));
}

TEST(Faults, IndexWithNulBytesOrGarbage) {
  {
    Disc disc;
    disc.index(std::string("\\A a\0hidden\r\n\0\\B b\r\n\\C\0 c\r\n", 27));
    auto r = disc.run("quorvel", {.args = {"m:", "c:"}, .env = {"COMSPEC="}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, crlf("[001] M:\\A >> a\n[002] M:\\C >> \n"));
    EXPECT_EQ(disc.control(), control_header() +
                                  control_block("HC001", "a", "M:\\A", "C:\\HC001.BBS") +
                                  control_block("HC002", "", "M:\\C", "C:\\HC002.BBS"));
  }
  // Garbage makes areas of whatever it holds, copies nothing it does not
  // name, and creates no file anywhere but the control file.
  Disc disc;
  disc.index(garbage(70000));
  auto r = disc.run("quorvel", {.args = {"m:", "c:"}});
  EXPECT_EQ(r.status, 0);
  // Reading drops every CR, so no field holds a line end of its own.
  const std::size_t areas = count(r.out, "\r\n");
  EXPECT_GT(areas, 100u);
  EXPECT_EQ(count(disc.control(), "\r\nArea HC"), areas);
  EXPECT_EQ(count(disc.control(), "\r\nEnd Area\r\n"), areas);
  EXPECT_EQ(disc.control().substr(0, control_header().size()), control_header());
  EXPECT_EQ(disc.scratch.files(), (std::vector<std::string>{"disc/CDROM.CFG", "disc/_BBS/DIRS.TXT",
                                                            "work/HCDAREAS.CTL"}));
}

TEST(Faults, LinesOf100000Characters) {
  const std::string x(100000, 'x');
  Disc disc;
  // The label is read in pieces of 77 characters: the title keeps what the
  // first piece holds after its quote.
  disc.label("DISC_TITLE=\"" + x + "\"\r\nDISC_DATE=\"May 1994\"\r\n");
  // The index is read in pieces of 511 characters, each an area.
  const std::string long_line = "\\LONG " + x;
  disc.index(long_line + "\r\n\\B b\r\n");
  // 100,007 characters with the line end: 195 pieces of 511 and one more.
  const std::size_t pieces = 196;
  auto r = disc.run("quorvel", {.args = {"m:", "c:"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(count(r.out, "\r\n"), pieces + 1);
  EXPECT_EQ(r.out.rfind(crlf("[001] M:\\LONG >> " + std::string(79, 'x') +
                             "\n[002] M:" + std::string(79, 'x') + " >> \n"),
                        0),
            0u);
  EXPECT_TRUE(r.out.ends_with(crlf("[" + std::to_string(pieces + 1) + "] M:\\B >> b\n"))) << r.out;
  const std::string control = disc.control();
  EXPECT_EQ(control.substr(0, control_header(std::string(65, 'x')).size()),
            control_header(std::string(65, 'x')));
  EXPECT_EQ(count(control, "\r\nArea HC"), pieces + 1);
  r = disc.run("strevik", {.args = {"m:", "#a|#d"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(65, 'x') + "|May 1994");

  // strevik's format, 100,000 characters long.
  std::string backslashes, titles, title_50000;
  for (int i = 0; i < 50000; ++i) {
    backslashes += "\\\\";
    titles += "#a";
    title_50000 += "Test Disc";
  }
  struct Case {
    const char* name;
    std::string format, out;
    int status;
  } cases[] = {
      {"plain text", std::string(100000, 'p'), std::string(100000, 'p'), 0},
      {"escaped backslashes", backslashes, std::string(50000, '\\'), 0},
      {"the title 50,000 times", titles, title_50000, 0},
      {"a long length list", "#*=+3" + std::string(99994, '#') + "]", "===", 0},
      {"an error at the end", std::string(99999, 'y') + "#",
       std::string(99999, 'y') + crlf("parse error in list file format at ``''\n"), 1},
  };
  disc.label("DISC_TITLE=\"Test Disc\"\r\n");
  for (const auto& c : cases) {
    if (!kit_test::windows_can_pass({"m:", c.format})) continue;
    r = disc.run("strevik", {.args = {"m:", c.format}});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err.rfind("strevik v. 1.0", 0), c.status == 0 ? std::string::npos : 0u) << c.name;
  }
}

// The last `size` bytes of a file.
std::string tail(const fs::path& path, std::size_t size) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const auto length = static_cast<std::size_t>(file.tellg());
  file.seekg(static_cast<std::streamoff>(length - std::min(size, length)));
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The peak of a run over a million lines against one over a thousand:
// anything kept per line, from a few bytes up, shows. Under AddressSanitizer
// freed memory waits in quarantine, so the peak says nothing there.
void expect_flat(const Result& thousand, const Result& million_lines) {
  if (kit_test::sanitized) return;
  EXPECT_LE(million_lines.peak_rss_kb, thousand.peak_rss_kb + 4096)
      << "a thousand lines: " << thousand.peak_rss_kb << " kB";
}

TEST(Faults, QuorvelOverAMillionLineIndexKeepsMemoryFlat) {
  Disc disc;
  auto index = [&](int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "\\D" + std::to_string(i) + " x\r\n";
    disc.index(text);
  };
  Launch dry_run{.args = {"m:", "c:"}, .env = {"COMSPEC="}, .stdout_path = "/dev/null"};
  index(1000);
  auto thousand = disc.run("quorvel", dry_run);
  EXPECT_EQ(thousand.status, 0);
  // A tenth of the lines keeps the run short under the sanitizers.
  const int lines = kit_test::sanitized ? 100000 : 1000000;
  index(lines);
  auto r = disc.run("quorvel", dry_run);
  EXPECT_EQ(r.status, 0);
  const std::string last = std::to_string(lines);
  EXPECT_TRUE(
      tail(disc.scratch / "work/HCDAREAS.CTL", 200)
          .ends_with(control_block("HC" + last, "x", "M:\\D" + last, "C:\\HC" + last + ".BBS")));
  expect_flat(thousand, r);
}

TEST(Faults, TolmascOverAMillionLinesKeepsMemoryFlat) {
  auto input = [](int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "\\OTHER\\" + std::to_string(i) + " no\n";
    return text + "\\OS2\\UTIL found\n";
  };
  Launch record{.args = {"C:\\HC001.BBS", "m:", "\\OS2\\UTIL"}, .input = input(1000)};
  auto thousand = kit_test::run("tolmasc", record);
  EXPECT_EQ(thousand.status, 0);
  record.input = input(1000000);
  auto r = kit_test::run("tolmasc", record);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, thousand.out);
  expect_flat(thousand, r);
}

// An index of `areas` areas, \DIR1 to \DIRn, and the control file that a
// complete run over it writes.
std::string areas_index(int areas, std::string& control) {
  std::string index;
  control = control_header();
  for (int i = 1; i <= areas; ++i) {
    const std::string n = std::to_string(i);
    index += "\\DIR" + n + " area " + n + "\r\n";
    char name[16];
    std::snprintf(name, sizeof name, "HC%03d", i);
    control += control_block(name, "area " + n, "M:\\DIR" + n, std::string("C:\\") + name + ".BBS");
  }
  return index;
}

// The disc of areas_index(): its index and each area's list, "list of
// area <n>".
void lay_out_areas(const Disc& disc, int areas, std::string& control) {
  disc.index(areas_index(areas, control));
  for (int i = 1; i <= areas; ++i) {
    disc.scratch.write("disc/DIR" + std::to_string(i) + "/FILES.BBS",
                       "list of area " + std::to_string(i) + "\r\n");
  }
}

std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The quorvel whose unnamed file in `directory` (an O_TMPFILE, shown in
// /proc as "<directory>/#<inode> (deleted)") holds at least `size` bytes;
// 0 for none.
pid_t writer_of_unnamed_file(const fs::path& directory, std::size_t size) {
  const std::string unnamed = (directory / "#").string();
  for (const auto& process : fs::directory_iterator("/proc")) {
    std::error_code ignored;
    if (kit_test::read_file(process.path() / "comm") != "quorvel\n") continue;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", ignored)) {
      const std::string target = fs::read_symlink(fd.path(), ignored).string();
      struct stat st {};
      if (target.rfind(unnamed, 0) == 0 && target.ends_with(" (deleted)") &&
          ::stat(fd.path().c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) >= size) {
        return static_cast<pid_t>(std::stoi(process.path().filename().string()));
      }
    }
  }
  return 0;
}

TEST(Faults, KilledRunLeavesTheEarlierControlFile) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::interpreter;
  Disc disc;
  std::string complete;
  disc.index(areas_index(50, complete));
  for (int i = 1; i <= 50; ++i)
    disc.scratch.write("disc/DIR" + std::to_string(i) + "/FILES.BBS", "");
  disc.scratch.write("earlier.ctl", earlier_control);
  // The interpreter looks at HCDAREAS.CTL each time quorvel waits for a
  // copy, and at the 30th copy kills quorvel.
  const std::string interpreter =
      kit_test::fake_interpreter::watching_the_control_file_then_killing(disc.scratch);
  auto r = disc.run("quorvel", {.args = {"m:", "c:"},
                                .env = {"COMSPEC=" + interpreter,
                                        "EARLIER=" + (disc.scratch / "earlier.ctl").string(),
                                        "LOG=" + (disc.scratch / "log").string()}});
  EXPECT_EQ(r.status, 128 + SIGKILL);
  std::string whole;
  for (int i = 0; i < 30; ++i) whole += "whole\n";
  EXPECT_EQ(disc.scratch.read("log"), whole);
  EXPECT_EQ(disc.control(), earlier_control);
  // What the run had written had no name: nothing of it is left, even by
  // a kill that no handler sees. The portable host has no unnamed file:
  // there it had its hidden name, which the next run removes.
  const std::vector<std::string> only_control{"HCDAREAS.CTL"};
  if (kit_test::portable_host) {
    const std::vector<std::string> left = disc.temporary_files();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.front().starts_with("work/.HCDAREAS.CTL.")) << left.front();
  } else {
    EXPECT_EQ(names_in(disc.scratch / "work"), only_control);
    EXPECT_EQ(disc.temporary_files(), std::vector<std::string>{});
  }

  r = disc.run("quorvel", {.args = {"m:", "c:"}, .env = {"COMSPEC="}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(disc.control(), complete);
  EXPECT_EQ(names_in(disc.scratch / "work"), only_control);
}

// The quorvel running in `work`, 0 while there is none.
pid_t quorvel_in(const fs::path& work) {
  for (const auto& process : fs::directory_iterator("/proc")) {
    std::error_code ignored;
    const std::string comm = kit_test::read_file(process.path() / "comm");
    if ((comm == "quorvel\n" || comm == "quorvel.exe\n") &&
        fs::read_symlink(process.path() / "cwd", ignored) == work) {
      return static_cast<pid_t>(std::stoi(process.path().filename().string()));
    }
  }
  return 0;
}

// The number in "interrupted after <n> areas", -1 where the line is not
// the last of `err` as the handler writes it.
long areas_said(const std::string& err) {
  const std::string before = "quorvel: interrupted after ";
  const std::string after = crlf(" areas: HCDAREAS.CTL left as it was\n");
  const std::size_t at = err.rfind(before);
  if (at == std::string::npos || !err.ends_with(after)) return -1;
  const std::string number =
      err.substr(at + before.size(), err.size() - after.size() - at - before.size());
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(number);
}

// Each signal that interrupts a run, on either copy route, part way through
// a big disc: the earlier control file whole, each list copy either as it
// was (none, here) or whole, no file of the run's left anywhere in the
// scratch tree, the interpreter it waited for gone with the file it was
// writing, one line saying how far the run came, and the signal's status.
TEST(Faults, InterruptedRunLeavesNothing) {
  // The Windows build has a Ctrl-C of its console, which Wine makes of a
  // SIGINT; it ends as Windows ends a program so interrupted, with
  // STATUS_CONTROL_C_EXIT, of which a POSIX parent sees the low byte.
  const bool windows = kit_test::windows_build();
  constexpr int areas = 2000;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool interpreter : {false, true}) {
      if (windows && (signal != SIGINT || interpreter)) continue;
      const std::string how =
          std::string(strsignal(signal)) + (interpreter ? ", interpreter" : ", built-in copy");
      Disc disc;
      std::string complete;
      lay_out_areas(disc, areas, complete);
      // An earlier copy of every odd area, for the built-in copy to replace.
      auto earlier_copy = [](int i) { return "earlier copy of " + std::to_string(i) + "\r\n"; };
      char name[16];
      for (int i = 1; !interpreter && i <= areas; i += 2) {
        std::snprintf(name, sizeof name, "c/HC%03d.BBS", i);
        disc.scratch.write(name, earlier_copy(i));
      }
      std::vector<std::string> env;
      std::atomic<bool> done{false};
      std::thread killer;
      if (interpreter) {
        // The interpreter makes no copy, but at the 30th it notes its own
        // process, makes the name beside the target it was handed, signals
        // quorvel and waits to be stopped.
        env = {
            "COMSPEC=" + kit_test::fake_interpreter::signalling_at_the_30th(disc.scratch, signal),
            "COUNT=" + (disc.scratch / "count").string(),
            "CHILD=" + (disc.scratch / "child").string(), "LISTS=" + (disc.scratch / "c").string()};
      } else {
        // The signal once the 202nd list copy is in place: area 200 is
        // counted by then, as an area is counted before the next copy
        // starts (the 200th copy's own name comes before its count, and
        // the odd areas' names are there from the start).
        killer = std::thread([&, signal] {
          using namespace std::chrono_literals;
          const auto deadline = std::chrono::steady_clock::now() + 20s;
          while (!done && std::chrono::steady_clock::now() < deadline) {
            // The program found by its folder; looked for again until it
            // is (under Wine, Wine's own processes come first).
            if (disc.scratch.exists("c/HC202.BBS")) {
              if (pid_t pid = quorvel_in(disc.scratch / "work")) {
                ::kill(pid, signal);
                return;
              }
            }
            std::this_thread::sleep_for(100us);
          }
        });
      }
      auto r = disc.run("quorvel", {.args = {"m:", "c:"}, .env = env});
      done = true;
      if (killer.joinable()) killer.join();
      EXPECT_EQ(r.status, windows ? 0x3A : 128 + signal) << how;
      const long said = areas_said(r.err);
      EXPECT_GE(said, interpreter ? 0 : 200) << how << "\n" << r.err.substr(r.err.size() - 200);
      EXPECT_LT(said, areas) << how;
      EXPECT_EQ(disc.control(), earlier_control) << how;
      // Nothing but list copies in the list directory, each whole.
      for (const auto& name : names_in(disc.scratch / "c")) {
        ASSERT_TRUE(name.size() >= 9 && name.starts_with("HC") && name.ends_with(".BBS") &&
                    name.find_first_not_of("0123456789", 2) == name.size() - 4)
            << how << ": " << name;
        if (!interpreter) {
          // Done: the new copy; not yet: the earlier one; the one at the
          // interruption: either.
          const int i = std::stoi(name.substr(2, name.size() - 6));
          const std::string now = disc.scratch.read("c/" + name);
          const std::string made = "list of area " + std::to_string(i) + "\r\n";
          if (i <= said) {
            EXPECT_EQ(now, made) << how << ": " << name;
          } else if (i > said + 1) {
            EXPECT_EQ(now, earlier_copy(i)) << how << ": " << name;
          } else {
            EXPECT_TRUE(now == made || now == earlier_copy(i)) << how << ": " << name;
          }
        }
      }
      EXPECT_EQ(names_in(disc.scratch / "work"), std::vector<std::string>{"HCDAREAS.CTL"}) << how;
      EXPECT_EQ(disc.temporary_files(), std::vector<std::string>{}) << how;
      if (interpreter) {
        // The interpreter did not outlive the run.
        const pid_t child = std::stoi(disc.scratch.read("child"));
        EXPECT_NE(::kill(child, 0), 0) << how;
      }
    }
  }
}

// Files a killed run left under hidden names: the next run removes those
// beside the files it replaces where no live run holds them, and keeps
// one whose process lives, one whose lock is held (a run in another
// process namespace, where numbers are its own), anything that is not a
// regular file, and those beside files it does not write.
TEST(Faults, NextRunRemovesAbandonedHiddenFiles) {
  // Windows's process numbers are multiples of 4: an odd one is no live
  // process there. A live one, a lock and a link are this host's alone.
  const bool windows = kit_test::windows_build();
  Disc disc;
  disc.index("\\A a\r\n\\B b\r\n");
  disc.scratch.write("disc/A/FILES.BBS", "new A\r\n");
  disc.scratch.write("disc/B/FILES.BBS", "new B\r\n");
  disc.scratch.write("c/HC001.BBS", "earlier A\r\n");
  pid_t gone = 4000001, alive = 0;
  if (!windows) {
    // A process number that is no live process: a child that has ended.
    gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(kit_test::wait_for(gone), 0);
    // A live process, holding nothing.
    alive = ::fork();
    if (alive == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  const std::string dead = std::to_string(gone), live = std::to_string(alive);
  const std::vector<std::string> removed = {"work/.HCDAREAS.CTL." + dead + ".0.tmp",
                                            "c/.HC001.BBS." + dead + ".3.tmp",
                                            "c/.HC002.BBS." + dead + ".17.tmp"};
  std::vector<std::string> kept = {
      "c/.HC009.BBS." + dead + ".0.tmp",  // beside no file this run writes
      "c/.HC001.BBS." + dead + ".tmp", "c/.HC001.BBS.x" + dead + ".0.tmp",
      "c/HC001.BBS." + dead + ".0.tmp"};
  if (!windows) {
    kept.push_back("c/.HC001.BBS." + dead + ".4.tmp");  // locked below
    kept.push_back("work/.HCDAREAS.CTL." + live + ".0.tmp");
    kept.push_back("c/.HC001.BBS." + live + ".1.tmp");
  }
  for (const auto& name : removed) disc.scratch.write(name, "left by a killed run");
  for (const auto& name : kept) disc.scratch.write(name, "someone's");
  int held = -1;
  if (!windows) {
    held = ::open((disc.scratch / ("c/.HC001.BBS." + dead + ".4.tmp")).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The lock a run takes on this host: flock on Linux, fcntl's on the
    // portable host, which a lock of the other kind does not stop.
    if (kit_test::portable_host) {
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      ASSERT_EQ(::fcntl(held, F_SETLK, &whole), 0);
    } else {
      ASSERT_EQ(::flock(held, LOCK_EX), 0);
    }
    // A link under such a name is never followed nor removed.
    fs::create_symlink(disc.scratch / "elsewhere",
                       disc.scratch / ("c/.HC002.BBS." + dead + ".0.tmp"));
    disc.scratch.write("elsewhere", "the operator's");
  }

  auto r = disc.run("quorvel", {.args = {"m:", "c:"}});
  if (!windows) {
    ::close(held);
    ::kill(alive, SIGKILL);
    kit_test::wait_for(alive);
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(disc.scratch.read("c/HC001.BBS"), "new A\r\n");
  EXPECT_EQ(disc.scratch.read("c/HC002.BBS"), "new B\r\n");
  for (const auto& name : removed) EXPECT_FALSE(disc.scratch.exists(name)) << name;
  for (const auto& name : kept) EXPECT_EQ(disc.scratch.read(name), "someone's") << name;
  if (!windows) {
    EXPECT_TRUE(fs::is_symlink(disc.scratch / ("c/.HC002.BBS." + dead + ".0.tmp")));
    EXPECT_EQ(disc.scratch.read("elsewhere"), "the operator's");
  }
}

// The list directory is held from its check to the last copy: renamed
// mid-run, with a link into the disc put at its path, every copy still
// lands in it and none on the disc; removed mid-run, the copies after it
// fail, each with its line, and nothing is made anywhere else.
TEST(Faults, ListDirectoryHeldFromTheCheckToTheLastCopy) {
  if (kit_test::windows_build()) GTEST_SKIP() << "Windows holds no directory by descriptor";
  constexpr int areas = 3000;
  for (bool removed : {false, true}) {
    const std::string how = removed ? "removed" : "renamed, a link in its place";
    Disc disc;
    std::string complete;
    lay_out_areas(disc, areas, complete);
    fs::create_directories(disc.scratch / "c/CD");
    std::atomic<bool> done{false};
    std::atomic<bool> acted{false};
    std::thread mover([&] {
      using namespace std::chrono_literals;
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (!done && std::chrono::steady_clock::now() < deadline &&
             !disc.scratch.exists("c/CD/HC010.BBS")) {
        std::this_thread::sleep_for(50us);
      }
      std::error_code ignored;
      if (removed) {
        // Emptied and removed, again where a copy came in between.
        for (int tries = 0; tries < 1000 && fs::exists(disc.scratch / "c/CD"); ++tries) {
          fs::remove_all(disc.scratch / "c/CD", ignored);
        }
      } else {
        fs::rename(disc.scratch / "c/CD", disc.scratch / "c/MOVED", ignored);
        fs::create_directory_symlink(disc.scratch / "disc/DIR1", disc.scratch / "c/CD", ignored);
      }
      acted = true;
    });
    auto r = disc.run("quorvel", {.args = {"m:", "c:\\cd"}});
    done = true;
    mover.join();
    ASSERT_TRUE(acted) << how;
    EXPECT_EQ(r.status, 0) << how;
    // The disc holds only what it held.
    EXPECT_EQ(names_in(disc.scratch / "disc/DIR1"), std::vector<std::string>{"FILES.BBS"}) << how;
    EXPECT_EQ(disc.temporary_files(), std::vector<std::string>{}) << how;
    if (removed) {
      EXPECT_FALSE(fs::exists(disc.scratch / "c/CD")) << how;
      EXPECT_EQ(names_in(disc.scratch / "c"), std::vector<std::string>{}) << how;
      const std::size_t failed = count(r.err, "quorvel: can't write C:\\CD\\HC");
      EXPECT_GT(failed, 0u) << how;
      EXPECT_NE(r.err.find("quorvel: " + std::to_string(failed) + " of " + std::to_string(areas) +
                           " list copies not made"),
                std::string::npos)
          << how;
    } else {
      EXPECT_EQ(r.err.find("can't"), std::string::npos) << how;
      EXPECT_EQ(names_in(disc.scratch / "c/MOVED").size(), static_cast<std::size_t>(areas)) << how;
      EXPECT_EQ(disc.scratch.read("c/MOVED/HC999.BBS"), "list of area 999\r\n") << how;
    }
  }
}

TEST(Faults, KilledListCopyLeavesTheEarlierCopy) {
  Disc disc;
  disc.index("\\A a\r\n");
  disc.scratch.write("c/HC001.BBS", "earlier A\r\n");
  // A large list, mostly a hole that costs no disk, keeps the copy going
  // long enough to be killed part way.
  const std::string part(8192, 'p');
  disc.scratch.write("disc/A/FILES.BBS", part);
  fs::resize_file(disc.scratch / "disc/A/FILES.BBS", std::uintmax_t{2} << 30);
  std::atomic<bool> done{false};
  std::thread killer([&] {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Once the part is in the copy's temporary file, kill the quorvel that
    // writes it: its process id is part of the file's name.
    for (bool killed = false; !done && !killed && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(1ms)) {
      if (!kit_test::windows_build() && !kit_test::portable_host) {
        // The copy has no name until it is whole: the quorvel that writes
        // it is found by the file it holds open in the list directory.
        if (pid_t pid = writer_of_unnamed_file(disc.scratch / "c", part.size())) {
          ::kill(pid, SIGKILL);
          killed = true;
        }
        continue;
      }
      for (const auto& name : names_in(disc.scratch / "c")) {
        std::error_code ignored;
        if (name.rfind(".HC001.BBS.", 0) != 0 ||
            fs::file_size(disc.scratch / "c" / name, ignored) < part.size()) {
          continue;
        }
        if (kit_test::windows_build()) {
          // The name holds Windows's process id: the Wine process is the
          // quorvel.exe that runs in this test's work directory.
          for (const auto& process : fs::directory_iterator("/proc")) {
            std::error_code ignored;
            if (kit_test::read_file(process.path() / "comm") == "quorvel.exe\n" &&
                fs::read_symlink(process.path() / "cwd", ignored) == disc.scratch / "work") {
              ::kill(std::stoi(process.path().filename().string()), SIGKILL);
            }
          }
        } else {
          pid_t pid = std::stoi(name.substr(11));
          if (kit_test::read_file("/proc/" + std::to_string(pid) + "/comm") == "quorvel\n") {
            ::kill(pid, SIGKILL);
          }
        }
        killed = true;
      }
    }
  });
  auto r = disc.run("quorvel", {.args = {"m:", "c:"}});
  done = true;
  killer.join();
  EXPECT_EQ(r.status, 128 + SIGKILL);
  EXPECT_EQ(disc.scratch.read("c/HC001.BBS"), "earlier A\r\n");
  EXPECT_EQ(disc.control(), earlier_control);
  auto names = names_in(disc.scratch / "c");
  if (kit_test::windows_build() || kit_test::portable_host) {
    // Windows and the portable host have no unnamed files: the killed copy
    // stands beside.
    ASSERT_EQ(names.size(), 2u);
    std::ifstream stale(disc.scratch / "c" / names[0], std::ios::binary);
    std::string start(part.size(), '\0');
    stale.read(start.data(), static_cast<std::streamsize>(start.size()));
    EXPECT_EQ(start, part);
  } else {
    EXPECT_EQ(names, std::vector<std::string>{"HC001.BBS"});
  }

  // The next run copies the list whole, the stale file beside it.
  disc.scratch.write("disc/A/FILES.BBS", "new A\r\n");
  r = disc.run("quorvel", {.args = {"m:", "c:"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(disc.scratch.read("c/HC001.BBS"), "new A\r\n");
  EXPECT_EQ(disc.control(),
            control_header() + control_block("HC001", "a", "M:\\A", "C:\\HC001.BBS"));
}

TEST(Faults, StandardOutputClosedOrFull) {
  std::string many;
  for (int i = 0; i < 100; ++i) many += "\\DIR" + std::to_string(i) + " area\r\n";
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string index;
    // What the list copy holds after the run: a copy the built-in copy
    // completed first stays in place, whole.
    std::string list_copy = "earlier A\r\n";
  } cases[] = {
      {"tolmasc's record", "tolmasc", {"C:\\HC001.BBS", "m:", "\\A"}, {}, ""},
      {"strevik's output", "strevik", {"m:", "#a, #d."}, {}, ""},
      {"strevik's parse error", "strevik", {"m:", "#x"}, {}, ""},
      {"quorvel's usage", "quorvel", {}, {}, ""},
      // With the built-in copy nothing runs between the areas, and the
      // lines wait in their blocks as in a dry run.
      {"quorvel's progress, the built-in copy",
       "quorvel",
       {"m:", "c:"},
       {},
       "\\A a\r\n",
       "new A\r\n"},
      {"quorvel's progress, a dry run part way", "quorvel", {"m:", "c:"}, {"COMSPEC="}, many},
      // The lines wait in the buffer until the end; the control file must
      // not be put in place before they are known to be written.
      {"quorvel's progress, a dry run at its end",
       "quorvel",
       {"m:", "c:"},
       {"COMSPEC="},
       "\\A a\r\n"},
      {"the directory list part way", "cdbbs-dirlist", {"m:", "c:"}, {}, many},
  };
  for (const auto& c : cases) {
    for (bool closed : {true, false}) {
      Disc disc;
      disc.index(c.index);
      disc.scratch.write("disc/A/FILES.BBS", "new A\r\n");
      disc.scratch.write("c/HC001.BBS", "earlier A\r\n");
      Launch how{.args = c.args, .env = c.env, .input = "\\A about A\n"};
      if (closed) {
        how.stdout_closed = true;
      } else {
        how.stdout_path = "/dev/full";
      }
      auto r = disc.run(c.program, how);
      const std::string where = std::string(c.name) + (closed ? ", closed" : ", full");
      EXPECT_EQ(r.status, 1) << where;
      const std::string message = c.program + ": can't write standard output: " +
                                  (closed ? "Bad file descriptor" : "No space left on device") +
                                  "\r\n";
      EXPECT_TRUE(r.err.ends_with(message)) << where << "\n" << r.err;
      EXPECT_EQ(disc.control(), earlier_control) << where;
      EXPECT_EQ(disc.scratch.read("c/HC001.BBS"), c.list_copy) << where;
      EXPECT_EQ(disc.temporary_files(), std::vector<std::string>{}) << where;
    }
  }
}

// A file-size limit on the file standard output goes to: the write fails
// with EFBIG and is reported, and SIGXFSZ, at its default in the program,
// does not end it.
TEST(Faults, StandardOutputOverAFileSizeLimit) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::limits;
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    rlim_t limit;
  } cases[] = {
      {"strevik's long fill run", "strevik", {"m:", "#*x+30000]"}, 4096},
      {"tolmasc's record", "tolmasc", {"C:\\HC001.BBS", "m:", "\\A"}, 50},
      {"quorvel's usage", "quorvel", {}, 64},
  };
  for (const auto& c : cases) {
    Disc disc;
    const fs::path out = disc.scratch / "out";
    auto r = disc.run(c.program, {.args = c.args,
                                  .input = "\\A about A\n",
                                  .file_size_limit = c.limit,
                                  .stdout_path = out.string()});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(r.err.ends_with(c.program + ": can't write standard output: File too large\r\n"))
        << c.name << "\n"
        << r.err;
    EXPECT_EQ(fs::file_size(out), c.limit) << c.name;
    EXPECT_EQ(disc.control(), earlier_control) << c.name;
  }
}

}  // namespace
