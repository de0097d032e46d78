// Lists read ahead of their copies, in-process: a disc laid out as
// genisoimage lays one out takes a modelled drive about one sweep; a list that
// fails to open or read fails at its own area's turn, the earlier copy
// kept; budgets smaller than one list still copy every list whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cd_drive_model.h"
#include "dos/copy/copy.h"
#include "dos/disc/disc.h"
#include "dos/drives/drives.h"
#include "dos/process/process.h"
#include "drive_timed_source.h"
#include "hand_image.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using kit_test::crlf;
using kit_test::Scratch;

constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();

// An image in memory: reads that touch blocks
// from `bad_from` up to `bad_to` fail, and the disc is another once a read
// has touched block `changed_at`.
class FaultySource : public dos::ImageSource {
 public:
  explicit FaultySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool same_disc() override { return !changed_; }

  std::uint64_t bad_from = never, bad_to = never, changed_at = never;

 protected:
  dos::Result<std::size_t> read_some_at(std::uint64_t offset,
                                        std::span<unsigned char> into) override {
    const std::uint64_t first = offset / 2048, end = (offset + into.size() + 2047) / 2048;
    if (first <= changed_at && changed_at < end) changed_ = true;
    if (first < bad_to && bad_from < end) return {0, EIO};
    if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return {0, EIO};
    std::copy_n(bytes_.data() + offset, into.size(), into.data());
    return {into.size()};
  }

 private:
  std::string bytes_;
  bool changed_ = false;
};

// Drive M: the image, read through a modelled CD-ROM drive where `model`
// is given, once the drive is opened; drive C: a scratch folder; in a
// table of their own, with no environment.
class Drives {
 public:
  dos::DriveTable table{[](const char*) { return std::optional<std::string_view>(); },
                        [](std::string_view line) { dos::err().write(std::string(line) + "\n"); }};
  Drives(const std::string& image, const Scratch& scratch,
         kit_test::CdDriveModel* model = nullptr) {
    auto source = std::make_unique<FaultySource>(image);
    disc = source.get();
    std::unique_ptr<dos::ImageSource> disc = std::move(source);
    if (model != nullptr)
      disc = std::make_unique<kit_test::DriveTimedSource>(std::move(disc), *model);
    table.mount('M', dos::open_iso9660_drive(std::move(disc), std::nullopt).drive);
    // What opening the drive read is not the run's.
    if (model != nullptr) *model = kit_test::CdDriveModel();
    table.mount('C', dos::host::open_folder_drive(scratch.path().string()).value);
  }
  // Copies by the built-in copy, read ahead where `planned`.
  dos::Copier copier(bool planned, dos::ReadAheadBudget budget = {}) {
    dos::Copier copier(dos::CopySettings{}, table);
    if (planned) copier.read_ahead('M', 'C', budget);
    return copier;
  }
  Drives(const Drives&) = delete;
  Drives& operator=(const Drives&) = delete;
  FaultySource* disc = nullptr;
};

// Copies each area's list to C:\<area>.BBS as quorvel's loop does, a
// window at a time, each area's name on standard error before its copy
// as the executing line comes; what standard error shows.
std::string copy_areas(dos::Copier copier, const std::vector<std::string>& areas) {
  testing::internal::CaptureStderr();
  for (std::size_t first = 0; first < areas.size(); first += copier.window()) {
    const std::size_t count = std::min(copier.window(), areas.size() - first);
    std::vector<dos::CopyJob> jobs;
    for (std::size_t i = first; i < first + count; ++i) {
      const std::string& area = areas[i];
      jobs.push_back(dos::copy_job("M:\\" + area + "\\files.bbs",
                                   "C:\\" + area.substr(area.rfind('\\') + 1) + ".BBS",
                                   "\\" + area));
    }
    copier.start_window(std::move(jobs));
    for (std::size_t i = 0; i < count; ++i) {
      dos::err().write(areas[first + i] + "\n");
      copier.copy(i);
    }
  }
  dos::err().flush();
  return testing::internal::GetCapturedStderr();
}

