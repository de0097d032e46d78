// Links on the disc and on the BBS's side, and a host that works against
// the kit: special files where files are expected, a non-blocking standard
// output, files that belong to the board's user, folders that cannot be
// read and the signals an interpreter starts with.
//
// A disc is not trusted: whatever its links say, nothing above its drive's
// root is read, and no host file's bytes reach the list directory. What the
// kit writes is the operator's: links there are followed as the host
// follows them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bbs_disc.h"
#include "control_text.h"
#include "dos/replace/replace.h"
#include "fake_interpreter.h"
#include "hostile_host.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using kit_test::control_block;
using kit_test::control_header;
using kit_test::crlf;

// Every host file outside the drives holds this word, so that it shows
// wherever its bytes turn up.
constexpr const char* secret = "secret";

// The disc and the BBS, the disc with an index of one area, \A; beside
// them, outside every drive, host files that a disc's link might aim at
// and a folder of the operator's.
struct Disc : kit_test::BbsDisc {
  Disc() {
    index("\\A a\r\n");
    fs::create_directories(scratch / "disc/A");
    fs::create_directories(scratch / "elsewhere");
    scratch.write("secret/CDROM.CFG", "DISC_TITLE=\"secret title\"\r\n");
    scratch.write("secret/_BBS/DIRS.TXT", "\\SECRET secret area\r\n");
    scratch.write("secret/FILES.BBS", "secret list\r\n");
    scratch.write("secret/A/FILES.BBS", "secret list of A\r\n");
  }

  // Puts a link at `name` in place of whatever is there; an "@" at the
  // start of `target` stands for the scratch directory.
  void link(const std::string& name, std::string target) const {
    if (target.starts_with("@")) target = scratch.path().string() + target.substr(1);
    fs::remove_all(scratch / name);
    fs::create_directories((scratch / name).parent_path());
    fs::create_symlink(target, scratch / name);
  }
};

struct Link {
  std::string name, target;
};
struct File {
  std::string name, bytes;
};

const std::string area_a = "[001] M:\\A >> a\n";
const std::string copy_a = "executing ``copy \\A\\files.bbs C:\\HC001.BBS''\n";
const std::string missing = "No such file or directory";

std::string copy_a_fails(const std::string& reason) {
  return copy_a + "quorvel: can't copy M:\\A\\files.bbs: " + reason + "\n";
}

