// The copy, in-process: the built-in copy's refusals as its lines give
// them and where a copy it makes lands; and what each route looks up on
// its drives. A copy takes its source and target apart once and finds each
// once; a name is looked at again only where another program may have
// changed it.
#include "dos/copy/copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dos/disc/disc.h"
#include "dos/drives/drives.h"
#include "dos_contents.h"
#include "dos_text.h"
#include "hand_image.h"
#include "memory_drive.h"
#ifndef _WIN32
#include <filesystem>

#include "fake_interpreter.h"
#include "run.h"
#endif

namespace {

using kit_test::contents;
using kit_test::MemoryDrive;

// A drive table of a test's own, with no environment: no drive but those
// it mounts.
dos::DriveTable own_table() {
  return dos::DriveTable([](const char*) { return std::optional<std::string_view>(); },
                         [](std::string_view) {});
}

TEST(MemoryDriveRules, UnreadableDirectoriesAndReadOnlyDrivesGiveTheirReasons) {
  dos::DriveTable table = own_table();
  dos::Copier copier(dos::CopySettings{}, table);
  auto owned = std::make_unique<MemoryDrive>();
  MemoryDrive& drive = *owned;
  drive.dirs.insert("Secret");
  drive.files["Secret/FILES.BBS"] = "hidden";
  drive.unreadable["Secret"] = EACCES;
  drive.dirs.insert("Lists");
  table.mount('N', std::move(owned));
  EXPECT_EQ(contents("N:\\secret\\files.bbs", table), "error " + std::to_string(EACCES));
  EXPECT_EQ(dos::resolve(dos::parse_dos_path("N:\\Secret\\x"), dos::Intent::create, table).error,
            EACCES);
  // A drive that cannot be written refuses new files as read-only, and the
  // built-in copy says so, naming the DOS path.
  EXPECT_EQ(dos::create_file(
                dos::resolve(dos::parse_dos_path("N:\\NEW.TXT"), dos::Intent::create, table), table)
                .error,
            EROFS);
  drive.files["LIST.BBS"] = "list";
  testing::internal::CaptureStderr();
  copier.copy(dos::copy_job("N:\\list.bbs", "N:\\HC001.BBS", ""));
  copier.copy(dos::copy_job("N:\\secret\\files.bbs", "N:\\HC002.BBS", "\\secret"));
  std::string expected(
      ": can't write N:\\HC001.BBS: Read-only file system\n"
      ": can't copy N:\\secret\\files.bbs: Permission denied\n");
#ifndef _WIN32
  // GoogleTest reads what it captured in text mode on Windows, which drops
  // the CRs written.
  expected = kit_test::crlf(expected);
#endif
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  // Written, the copy lands under the name a later lookup finds.
  drive.read_only = false;
  copier.copy(dos::copy_job("N:\\list.bbs", "N:\\LISTS\\hc001.bbs", ""));
  EXPECT_EQ(drive.files["Lists/hc001.bbs"], "list");
  EXPECT_EQ(contents("N:\\lists\\HC001.BBS", table), "list");
}

using Log = std::vector<std::string>;

// A drive that writes each lookup, listing, open, create and remove made
// through it to a log, as "<letter> <what> <path>".
class LoggedDrive : public dos::Drive, public dos::FolderSide {
 public:
  LoggedDrive(char letter, std::unique_ptr<dos::Drive> drive, Log& log)
      : letter_(letter), drive_(std::move(drive)), log_(log) {}
  dos::Result<bool> exists(const dos::DriveNames& path, dos::Reach reach) override {
    note("exists", path);
    return drive_->exists(path, reach);
  }
  int list(const dos::DriveNames& path, dos::Reach reach,
           const std::function<void(std::string_view)>& each) override {
    note("list", path);
    return drive_->list(path, reach, each);
  }
  dos::Result<std::unique_ptr<dos::Input>> open(const dos::DriveNames& path,
                                                dos::Reach reach) override {
    note("open", path);
    return drive_->open(path, reach);
  }
  // Both kinds of new file are logged alike.
  dos::Result<std::unique_ptr<dos::NewFile>> create(const dos::DriveNames& path) override {
    note("create", path);
    dos::FolderSide* folder = dos::folder_side(*drive_);
    if (folder == nullptr) return {.error = EROFS};
    return folder->create(path);
  }
  dos::Result<std::unique_ptr<dos::NewFile>> create_new(const dos::DriveNames& path) override {
    note("create", path);
    dos::FolderSide* folder = dos::folder_side(*drive_);
    if (folder == nullptr) return {.error = EROFS};
    return folder->create_new(path);
  }
  int remove(const dos::DriveNames& path) override {
    note("remove", path);
    dos::FolderSide* folder = dos::folder_side(*drive_);
    return folder != nullptr ? folder->remove(path) : EROFS;
  }
  dos::Result<std::optional<std::uint64_t>> place(const dos::DriveNames& path) override {
    note("place", path);
    return drive_->place(path);
  }
  dos::Result<dos::FoundDirectory> find_directory(const dos::DriveNames& path) override {
    note("find directory", path);
    return drive_->find_directory(path);
  }
  // A name in a directory found: no walk from the root.
  dos::Result<std::unique_ptr<dos::Input>> open_in(const dos::FoundDirectory& directory,
                                                   std::string_view name,
                                                   dos::Reach reach) override {
    note("open in", directory.path.joined() + " " + std::string(name));
    return drive_->open_in(directory, name, reach);
  }
  bool writable() const override { return dos::writable(*drive_); }
  int check_folder_for_writing(const dos::DriveNames& path) override {
    dos::FolderSide* folder = dos::folder_side(*drive_);
    return folder != nullptr ? folder->check_folder_for_writing(path) : EROFS;
  }
  std::optional<std::string> host_path_of(const dos::DriveNames& path) const override {
    return dos::host_path_of(*drive_, path);
  }

