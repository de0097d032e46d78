// Files replaced only once complete (dos/replace): a text file's target
// stays as it was until commit, a new file appears only then, links and
// modes are kept. Run through a small program on the host layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "bbs_disc.h"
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

// In the child: statx refused, as an older container's filter refuses it.
void without_statx() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    ::_exit(124);
  }
}

// Who owns a replaced file and what it may be, by who owned it and its
// mode: a file the process may write keeps its mode and, where the process
// may give it away, its owner; one it may not write stays as it was. The
// owner's write bit answers for the owner; for anyone else the host is
// asked. Run as root, the cases of another's file run as nobody, to whom
// the tree is given, beside files root keeps.
TEST(TextFile, ReplacedFileKeepsItsOwnerWhereItCanAndIsRefusedWhereNotWritable) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::posix_files;
  const bool root = ::geteuid() == 0;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const unsigned me = root ? kit_test::unprivileged_id : ::geteuid();
  struct Case {
    const char* name;
    mode_t mode;
    bool others;    // owned by root, the program run as nobody: root only
    bool replaced;  // else refused, and left as it was
    mode_t mode_after;
  } cases[] = {
      {"own, the mode a new file has", 0666 & ~mask, false, true, 0666 & ~mask},
      {"own, a narrower mode", 0600, false, true, 0600},
      {"own, a wider mode than the umask leaves", 0666, false, true, 0666},
      {"own, read-only", 0444, false, false, 0444},
      {"own, only others may write it", 0466, false, false, 0466},
      {"another's, anyone may write it", 0666, true, true, 0666},
      {"another's, only its owner may write it", 0644, true, false, 0644},
  };
  std::vector<std::string> unchecked;
  for (const bool with_statx : {true, false}) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (with_statx ? "" : ", statx refused");
      if (c.others && !root) {
        unchecked.push_back(name + ": only root makes another's file");
        continue;
      }
      Scratch scratch;
      scratch.write("AREAS.CTL", "old\r\n");
      scratch.hand_to_unprivileged();
      const std::string target = (scratch / "AREAS.CTL").string();
      if (c.others) {
        ASSERT_EQ(::chown(target.c_str(), 0, 0), 0);
      }
      ::chmod(target.c_str(), c.mode);
      auto result =
          kit_test::run("stream_probe", {.args = {"fareas.ctl", "c"},
                                         .cwd = scratch.path(),
                                         .unprivileged = true,
                                         .prepare = with_statx ? nullptr : without_statx});
      EXPECT_EQ(result.status, c.replaced ? 0 : 3) << name;
      EXPECT_EQ(scratch.read("AREAS.CTL"), c.replaced ? "data\r\n" : "old\r\n") << name;
      EXPECT_EQ(scratch.files(), std::vector<std::string>{"AREAS.CTL"}) << name;
      struct stat st {};
      ::stat(target.c_str(), &st);
      EXPECT_EQ(st.st_mode & 07777, c.mode_after) << name << " " << std::oct << c.mode;
      // Not the process's to give away: the new file is then its own.
      EXPECT_EQ(st.st_uid, c.others && !c.replaced ? 0 : me) << name;
    }
  }
  if (!unchecked.empty()) GTEST_SKIP() << kit_test::rows_not_checked(unchecked);
}

TEST(TextFile, RootGivesAReplacedFileBackToItsOwner) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::posix_files;
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
  Scratch scratch;
  scratch.write("AREAS.CTL", "old\r\n");
  const std::string target = (scratch / "AREAS.CTL").string();
  ASSERT_EQ(::chown(target.c_str(), kit_test::unprivileged_id, kit_test::unprivileged_id + 1), 0);
  ::chmod(target.c_str(), 0640);
  auto result = kit_test::run("stream_probe", {.args = {"fareas.ctl", "c"}, .cwd = scratch.path()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scratch.read("AREAS.CTL"), "data\r\n");
  struct stat st {};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_uid, kit_test::unprivileged_id);
  EXPECT_EQ(st.st_gid, kit_test::unprivileged_id + 1);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A file made immutable is refused before anything is written, as the host
// refuses to write it, though its owner's write bit is set.
TEST(TextFile, AnImmutableFileIsRefusedThoughItsOwnerMayWriteIt) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::posix_files;
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes a file immutable";
  Scratch scratch;
  scratch.write("AREAS.CTL", "old\r\n");
  scratch.hand_to_unprivileged();
  const int fd = ::open((scratch / "AREAS.CTL").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    ::close(fd);
    GTEST_SKIP() << "the scratch tree's file system keeps no such flag";
  }
  const int plain = flags;
  flags |= FS_IMMUTABLE_FL;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
    ::close(fd);
    GTEST_SKIP() << "the scratch tree's file system keeps no such flag";
  }
  auto result = kit_test::run(
      "stream_probe", {.args = {"fareas.ctl", "c"}, .cwd = scratch.path(), .unprivileged = true});
  ::ioctl(fd, FS_IOC_SETFLAGS, &plain);  // so that the tree can be removed
  ::close(fd);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(scratch.read("AREAS.CTL"), "old\r\n");
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"AREAS.CTL"});
}