TEST(DiscLinks, AreReadFromInsideTheDrive) {
  const std::string unable_quorvel = "Unable to open file on CDROM M:\\cdrom.cfg\n";
  const std::string unable_strevik = "unable to open file on cdrom m:\\cdrom.cfg\n";
  const std::string no_index = "Can't open index file M:\\_bbs\\dirs.txt\n";
  const std::vector<std::string> strevik_args = {"m:", "#a"};
  const std::vector<std::string> under_cd = {"m:\\cd", "c:"};
  const File cd_index = {"disc/CD/_BBS/DIRS.TXT", "\\A a\r\n"};
  const std::string cd_area_a = "[001] M:\\CD\\A >> a\n";
  struct Case {
    const char* name;
    std::vector<Link> links;
    std::vector<File> files = {};
    std::vector<std::string> args = {"m:", "c:"};
    std::string program = "quorvel";
    int status = 0;
    std::string out = area_a;
    std::string err;
    std::string list = {};  // HC001.BBS after the run; empty: not written
  } cases[] = {
      // A FILES.BBS that leads outside.
      {.name = "a list linked to a host file by its absolute path",
       .links = {{"disc/A/FILES.BBS", "@/secret/FILES.BBS"}},
       .err = copy_a_fails(missing)},
      {.name = "a list linked above the root",
       .links = {{"disc/A/FILES.BBS", "../../secret/FILES.BBS"}},
       .err = copy_a_fails(missing)},
      {.name = "a link above the root stops at the root",
       .links = {{"disc/A/FILES.BBS", "../../secret/FILES.BBS"}},
       .files = {{"disc/secret/FILES.BBS", "list at the root\r\n"}},
       .err = copy_a,
       .list = "list at the root\r\n"},
      {.name = "the area a link to a host folder",
       .links = {{"disc/A", "@/secret"}},
       .err = copy_a_fails(missing)},
      {.name = "the area a relative link out",
       .links = {{"disc/A", "../secret"}},
       .err = copy_a_fails(missing)},
      {.name = "a relative link out in the middle of the path",
       .links = {{"disc/PUB/OUT", "../../secret"}},
       .files = {{"disc/_BBS/DIRS.TXT", "\\PUB\\OUT\\A a\r\n"}},
       .out = "[001] M:\\PUB\\OUT\\A >> a\n",
       .err = "executing ``copy \\PUB\\OUT\\A\\files.bbs C:\\HC001.BBS''\n"
              "quorvel: can't copy M:\\PUB\\OUT\\A\\files.bbs: " +
              missing + "\n"},
      {.name = "an absolute link out in the middle of the path",
       .links = {{"disc/PUB/OUT", "@/secret"}},
       .files = {{"disc/_BBS/DIRS.TXT", "\\PUB\\OUT\\A a\r\n"}},
       .out = "[001] M:\\PUB\\OUT\\A >> a\n",
       .err = "executing ``copy \\PUB\\OUT\\A\\files.bbs C:\\HC001.BBS''\n"
              "quorvel: can't copy M:\\PUB\\OUT\\A\\files.bbs: " +
              missing + "\n"},
      {.name = "a list that is a loop",
       .links = {{"disc/A/FILES.BBS", "LOOP"}, {"disc/A/LOOP", "FILES.BBS"}},
       .err = copy_a_fails("Too many levels of symbolic links")},
      {.name = "the area a link to itself",
       .links = {{"disc/A", "A"}},
       .err = copy_a_fails("Too many levels of symbolic links")},
      {.name = "a list linked to nothing",
       .links = {{"disc/A/FILES.BBS", "nowhere"}},
       .err = copy_a_fails(missing)},
      // Links that stay on the disc.
      {.name = "a list linked inside",
       .links = {{"disc/A/FILES.BBS", "../LISTS/A.BBS"}},
       .files = {{"disc/LISTS/A.BBS", "linked list\r\n"}},
       .err = copy_a,
       .list = "linked list\r\n"},
      {.name = "a list linked from the drive's root",
       .links = {{"disc/A/FILES.BBS", "/LISTS/A.BBS"}},
       .files = {{"disc/LISTS/A.BBS", "linked list\r\n"}},
       .err = copy_a,
       .list = "linked list\r\n"},
      {.name = "the area linked from the drive's root",
       .links = {{"disc/A", "/STORE/A"}},
       .files = {{"disc/STORE/A/FILES.BBS", "stored list\r\n"}},
       .err = copy_a,
       .list = "stored list\r\n"},
      {.name = "the case rule past a link",
       .links = {{"disc/LINKED", "OS2"}},
       .files = {{"disc/_BBS/DIRS.TXT", "\\linked a\r\n"}, {"disc/OS2/Files.Bbs", "os2 list\r\n"}},
       .out = "[001] M:\\linked >> a\n",
       .err = "executing ``copy \\linked\\files.bbs C:\\HC001.BBS''\n",
       .list = "os2 list\r\n"},
      // The label.
      {.name = "quorvel's label linked to a host file",
       .links = {{"disc/CDROM.CFG", "@/secret/CDROM.CFG"}},
       .status = 1,
       .out = "",
       .err = unable_quorvel},
      {.name = "quorvel's label a loop",
       .links = {{"disc/CDROM.CFG", "CDROM.CFG"}},
       .status = 1,
       .out = "",
       .err = unable_quorvel},
      {.name = "strevik's label linked to a host file",
       .links = {{"disc/CDROM.CFG", "@/secret/CDROM.CFG"}},
       .args = strevik_args,
       .program = "strevik",
       .status = 1,
       .out = "",
       .err = unable_strevik},
      {.name = "strevik's label linked above the root",
       .links = {{"disc/CDROM.CFG", "../secret/CDROM.CFG"}},
       .args = strevik_args,
       .program = "strevik",
       .status = 1,
       .out = "",
       .err = unable_strevik},
      {.name = "strevik's label linked from the drive's root",
       .links = {{"disc/CDROM.CFG", "/LABELS/DISC.CFG"}},
       .files = {{"disc/LABELS/DISC.CFG", "DISC_TITLE=\"Linked Disc\"\r\n"}},
       .args = strevik_args,
       .program = "strevik",
       .out = "Linked Disc"},
      // The index.
      {.name = "the index linked to a host file",
       .links = {{"disc/_BBS/DIRS.TXT", "@/secret/_BBS/DIRS.TXT"}},
       .status = 1,
       .out = no_index},
      {.name = "the index's folder linked above the root",
       .links = {{"disc/_BBS", "../secret/_BBS"}},
       .status = 1,
       .out = no_index},
      {.name = "the index linked inside",
       .links = {{"disc/_BBS/DIRS.TXT", "../INDEX/ALL.TXT"}},
       .files = {{"disc/INDEX/ALL.TXT", "\\A a\r\n"}, {"disc/A/FILES.BBS", "list of A\r\n"}},
       .err = copy_a,
       .list = "list of A\r\n"},
      // A drive argument holding a path: the drive's root is still the
      // disc's, not the path's.
      {.name = "under m:\\cd, a link is read from the drive's root",
       .links = {{"disc/CD/A/FILES.BBS", "/A/FILES.BBS"}},
       .files = {cd_index, {"disc/A/FILES.BBS", "list at the root\r\n"}},
       .args = under_cd,
       .out = cd_area_a,
       .err = copy_a,
       .list = "list at the root\r\n"},
      {.name = "under m:\\cd, a list linked above the root",
       .links = {{"disc/CD/A/FILES.BBS", "../../../secret/FILES.BBS"}},
       .files = {cd_index},
       .args = under_cd,
       .out = cd_area_a,
       .err = copy_a + "quorvel: can't copy M:\\CD\\A\\files.bbs: " + missing + "\n"},
      {.name = "m:\\cd a link to a host folder",
       .links = {{"disc/CD", "@/secret"}},
       .args = under_cd,
       .status = 1,
       .out = "Can't open index file M:\\CD\\_bbs\\dirs.txt\n"},
      {.name = "m:\\cd linked from the drive's root",
       .links = {{"disc/CD", "/DISC2"}},
       .files = {{"disc/DISC2/_BBS/DIRS.TXT", "\\A a\r\n"},
                 {"disc/DISC2/A/FILES.BBS", "second disc\r\n"}},
       .args = under_cd,
       .out = cd_area_a,
       .err = copy_a,
       .list = "second disc\r\n"},
  };
  for (const auto& c : cases) {
    Disc disc;
    for (const auto& file : c.files) disc.scratch.write(file.name, file.bytes);
    for (const auto& link : c.links) disc.link(link.name, link.target);
    auto r = disc.run(c.program, {.args = c.args});
    if (kit_test::windows_build() && !c.links.empty()) {
      // The Windows build takes every link on a disc for a name that is not
      // there, even one that stays inside: what it reads is the disc's own
      // or nothing.
      if (disc.scratch.exists("c/HC001.BBS")) {
        EXPECT_EQ(disc.scratch.read("c/HC001.BBS"), c.list) << c.name;
      }
    } else {
      EXPECT_EQ(r.status, c.status) << c.name;
      EXPECT_EQ(r.out, crlf(c.out)) << c.name;
      EXPECT_EQ(kit_test::without_place_lines(r.err), crlf(c.err)) << c.name;
      if (c.list.empty()) {
        EXPECT_FALSE(disc.scratch.exists("c/HC001.BBS")) << c.name;
      } else {
        EXPECT_EQ(disc.scratch.read("c/HC001.BBS"), c.list) << c.name;
      }
    }
    EXPECT_EQ(r.out.find(secret), std::string::npos) << c.name;
    for (const char* side : {"c", "work"}) {
      for (const auto& entry : fs::recursive_directory_iterator(disc.scratch / side)) {
        EXPECT_EQ(kit_test::read_file(entry.path()).find(secret), std::string::npos)
            << c.name << ": " << entry.path();
      }
    }
  }
}