 private:
  void note(const char* what, const dos::DriveNames& path) { note(what, path.joined()); }
  void note(const char* what, std::string_view path) {
    log_.push_back(std::string(1, letter_) + " " + what + " " + std::string(path));
  }
  char letter_;
  std::unique_ptr<dos::Drive> drive_;
  Log& log_;
};

// A disc whose one list, A\files.bbs, holds "list", its drive's calls
// written to `log`.
std::unique_ptr<LoggedDrive> logged_disc(char letter, Log& log) {
  auto source = std::make_unique<MemoryDrive>();
  source->dirs.insert("A");
  source->files["A/files.bbs"] = "list";
  return std::make_unique<LoggedDrive>(letter, std::move(source), log);
}

TEST(BuiltinCopy, FindsItsSourceAndTargetOnceEach) {
  const Log first_lookups = {"M open A/files.bbs", "N exists LISTS/HC001.BBS", "N exists LISTS",
                             "N list LISTS"};
  struct Case {
    const char* name;
    const char* earlier;  // the copy there before, nullptr for none
    bool writable;
    Log log;
  } cases[] = {
      {"first", nullptr, true,
       [&] {
         Log log = first_lookups;
         log.push_back("N create LISTS/HC001.BBS");
         return log;
       }()},
      {"equal",
       "list",
       true,
       {"M open A/files.bbs", "N exists LISTS/HC001.BBS", "N open LISTS/HC001.BBS"}},
      {"changed",
       "lost",
       true,
       {"M open A/files.bbs", "N exists LISTS/HC001.BBS", "N open LISTS/HC001.BBS",
        "N create LISTS/HC001.BBS"}},
      // The line that says where the target lies takes the names found,
      // not looked up again.
      {"not writable", nullptr, false, first_lookups},
  };
  for (const Case& c : cases) {
    Log log;
    auto target = std::make_unique<MemoryDrive>();
    MemoryDrive& lists = *target;
    target->read_only = !c.writable;
    target->dirs.insert("LISTS");
    if (c.earlier) target->files["LISTS/HC001.BBS"] = c.earlier;
    dos::DriveTable table = own_table();
    table.mount('M', logged_disc('M', log));
    table.mount('N', std::make_unique<LoggedDrive>('N', std::move(target), log));
    dos::Copier copier(dos::CopySettings{}, table);
    testing::internal::CaptureStderr();
    const bool copied = copier.copy(dos::copy_job("M:\\A\\files.bbs", "N:\\LISTS\\HC001.BBS",
                                                  "\\A")) == dos::Copied::made;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(copied, c.writable) << c.name;
    EXPECT_EQ(said.empty(), c.writable) << c.name << ": " << said;
    EXPECT_EQ(log, c.log) << c.name;
    EXPECT_EQ(lists.files.count("LISTS/HC001.BBS") ? lists.files["LISTS/HC001.BBS"] : "none",
              c.writable ? "list" : "none")
        << c.name;
  }
}

TEST(ReadAheadCopy, WalksToEachSourceOnceAndFindsItsListInTheDirectoryFound) {
  // Three areas on an image, their lists named in capitals on the disc and
  // typed in lower case: each area's directory is walked to once, from the
  // root, in the order of the places, and its list found in it, as typed
  // and then in capitals, with no walk from the root again.
  kit_test::HandImage image(40);
  image.three_area_root();
  for (std::uint32_t area = 0; area < 3; ++area) {
    image.directory(20 + area, {{"FILES.BBS;1", 30 + area, 4}});
    image.fill(30 + area, std::string("lst") + static_cast<char>('A' + area));
  }
  Log log;
  dos::DriveTable table = own_table();
  table.mount('M', std::make_unique<LoggedDrive>(
                       'M',
                       dos::open_iso9660_drive(
                           std::make_unique<kit_test::MemorySource>(image.bytes()), std::nullopt)
                           .drive,
                       log));
  auto lists = std::make_unique<MemoryDrive>();
  MemoryDrive& copies = *lists;
  lists->read_only = false;
  table.mount('N', std::move(lists));
  dos::Copier copier(dos::CopySettings{}, table);
  copier.read_ahead('M', 'N');
  std::vector<dos::CopyJob> jobs;
  for (const char* area : {"C", "A", "B"}) {
    jobs.push_back(dos::copy_job(std::string("M:\\") + area + "\\files.bbs",
                                 std::string("N:\\") + area + ".BBS", std::string("\\") + area));
  }
  copier.start_window(std::move(jobs));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(copier.copy(i), dos::Copied::made);
  EXPECT_EQ(log, (Log{"M place ",  // whether the drive's files have places
                      "M find directory C", "M find directory A", "M find directory B",
                      "M open in A files.bbs", "M open in A FILES.BBS", "M open in B files.bbs",
                      "M open in B FILES.BBS", "M open in C files.bbs", "M open in C FILES.BBS"}));
  EXPECT_EQ(copies.files["A.BBS"], "lstA");
  EXPECT_EQ(copies.files["C.BBS"], "lstC");
}

#ifndef _WIN32
TEST(InterpreterCopy, LooksAgainAtWhatTheInterpreterMayHaveChanged) {
  // The interpreter writes its copy under a lower-case name, and meanwhile
  // an earlier list copy appears under one: both are found again, by the
  // case rule, after it ran, and the copy lands in the earlier one.
  kit_test::Scratch scratch;
  std::filesystem::create_directories(scratch / "c");
  scratch.write("list.txt", "list");
  const std::string list = (scratch / "list.txt").string(), dir = (scratch / "c").string();
  const std::string interpreter = kit_test::fake_interpreter::make(
      scratch,
      "cat '" + list + "' > '" + dir + "/hc001.$$$'\nprintf earlier > '" + dir + "/hc001.bbs'\n");
  Log log;
  dos::DriveTable table = own_table();
  table.mount('M', logged_disc('M', log));
  table.mount('C', std::make_unique<LoggedDrive>(
                       'C', dos::host::open_folder_drive((scratch / "c").string()).value, log));
  dos::Copier copier(dos::CopySettings{.comspec = interpreter}, table);
  testing::internal::CaptureStderr();
  EXPECT_EQ(copier.copy(dos::copy_job("M:\\A\\files.bbs", "C:\\HC001.BBS", "\\A")),
            dos::Copied::made);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(scratch.files(), (std::vector<std::string>{"c/hc001.bbs", "fake/COMMAND", "list.txt"}));
  EXPECT_EQ(scratch.read("c/hc001.bbs"), "list");
  EXPECT_EQ(log, (Log{// the source, held open for the check, found as it is opened
                      "M open A/files.bbs",
                      // the target and the name beside it, before
                      "C exists HC001.BBS", "C list ", "C exists HC001.$$$",
                      // both again, after
                      "C exists HC001.$$$", "C list ", "C exists hc001.$$$", "C open hc001.$$$",
                      "C exists HC001.BBS", "C exists hc001.bbs", "C create hc001.bbs",
                      "C remove hc001.$$$"}));
}

// A host folder as a drive, logged, on which `change` is made on the host
// between the open that compares a copy's target and the replace.
class ChangedAfterOpen : public LoggedDrive {
 public:
  ChangedAfterOpen(std::unique_ptr<dos::Drive> drive, Log& log, std::function<void()> change)
      : ChangedAfterOpen(dos::folder_side(*drive), std::move(drive), log, std::move(change)) {}
  dos::OpenedTarget open_target(const dos::DriveNames& path) override {
    dos::OpenedTarget opened = folder_->open_target(path);
    if (change_) std::exchange(change_, nullptr)();
    return opened;
  }
  dos::Result<std::unique_ptr<dos::NewFile>> create_seen(const dos::DriveNames& path,
                                                         const dos::host::Target& seen) override {
    return folder_->create_seen(path, seen);
  }