TEST(ReadAhead, AGenisoimageDiscTakesTheDriveTimeOfOneSweep) {
  // 300 areas, a hundred to a set, as the bench lays them out, each list
  // with a file beside it; genisoimage puts every directory first, not in
  // the index's order, and the files after them. In windows of a hundred
  // areas, and of all of them.
  constexpr std::size_t area_count = 300;
  Scratch scratch;
  std::vector<std::string> areas;
  for (std::size_t n = 0; n < area_count; ++n) {
    const std::string number = std::to_string(1000 + n);
    areas.push_back("SET" + std::to_string(n / 100) + "\\AREA" + number);
    std::string dir = "disc/SET" + std::to_string(n / 100) + "/AREA" + number;
    scratch.write(dir + "/FILES.BBS", "FILE" + number + ".ZIP  a file\r\n");
    scratch.write(dir + "/PROG" + number + ".ZIP", std::string(20000, 'z'));
  }
  ASSERT_EQ(std::system(("genisoimage -quiet -l -o '" + (scratch / "disc.iso").string() + "' '" +
                         (scratch / "disc").string() + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string image = kit_test::read_file(scratch / "disc.iso");
  std::string lines;
  for (const std::string& area : areas) lines += area + "\n";
  struct Case {
    bool planned;
    std::size_t window;
  };
  for (const Case c : {Case{true, 100}, Case{true, 300}, Case{false, 300}}) {
    Scratch copies;
    kit_test::CdDriveModel model;
    Drives drives(image, copies, &model);
    EXPECT_EQ(copy_areas(drives.copier(c.planned, {.sources = c.window}), areas), crlf(lines));
    const double times_sweep = model.seconds() / model.sweep_seconds();
    if (c.planned) {
      EXPECT_LE(times_sweep, 1.3) << c.window << ": " << model.seconds() << " s";
    } else {
      // Each list's lookup sends the head back to the directories.
      EXPECT_GT(times_sweep, 2) << model.seconds() << " s";
    }
    for (std::size_t n = 0; n < area_count; ++n) {
      const std::string number = std::to_string(1000 + n);
      ASSERT_EQ(copies.read("AREA" + number + ".BBS"), "FILE" + number + ".ZIP  a file\r\n");
    }
  }
}

// A disc of five areas: A, B and C, whose lists lie on the disc as B, A,
// C; N, whose directory holds no list; and M, whose list is three extents.
struct FiveAreas {
  const std::string a = std::string(3000, 'a'), b = std::string(5000, 'b'), c = "list of C\r\n";
  const std::string m = std::string(2048, 'm') + std::string(2048, 'n') + "end of M\r\n";
  const std::vector<std::string> areas{"A", "B", "N", "M", "C"};
  kit_test::HandImage image{70};
  FiveAreas() {
    using Entry = kit_test::HandImage::Entry;
    image.directory(kit_test::HandImage::root_block, {{"A", 20, 2048, 0x02},
                                                      {"B", 21, 2048, 0x02},
                                                      {"C", 22, 2048, 0x02},
                                                      {"M", 24, 2048, 0x02},
                                                      {"N", 23, 2048, 0x02}});
    image.directory(20, {Entry{"FILES.BBS;1", 40, 3000}});
    image.directory(21, {Entry{"FILES.BBS;1", 30, 5000}});
    image.directory(22, {Entry{"FILES.BBS;1", 50, 11}});
    image.directory(23, {Entry{"README.TXT;1", 51, 5}});
    image.directory(24, {Entry{"FILES.BBS;1", 60, 2048, 0x80}, Entry{"FILES.BBS;1", 61, 2048, 0x80},
                         Entry{"FILES.BBS;1", 62, 10}});
    image.fill(40, a);
    image.fill(30, b);
    image.fill(50, c);
    image.fill(60, m);
  }
};

TEST(ReadAhead, AListThatFailsFailsAtItsOwnAreaWithTheEarlierCopyKept) {
  const FiveAreas disc;
  const std::string no_list = ": can't copy M:\\N\\files.bbs: No such file or directory\n";
  struct Case {
    const char* what;
    std::uint64_t bad = never, changed = never;  // a block
    std::string err;
    std::vector<std::string> copied;  // the areas whose copy is the disc's list
  };
  const Case cases[] = {
      {"B's second block unreadable",
       31,
       never,
       "A\nB\n: can't copy M:\\B\\files.bbs: Input/output error\nN\n" + no_list + "M\nC\n",
       {"A", "M", "C"}},
      {"the disc changed while A is read, after B",
       never,
       40,
       "A\n: can't copy M:\\A\\files.bbs: Disc changed during the run\nB\nN\n" + no_list +
           "M\n: can't copy M:\\M\\files.bbs: Disc changed during the run\n"
           "C\n: can't copy M:\\C\\files.bbs: Disc changed during the run\n",
       {"B"}},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    for (const std::string& area : disc.areas) scratch.write(area + ".BBS", "earlier\r\n");
    Drives drives(disc.image.bytes(), scratch);
    drives.disc->bad_from = c.bad;
    drives.disc->bad_to = c.bad == never ? never : c.bad + 1;
    drives.disc->changed_at = c.changed;
    EXPECT_EQ(copy_areas(drives.copier(true), disc.areas), crlf(c.err)) << c.what;
    for (const std::string& area : disc.areas) {
      const bool copied = std::find(c.copied.begin(), c.copied.end(), area) != c.copied.end();
      const std::string list = area == "A"   ? disc.a
                               : area == "B" ? disc.b
                               : area == "C" ? disc.c
                                             : disc.m;
      EXPECT_EQ(scratch.read(area + ".BBS"), copied ? list : "earlier\r\n")
          << c.what << ": " << area;
    }
  }
}

TEST(ReadAhead, BudgetsSmallerThanAListStillCopyEveryListWhole) {
  // 0 bytes: nothing held; 1,000: no list but C's; 4,200: A's and C's,
  // not B's, which comes first, and M's, of no size told, in part; in
  // windows of two, 3,000: A's, then M's in part; in windows of one.
  const FiveAreas disc;
  const std::vector<dos::ReadAheadBudget> budgets{{.bytes = 0},
                                                  {.bytes = 1000},
                                                  {.bytes = 4200},
                                                  {.bytes = 3000, .sources = 2},
                                                  {.bytes = 1000, .sources = 1},
                                                  {}};
  for (const dos::ReadAheadBudget& budget : budgets) {
    Scratch scratch;
    Drives drives(disc.image.bytes(), scratch);
    EXPECT_EQ(copy_areas(drives.copier(true, budget), disc.areas),
              crlf("A\nB\nN\n: can't copy M:\\N\\files.bbs: No such file or directory\nM\nC\n"))
        << budget.bytes << " " << budget.sources;
    EXPECT_EQ(scratch.read("A.BBS"), disc.a);
    EXPECT_EQ(scratch.read("B.BBS"), disc.b);
    EXPECT_EQ(scratch.read("C.BBS"), disc.c);
    EXPECT_EQ(scratch.read("M.BBS"), disc.m) << budget.bytes << " " << budget.sources;
  }
}

TEST(ReadAhead, AWindowPastItsHeldBytesIsLookedUpInPartsEachWithinThem) {
  // The held bytes of all five areas, of two, and of less than one, which
  // looks each up alone at its turn. Every copy is the disc's list
  // whatever the parts; the parts show once the disc changes as A's list
  // is read: an area looked up with A was found on the first disc, one
  // looked up after A's copy finds the other.
  const FiveAreas disc;
  const std::size_t area = dos::held_area_bytes(2 * std::string("M:\\A\\files.bbs").size());
  const std::string no_list = ": can't copy M:\\N\\files.bbs: No such file or directory\n";
  auto changed = [](const std::string& name) {
    return ": can't copy M:\\" + name + "\\files.bbs: Disc changed during the run\n";
  };
  struct Case {
    std::size_t held;
    std::string err;                  // with the disc changed at A's list
    std::vector<std::string> copied;  // then, the areas whose copy is the disc's list
  };
  const Case cases[] = {
      {5 * area,
       "A\n" + changed("A") + "B\nN\n" + no_list + "M\n" + changed("M") + "C\n" + changed("C"),
       {"B"}},
      // A and B, then N and M, then C: B's list read before A's.
      {2 * area,
       "A\n" + changed("A") + "B\nN\n" + changed("N") + "M\n" + changed("M") + "C\n" + changed("C"),
       {"B"}},
      {0,
       "A\n" + changed("A") + "B\n" + changed("B") + "N\n" + changed("N") + "M\n" + changed("M") +
           "C\n" + changed("C"),
       {}},
  };
  for (const Case& c : cases) {
    const dos::ReadAheadBudget budget{.held = c.held};
    {
      Scratch scratch;
      Drives drives(disc.image.bytes(), scratch);
      EXPECT_EQ(copy_areas(drives.copier(true, budget), disc.areas),
                crlf("A\nB\nN\n" + no_list + "M\nC\n"))
          << c.held;
      EXPECT_EQ(scratch.read("A.BBS"), disc.a) << c.held;
      EXPECT_EQ(scratch.read("B.BBS"), disc.b) << c.held;
      EXPECT_EQ(scratch.read("C.BBS"), disc.c) << c.held;
      EXPECT_EQ(scratch.read("M.BBS"), disc.m) << c.held;
    }
    Scratch scratch;
    for (const std::string& name : disc.areas) scratch.write(name + ".BBS", "earlier\r\n");
    Drives drives(disc.image.bytes(), scratch);
    drives.disc->changed_at = 40;
    EXPECT_EQ(copy_areas(drives.copier(true, budget), disc.areas), crlf(c.err)) << c.held;
    for (const std::string& name : disc.areas) {
      const bool copied = std::find(c.copied.begin(), c.copied.end(), name) != c.copied.end();
      EXPECT_EQ(scratch.read(name + ".BBS") != "earlier\r\n", copied) << c.held << ": " << name;
    }
  }
}

}  // namespace