TEST(DiscLinks, WritingFollowsLinksOnTheOperatorsSide) {
  struct Case {
    const char* name;
    std::vector<Link> links;
    std::vector<File> files = {};
    std::string lists = "C:";                   // the list directory
    std::string control = "work/HCDAREAS.CTL";  // where the control file lands
    std::string list = "c/HC001.BBS";           // where the list copy lands
  } cases[] = {
      {.name = "the list directory a link to a folder elsewhere",
       .links = {{"c/LISTS", "@/elsewhere"}},
       .lists = "C:\\LISTS",
       .list = "elsewhere/HC001.BBS"},
      {.name = "the list directory a relative link above C:'s root",
       .links = {{"c/LISTS", "../elsewhere"}},
       .lists = "C:\\LISTS",
       .list = "elsewhere/HC001.BBS"},
      {.name = "a list copy a link",
       .links = {{"c/HC001.BBS", "../elsewhere/A.BBS"}},
       .files = {{"elsewhere/A.BBS", "earlier\r\n"}},
       .list = "elsewhere/A.BBS"},
      {.name = "a list copy a link to a file still to come",
       .links = {{"c/HC001.BBS", "@/elsewhere/A.BBS"}},
       .list = "elsewhere/A.BBS"},
      {.name = "HCDAREAS.CTL a link",
       .links = {{"work/HCDAREAS.CTL", "@/elsewhere/areas.ctl"}},
       .files = {{"elsewhere/areas.ctl", "earlier\r\n"}},
       .control = "elsewhere/areas.ctl"},
      {.name = "hcdareas.ctl a link to a link",
       .links = {{"work/hcdareas.ctl", "../elsewhere/link.ctl"},
                 {"elsewhere/link.ctl", "areas.ctl"}},
       .files = {{"elsewhere/areas.ctl", "earlier\r\n"}},
       .control = "elsewhere/areas.ctl"},
  };
  for (const auto& c : cases) {
    // The Windows build finds where a link leads by opening what it leads
    // to, so a link to nothing is replaced by the file.
    if (kit_test::windows_build() && c.files.empty() && c.list == "elsewhere/A.BBS") continue;
    Disc disc;
    disc.scratch.write("disc/A/FILES.BBS", "new list\r\n");
    for (const auto& file : c.files) disc.scratch.write(file.name, file.bytes);
    for (const auto& link : c.links) disc.link(link.name, link.target);
    auto r = disc.run("quorvel", {.args = {"m:", c.lists}});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, crlf("executing ``copy \\A\\files.bbs " + c.lists + "\\HC001.BBS''\n"))
        << c.name;
    EXPECT_EQ(disc.scratch.read(c.list), "new list\r\n") << c.name;
    EXPECT_EQ(disc.scratch.read(c.control),
              control_header() + control_block("HC001", "a", "M:\\A", c.lists + "\\HC001.BBS"))
        << c.name;
    for (const auto& link : c.links) {
      EXPECT_TRUE(fs::is_symlink(disc.scratch / link.name)) << c.name << ": " << link.name;
    }
  }
}