 private:
  // The drive taken by reference, so that its folder side is found
  // before it is moved.
  ChangedAfterOpen(dos::FolderSide* folder, std::unique_ptr<dos::Drive>&& drive, Log& log,
                   std::function<void()> change)
      : LoggedDrive('C', std::move(drive), log), folder_(folder), change_(std::move(change)) {}
  dos::FolderSide* folder_;
  std::function<void()> change_;
};

// The target is looked up once, by the open that compares it, and the
// replace goes by what that open saw. Whatever is put under its name
// between the two is never written through: a directory is refused as
// one, a link is replaced itself (the file it names, here standing for the
// disc's, is left alone), a file gone is made again.
TEST(BuiltinCopy, TargetChangedAfterItsOpenIsNeverWrittenThrough) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path& copy)> change;
    bool made;
  } cases[] = {
      {"a directory put in its place",
       [](const fs::path& copy) {
         fs::rename(copy, copy.parent_path() / "away");
         fs::create_directory(copy);
       },
       false},
      {"a link to the disc's list put in its place",
       [](const fs::path& copy) {
         fs::remove(copy);
         fs::create_symlink("../disc/FILES.BBS", copy);
       },
       true},
      {"removed", [](const fs::path& copy) { fs::remove(copy); }, true},
  };
  for (const Case& c : cases) {
    kit_test::Scratch scratch;
    scratch.write("disc/FILES.BBS", "disc");
    scratch.write("c/HC001.BBS", "lost");  // as long as the list: read to compare
    const fs::path copy = scratch / "c/HC001.BBS";
    Log log;
    dos::DriveTable table = own_table();
    table.mount('M', logged_disc('M', log));
    table.mount('C', std::make_unique<ChangedAfterOpen>(
                         dos::host::open_folder_drive((scratch / "c").string()).value, log,
                         [&] { c.change(copy); }));
    dos::Copier copier(dos::CopySettings{}, table);
    testing::internal::CaptureStderr();
    const dos::Copied copied =
        copier.copy(dos::copy_job("M:\\A\\files.bbs", "C:\\HC001.BBS", "\\A"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(copied == dos::Copied::made, c.made) << c.name << ": " << said;
    EXPECT_EQ(scratch.read("disc/FILES.BBS"), "disc") << c.name;
    if (c.made) {
      EXPECT_EQ(said, "") << c.name;
      EXPECT_FALSE(fs::is_symlink(copy)) << c.name;
      EXPECT_EQ(scratch.read("c/HC001.BBS"), "list") << c.name;
    } else {
      EXPECT_NE(said.find("can't write C:\\HC001.BBS: " + std::string(std::strerror(EISDIR))),
                std::string::npos)
          << c.name << ": " << said;
      EXPECT_TRUE(fs::is_directory(copy)) << c.name;
      EXPECT_TRUE(fs::is_empty(copy)) << c.name;
      EXPECT_EQ(scratch.read("c/away"), "lost") << c.name;
    }
    for (const std::string& file : scratch.files()) {
      EXPECT_EQ(file.find(".tmp"), std::string::npos) << c.name << ": " << file;
    }
    // Looked up by its open alone: no lookup by name before it.
    EXPECT_EQ(std::count(log.begin(), log.end(), "C exists HC001.BBS"), 0) << c.name;
  }
}
#endif

}  // namespace