// A file replaced by one that would be the same owner's with the same mode
// anyway is given neither again, and where the process owns a file it may
// write, the host is not asked whether it may: counted by strace, where
// it can trace.
TEST(TextFile, ReplacingAFileOfTheSameOwnerAndModeSetsNeither) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::posix_files;
  if (kit_test::sanitized) GTEST_SKIP() << "the sanitizers' leak check does not run traced";
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace here";
  const mode_t mask = ::umask(0);
  ::umask(mask);
  Scratch scratch;
  scratch.write("AREAS.CTL", "old\r\n");
  ::chmod((scratch / "AREAS.CTL").c_str(), 0666 & ~mask);
  const std::string log = (scratch / "calls").string();
  const std::string command =
      "cd '" + scratch.path().string() + "' && strace -f -qq -o '" + log +
      "' -e trace=fchmod,fchown,fchmodat,fchownat,access,faccessat,faccessat2 '" +
      kit_test::program_path("stream_probe") + "' fareas.ctl c >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream traced(log);
  if (status != 0 && !traced) GTEST_SKIP() << "strace cannot trace here";
  ASSERT_EQ(status, 0);
  EXPECT_EQ(scratch.read("AREAS.CTL"), "data\r\n");
  std::stringstream lines;
  lines << traced.rdbuf();
  // Where the file system does not say whether a file is immutable, the
  // host is asked; the portable host, which has no statx to tell it,
  // always asks.
  struct statx st {};
  const bool flags_told =
      !kit_test::portable_host &&
      ::statx(AT_FDCWD, (scratch / "AREAS.CTL").c_str(), 0, STATX_BASIC_STATS, &st) == 0 &&
      (st.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0;
  std::vector<std::string> calls;
  for (std::string line; std::getline(lines, line);) {
    // The loader asks after its own files; only the target's count.
    if (line.find("chmod") != std::string::npos || line.find("chown") != std::string::npos ||
        (flags_told && line.find("AREAS.CTL") != std::string::npos)) {
      calls.push_back(line);
    }
  }
  EXPECT_EQ(calls, std::vector<std::string>{});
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

// A list copy that differs from its list is replaced as the open that
// compared it saw it, by that file's own descriptor, not looked at again:
// its mode kept, and one the process may not write refused with the host's
// reason and left as it was, also where statx is refused and the open
// tells by fstat. Run as root, the run is nobody's, to whom the tree is
// given.
TEST(ListCopy, ReplacedAsTheOpenThatComparedItSawIt) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::posix_files;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Case {
    const char* name;
    mode_t mode;
    bool replaced;  // else refused, and left as it was
  } cases[] = {
      {"the mode a new file has", 0666 & ~mask, true},    {"a narrower mode", 0600, true},
      {"a wider mode than the umask leaves", 0666, true}, {"read-only", 0444, false},
      {"only others may write it", 0466, false},
  };
  for (const bool with_statx : {true, false}) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (with_statx ? "" : ", statx refused");
      // The copy an earlier run made, which the run keeps where it is not
      // replaced.
      kit_test::BbsDisc bbs;
      bbs.index(crlf("\\A a\n"));
      bbs.scratch.write("disc/A/FILES.BBS", "old list\r\n");
      bbs.scratch.hand_to_unprivileged();
      const Launch run{.args = {"m:", "c:"},
                       .unprivileged = true,
                       .prepare = with_statx ? nullptr : without_statx};
      ASSERT_EQ(bbs.run("quorvel", run).status, 0) << name;
      bbs.scratch.write("disc/A/FILES.BBS", "new list\r\n");
      const std::string copy = (bbs.scratch / "c/HC001.BBS").string();
      ASSERT_EQ(::chmod(copy.c_str(), c.mode), 0) << name;
      auto r = bbs.run("quorvel", run);
      EXPECT_EQ(r.status, 0) << name << ": " << r.err;
      EXPECT_EQ(bbs.scratch.read("c/HC001.BBS"), c.replaced ? "new list\r\n" : "old list\r\n")
          << name;
      const std::string refusal = "quorvel: can't write C:\\HC001.BBS: Permission denied\r\n";
      EXPECT_EQ(r.err.find(refusal) != std::string::npos, !c.replaced) << name << ": " << r.err;
      struct stat st {};
      ::stat(copy.c_str(), &st);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << name;
      for (const std::string& file : bbs.scratch.files()) {
        EXPECT_EQ(file.find(".tmp"), std::string::npos) << name << ": " << file;
      }
    }
  }
}

// The copies one run replaces each keep their own mode, whatever the mode
// of the one before: the new files of a run are made alike, and what the
// first was given is what each later one is told from.
TEST(ListCopy, EachCopyARunReplacesKeepsItsOwnMode) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::posix_files;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t modes[] = {0600, 0600, 0666 & ~mask, 0640, 0640, 0666, 0604};
  kit_test::BbsDisc bbs;
  std::string index;
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    const std::string dir(1, static_cast<char>('A' + i));
    index += "\\" + dir + " " + dir + "\n";
    bbs.scratch.write("disc/" + dir + "/FILES.BBS", "old list\r\n");
  }
  bbs.index(crlf(index));
  const Launch run{.args = {"m:", "c:"}};
  ASSERT_EQ(bbs.run("quorvel", run).status, 0);
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    const std::string dir(1, static_cast<char>('A' + i));
    bbs.scratch.write("disc/" + dir + "/FILES.BBS", "new list\r\n");
    const std::string copy = (bbs.scratch / ("c/HC00" + std::to_string(i + 1) + ".BBS")).string();
    ASSERT_EQ(::chmod(copy.c_str(), modes[i]), 0);
  }
  auto r = bbs.run("quorvel", run);
  ASSERT_EQ(r.status, 0) << r.err;
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    const std::string name = "c/HC00" + std::to_string(i + 1) + ".BBS";
    EXPECT_EQ(bbs.scratch.read(name), "new list\r\n") << name;
    struct stat st {};
    ::stat((bbs.scratch / name).c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, modes[i]) << name;
  }
}

}  // namespace