// Where a file lies cannot be asked to its end without descriptors: a
// question cut short so answers that it lies on the disc, never that it
// does not.
TEST(HostileHost, AFileIsOnTheDiscWhereItCannotBeToldForWantOfDescriptors) {
  if (kit_test::portable_host) GTEST_SKIP() << kit_test::not_on_portable_host::no_descriptors;
  if (kit_test::windows_build()) GTEST_SKIP() << "a test of this host's own calls";
  kit_test::Scratch scratch;
  fs::create_directories(scratch / "disc");
  fs::create_directories(scratch / "lists");
  const std::string disc = (scratch / "disc").string(), lists = (scratch / "lists").string();
  EXPECT_FALSE(dos::host::lies_within(lists, disc));
  // The lowest descriptor numbers free: a limit of the n-th leaves n of
  // them to open.
  std::vector<int> free;
  for (int fd = 0; free.size() < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) free.push_back(fd);
  }
  rlimit was{};
  ::getrlimit(RLIMIT_NOFILE, &was);
  for (std::size_t spare = 0; spare < 2; ++spare) {
    const rlimit tight{static_cast<rlim_t>(free[spare]), was.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &tight);
    const bool within = dos::host::lies_within(lists, disc);
    ::setrlimit(RLIMIT_NOFILE, &was);
    EXPECT_TRUE(within) << spare << " descriptors to spare";
  }
}

// A file put in the place of a device, a pipe or a socket would do away
// with it: where the control file or a list copy is one, or a link to one
// (as a link to /dev/null would be), nothing takes its place; the copy is
// one not made, the control file's failure ends the run.
TEST(HostileHost, NoFileTakesThePlaceOfADevicePipeOrSocket) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::posix_files;
  struct Case {
    const char* name;
    std::string special;  // the pipe or socket, below the scratch folder
    std::string link;     // a link to it, "" for none
    bool control;         // it stands for the control file
    bool (*make)(const fs::path&);
  } cases[] = {
      {"a list copy a pipe", "c/HC001.BBS", "", false,
       [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
      {"a list copy a link to a pipe", "elsewhere/pipe", "c/HC001.BBS", false,
       [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
      {"a list copy a link to a socket", "elsewhere/socket", "c/HC001.BBS", false,
       kit_test::make_socket},
      {"HCDAREAS.CTL a link to a pipe", "elsewhere/pipe", "work/HCDAREAS.CTL", true,
       [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
  };
  for (const auto& c : cases) {
    Disc disc;
    disc.scratch.write("disc/A/FILES.BBS", "new list\r\n");
    fs::remove(disc.scratch / "work/HCDAREAS.CTL");
    fs::create_directories((disc.scratch / c.special).parent_path());
    ASSERT_TRUE(c.make(disc.scratch / c.special)) << c.name;
    if (!c.link.empty()) disc.link(c.link, (disc.scratch / c.special).string());
    auto r = disc.run("quorvel", {.args = {"m:", "c:"}});
    EXPECT_EQ(r.status, c.control ? 1 : 0) << c.name << ": " << r.err;
    const std::string refused = c.control ? "HCDAREAS.CTL" : "can't write C:\\HC001.BBS";
    EXPECT_NE(r.err.find(refused), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("Not a regular file"), std::string::npos) << c.name << ": " << r.err;
    const fs::file_status kept = fs::symlink_status(disc.scratch / c.special);
    EXPECT_TRUE(fs::is_fifo(kept) || fs::is_socket(kept)) << c.name;
    if (!c.link.empty()) {
      EXPECT_TRUE(fs::is_symlink(disc.scratch / c.link)) << c.name;
    }
  }
}

// The operator's links are followed, but never onto the disc: a control
// file or list copy that is a link whose file, or the directory that file
// would land in, lies on the disc is refused, and nothing is written
// there; a list copy so refused is one copy not made, a control file so
// refused ends the run with the earlier one's target as it was.
TEST(DiscLinks, WritingNeverFollowsALinkOntoTheDisc) {
  const std::string refused = "Symbolic link leads onto the disc";
  const std::string disc_list = "disc/A/FILES.BBS";
  struct Case {
    const char* name;
    Link link;
    std::string disc_file;  // the disc's file that must stay as it was
    bool control;           // the link stands for the control file
  } cases[] = {
      {"a list copy a link to the disc's list",
       {"c/HC001.BBS", "@/disc/A/FILES.BBS"},
       disc_list,
       false},
      {"a list copy a link to another disc file",
       {"c/HC001.BBS", "../disc/README"},
       "disc/README",
       false},
      {"a list copy a link to a new name on the disc",
       {"c/HC001.BBS", "@/disc/A/HC001.BBS"},
       "disc/A/HC001.BBS",
       false},
      {"a list copy a link to the disc's root",
       {"c/HC001.BBS", "../disc/NEW.BBS"},
       "disc/NEW.BBS",
       false},
      {"HCDAREAS.CTL a link to the disc's index",
       {"work/HCDAREAS.CTL", "../disc/_BBS/DIRS.TXT"},
       "disc/_BBS/DIRS.TXT",
       true},
      {"HCDAREAS.CTL a link to a new name on the disc",
       {"work/HCDAREAS.CTL", "@/disc/A/X.CTL"},
       "disc/A/X.CTL",
       true},
  };
  for (const auto& c : cases) {
    Disc disc;
    disc.scratch.write(disc_list, "new list\r\n");
    disc.scratch.write("disc/README", "the disc's own\r\n");
    const bool new_name = c.disc_file.ends_with("HC001.BBS") || c.disc_file.ends_with("NEW.BBS") ||
                          c.disc_file.ends_with("X.CTL");
    // The Windows build finds where a link leads by opening what it leads
    // to: a link to nothing is no link it can see, and an equal copy is
    // compared through the link without a look at it.
    if (kit_test::windows_build() && (new_name || c.disc_file == disc_list)) continue;
    const std::string before = new_name ? "" : disc.scratch.read(c.disc_file);
    disc.link(c.link.name, c.link.target);
    auto r = disc.run("quorvel", {.args = {"m:", "c:"}});
    if (c.control) {
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_NE(r.err.find(refused), std::string::npos) << c.name << "\n" << r.err;
      EXPECT_NE(r.out.find("Can't write area file (hcdareas.ctl)"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(r.status, 0) << c.name;
      EXPECT_NE(r.err.find(crlf("quorvel: can't write C:\\HC001.BBS: " + refused + "\n")),
                std::string::npos)
          << c.name << "\n"
          << r.err;
      EXPECT_NE(r.err.find(crlf("quorvel: 1 of 1 list copies not made\n")), std::string::npos)
          << c.name;
      EXPECT_EQ(disc.control(),
                control_header() + control_block("HC001", "a", "M:\\A", "C:\\HC001.BBS"))
          << c.name;
    }
    if (new_name) {
      EXPECT_FALSE(disc.scratch.exists(c.disc_file)) << c.name;
    } else {
      EXPECT_EQ(disc.scratch.read(c.disc_file), before) << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(disc.scratch / c.link.name)) << c.name;
    for (const auto& file : disc.scratch.files()) {
      EXPECT_FALSE(file.ends_with(".tmp")) << c.name << ": " << file;
    }
  }
}

// --- a hostile host ---------------------------------------------------------

// Kills every process this one started, which a watchdog does for a
// program that waits for ever.
void kill_children() {
  const std::string parent = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string stat = kit_test::read_file(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 &&
        std::to_string(ppid) == parent) {
      ::kill(std::atoi(entry.path().filename().c_str()), SIGKILL);
    }
  }
}

TEST(HostileHost, OnlyRegularFilesAreRead) {
  struct Kind {
    const char* name;
    bool (*make)(const fs::path&);
    bool needs_root;
  } kinds[] = {
      // Opened for reading as a plain file is, a pipe with no writer
      // blocks the open for ever.
      {"a named pipe", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, false},
      // The null device: read, it would pass for an empty file.
      {"a character device",
       [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
       true},
      {"a socket", kit_test::make_socket, false},
  };
  const std::string earlier = "% earlier areas\r\n";
  struct Role {
    const char* name;
    std::string path, program;
    int status;
    std::string out, err;
  } roles[] = {
      {"quorvel's label", "disc/CDROM.CFG", "quorvel", 1, "",
       "Unable to open file on CDROM M:\\cdrom.cfg\n"},
      {"strevik's label", "disc/CDROM.CFG", "strevik", 1, "",
       "unable to open file on cdrom m:\\cdrom.cfg\n"},
      {"the index", "disc/_BBS/DIRS.TXT", "quorvel", 1,
       "Can't open index file M:\\_bbs\\dirs.txt\n", ""},
      {"a list", "disc/A/FILES.BBS", "quorvel", 0, area_a, copy_a_fails("Not a regular file")},
  };
  std::vector<std::string> unchecked;
  for (const auto& kind : kinds) {
    if (kind.needs_root && ::geteuid() != 0) {
      unchecked.push_back(std::string(kind.name) + ": only root makes device nodes");
      continue;
    }
    for (const auto& role : roles) {
      const std::string where = std::string(kind.name) + " as " + role.name;
      Disc disc;
      disc.scratch.write("work/HCDAREAS.CTL", earlier);
      fs::remove(disc.scratch / role.path);
      ASSERT_TRUE(kind.make(disc.scratch / role.path)) << where << ": " << std::strerror(errno);
      const std::vector<std::string> args = role.program == "quorvel"
                                                ? std::vector<std::string>{"m:", "c:"}
                                                : std::vector<std::string>{"m:", "#a"};
      bool killed = false;
      auto r = kit_test::unless_stuck([&] { return disc.run(role.program, {.args = args}); },
                                      kill_children, killed);
      EXPECT_FALSE(killed) << where << ": still running after ten seconds";
      EXPECT_EQ(r.status, role.status) << where;
      EXPECT_EQ(r.out, crlf(role.out)) << where;
      EXPECT_EQ(kit_test::without_place_lines(r.err), crlf(role.err)) << where;
      EXPECT_EQ(disc.scratch.read("work/HCDAREAS.CTL"),
                role.status == 0
                    ? control_header() + control_block("HC001", "a", "M:\\A", "C:\\HC001.BBS")
                    : earlier)
          << where;
      EXPECT_FALSE(disc.scratch.exists("c/HC001.BBS")) << where;
    }
  }
  if (!unchecked.empty()) GTEST_SKIP() << kit_test::rows_not_checked(unchecked);
}

TEST(HostileHost, NonBlockingStandardOutputIsWaitedOut) {
  Disc disc;
  std::string index, progress;
  for (int i = 1; i <= 3000; ++i) {
    index += "\\D" + std::to_string(i) + " x\r\n";
    char number[16];
    std::snprintf(number, sizeof number, "%03d", i);
    progress += std::string("[") + number + "] M:\\D" + std::to_string(i) + " >> x\r\n";
  }
  disc.scratch.write("disc/_BBS/DIRS.TXT", index);
  std::vector<std::string> dry_run = disc.env();
  dry_run.push_back("COMSPEC=");
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args, env;
    std::string out;
  } cases[] = {
      {"strevik's long fill runs",
       "strevik",
       {"m:", "#*x+30000]#*y+30000]"},
       disc.env(),
       std::string(30000, 'x') + std::string(30000, 'y')},
      {"quorvel's progress over 3000 areas", "quorvel", {"m:", "c:"}, dry_run, progress},
  };
  for (const auto& c : cases) {
    // A pipe of one page that the program may not wait on: each write
    // beyond what the reader has taken fails with EAGAIN.
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    ::fcntl(pipe_ends[0], F_SETPIPE_SZ, 4096);
    ASSERT_EQ(::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK), 0);
    const pid_t pid = kit_test::start(
        c.program,
        {.args = c.args, .env = c.env, .cwd = disc.scratch / "work", .stdout_fd = pipe_ends[1]});
    ::close(pipe_ends[1]);
    // The reader takes a little at a time, and slowly.
    std::string out;
    char buffer[512];
    for (;;) {
      const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
      if (got > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    ::close(pipe_ends[0]);
    EXPECT_EQ(kit_test::wait_for(pid), 0) << c.name;
    EXPECT_EQ(out.size(), c.out.size()) << c.name;
    EXPECT_TRUE(out == c.out) << c.name;
  }
}

TEST(HostileHost, ReplacedFilesKeepTheirOwnerAndGroup) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::posix_files;
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  Disc disc;
  disc.scratch.write("disc/A/FILES.BBS", "new list\r\n");
  const char* replaced[] = {"work/HCDAREAS.CTL", "c/HC001.BBS"};
  for (const char* file : replaced) {
    disc.scratch.write(file, "earlier\r\n");
    ASSERT_EQ(::chown((disc.scratch / file).c_str(), 65534, 65534), 0) << file;
  }
  auto r = disc.run("quorvel", {.args = {"m:", "c:"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(disc.scratch.read("c/HC001.BBS"), "new list\r\n");
  for (const char* file : replaced) {
    struct stat st {};
    ASSERT_EQ(::stat((disc.scratch / file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_uid, 65534u) << file;
    EXPECT_EQ(st.st_gid, 65534u) << file;
  }
}

TEST(HostileHost, FolderThatCannotBeReadGivesTheReason) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::posix_files;
  struct Case {
    const char* name;
    std::string directory;  // the area as the index names it
    std::string list;       // the list on the disc
    fs::perms locked;       // what is left of the area folder's mode
  } cases[] = {
      {"the list in a folder of mode 000", "\\A", "disc/A/FILES.BBS", fs::perms::none},
      {"the folder found by the case rule", "\\a", "disc/A/FILES.BBS", fs::perms::none},
      {"a folder of mode 000 on the way", "\\A\\B", "disc/A/B/FILES.BBS", fs::perms::none},
      // The exact name and its upper-case variant are not there: the
      // folder must be listed to find the list, and cannot be.
      {"the list's name only in a listing", "\\A", "disc/A/Files.Bbs", fs::perms::owner_exec},
  };
  for (const auto& c : cases) {
    Disc disc;
    disc.scratch.write("disc/_BBS/DIRS.TXT", c.directory + " a\r\n");
    disc.scratch.write(c.list, "list\r\n");
    fs::permissions(disc.scratch / "disc/A", c.locked);
    // Modes do not stop root: a test run as root starts quorvel as nobody,
    // to whom the scratch tree is given.
    disc.scratch.hand_to_unprivileged();
    auto r = disc.run("quorvel", {.args = {"m:", "c:"}, .unprivileged = true});
    EXPECT_EQ(r.status, 0) << c.name;
    // Where the list lies is shown as far as the folder lets it be seen.
    std::string typed = c.directory + "/files.bbs";
    std::replace(typed.begin(), typed.end(), '\\', '/');
    EXPECT_EQ(
        r.err,
        crlf("executing ``copy " + c.directory + "\\files.bbs C:\\HC001.BBS''\n" +
             "quorvel: M:" + c.directory + "\\files.bbs is " + (disc.scratch / "disc").string() +
             typed + ": Permission denied\n" + "quorvel: can't copy M:" + c.directory +
             "\\files.bbs: Permission denied\n" + "quorvel: 1 of 1 list copies not made\n"))
        << c.name;
    EXPECT_FALSE(disc.scratch.exists("c/HC001.BBS")) << c.name;
  }
}

// What a stranger's index can make of a DOS-style interpreter's copy: join
// host files into a list copy, name a network path, pass copy a switch,
// climb off the drive or go through a link. Each such directory is
// refused before anything runs, or gets the built-in copy's message where
// the kit's own reading of the disc refuses it; the first area, a plain
// one, shows that the interpreter does run and its copy lands.
TEST(HostileIndex, InterpreterIsHandedOnlyPlainPathsOnTheDisc) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::interpreter;
  Disc disc;
  disc.scratch.write("disc/X/FILES.BBS", "plain list\r\n");
  disc.scratch.write("work/USERS.BBS", "the board's users\r\n");
  disc.scratch.write("disc/FIFO/.keep", "");
  ASSERT_EQ(::mkfifo((disc.scratch / "disc/FIFO/FILES.BBS").c_str(), 0644), 0);
  disc.link("disc/LNK", "X");
  disc.link("disc/OUT", "../secret");
  struct Row {
    std::string directory, line;
    std::string place = {};  // where the list lies on the host, for a list that cannot be read
  } rows[] = {
      {"\\X\\files.bbs+C:\\secret\\passwd.txt+D:\\X", "copy not run, directory holds +"},
      {"\\X\\files.bbs+USERS.BBS+D:\\X", "copy not run, directory holds +"},
      {"\\NOPE+C:\\secret\\passwd.txt+D:\\X", "copy not run, directory holds +"},
      {"\\X\\files.bbs+C:\\windows\\*.ini+D:\\X", "copy not run, directory holds +"},
      {"\\X\\files.bbs+\\\\?\\C:\\secret", "copy not run, directory holds +"},
      {"\\X\\files.bbs+C:..\\secret\\passwd.txt", "copy not run, directory holds +"},
      {"\\X\\files.bbs+\\\\host\\share\\x", "copy not run, directory holds +"},
      {"\\\\host\\share\\x", "copy not run, directory starts with \\\\"},
      {"C:..\\secret", "copy not run, directory holds :"},
      {"\\X/B", "copy not run, directory holds /"},
      {"\\X/-Y", "copy not run, directory holds /"},
      {"\\..\\secret", "copy not run, directory climbs above the drive"},
      {"\\LNK", "copy not run, M:\\LNK\\files.bbs is reached through a symbolic link"},
      {"\\OUT", "can't copy M:\\OUT\\files.bbs: " + missing, "disc/OUT/FILES.BBS: " + missing},
      {"\\FIFO", "can't copy M:\\FIFO\\files.bbs: Not a regular file",
       "disc/FIFO/FILES.BBS: Not a regular file"},
  };
  std::string index = "\\X plain\r\n";
  for (const Row& row : rows) index += row.directory + " hostile\r\n";
  disc.scratch.write("disc/_BBS/DIRS.TXT", index);
  // The interpreter logs each command it is handed and copies the plain
  // list to the name on drive C: it is given.
  const std::string interpreter =
      kit_test::fake_interpreter::logging_and_copying_one_list(disc.scratch);
  auto r = disc.run("quorvel",
                    {.args = {"m:", "c:"},
                     .env = {"COMSPEC=" + interpreter, "LOG=" + (disc.scratch / "log").string(),
                             "LIST=" + (disc.scratch / "disc/X/FILES.BBS").string()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(disc.scratch.read("log"), "copy M:\\X\\files.bbs C:\\HC001.$$$\n");
  EXPECT_EQ(disc.scratch.read("c/HC001.BBS"), "plain list\r\n");
  std::string expected = "executing ``copy \\X\\files.bbs C:\\HC001.BBS''\n";
  int number = 1;
  for (const Row& row : rows) {
    char name[16];
    std::snprintf(name, sizeof name, "HC%03d", ++number);
    expected += "executing ``copy " + row.directory + "\\files.bbs C:\\" + name + ".BBS''\n";
    if (!row.place.empty()) {
      expected += "quorvel: M:" + row.directory + "\\files.bbs is " +
                  (disc.scratch / row.place).string() + "\n";
    }
    expected += "quorvel: " + row.line + "\n";
  }
  expected += "quorvel: " + std::to_string(std::size(rows)) + " of " +
              std::to_string(std::size(rows) + 1) + " list copies not made\n";
  EXPECT_EQ(r.err, crlf(expected));
  // Nothing of the host's reached the list directory, the work directory
  // or the output.
  const std::vector<std::string> host_bytes = {"secret list", "secret title", "board's users"};
  std::vector<std::string> written;
  for (const std::string& file : disc.scratch.files()) {
    if (file.starts_with("c/") || file.starts_with("work/")) written.push_back(file);
  }
  EXPECT_EQ(written,
            (std::vector<std::string>{"c/HC001.BBS", "work/HCDAREAS.CTL", "work/USERS.BBS"}));
  written.pop_back();
  for (const std::string& bytes : host_bytes) {
    for (const std::string& file : written) {
      EXPECT_EQ(disc.scratch.read(file).find(bytes), std::string::npos) << file << ": " << bytes;
    }
    EXPECT_EQ(r.out.find(bytes), std::string::npos) << bytes;
    EXPECT_EQ(r.err.find(bytes), std::string::npos) << bytes;
  }
}

TEST(HostileHost, InterpreterStartsWithDefaultSignalsAndNoneBlocked) {
  Disc disc;
  disc.scratch.write("disc/A/FILES.BBS", "list\r\n");
  std::vector<std::string> env = disc.env();
  env.push_back("COMSPEC=" + kit_test::fake_interpreter::telling_its_signals(disc.scratch));
  env.push_back("LOG=" + (disc.scratch / "log").string());
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // quorvel itself ignores SIGPIPE and SIGXFSZ; it is started here as from
  // a shell that had SIGHUP and SIGINT ignored and SIGTERM blocked.
  auto from_a_shell = [] {
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &term, nullptr);
  };
  const pid_t pid = kit_test::start("quorvel", {.args = {"m:", "c:"},
                                                .env = env,
                                                .cwd = disc.scratch / "work",
                                                .stdout_fd = out,
                                                .prepare = from_a_shell});
  ::close(out);
  EXPECT_EQ(kit_test::wait_for(pid), 0);
  EXPECT_EQ(disc.scratch.read("log"), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

}  // namespace
