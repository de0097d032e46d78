// The drive model the image drive's reads are measured by: the published
// figures where each of its seek curves is fitted to them, no seek for reads that follow on,
// seeks that cost more the further they go, and a sweep of a run's blocks
// that no order of the same reads beats.
#include "cd_drive_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "dos/disc/disc.h"
#include "drive_names.h"
#include "drive_timed_source.h"
#include "hand_image.h"

namespace {

using kit_test::CdDriveModel;

TEST(CdDriveModel, FittedToAPublishedAverageAndFullStrokeAtTheDiscsRates) {
  EXPECT_EQ(kit_test::block_at_stroke(0), 0u);
  EXPECT_EQ(kit_test::block_at_stroke(1), kit_test::full_disc_blocks);
  EXPECT_NEAR(kit_test::seek_seconds(0, kit_test::block_at_stroke(1.0 / 3)),
              kit_test::average_access_seconds, 1e-6);
  EXPECT_NEAR(kit_test::seek_seconds(kit_test::full_disc_blocks, 0), kit_test::full_stroke_seconds,
              1e-6);
  // A third of the stroke anywhere on the disc costs the same.
  EXPECT_NEAR(kit_test::seek_seconds(kit_test::block_at_stroke(0.5),
                                     kit_test::block_at_stroke(0.5 + 1.0 / 3)),
              kit_test::average_access_seconds, 1e-6);
  // 48x at the outer edge, 48·25/58 at the inner; a full disc in about two
  // minutes.
  const std::uint64_t second_outside = 48 * 75;
  EXPECT_NEAR(kit_test::transfer_seconds(kit_test::full_disc_blocks - second_outside,
                                         kit_test::full_disc_blocks),
              1, 0.01);
  EXPECT_NEAR(kit_test::transfer_seconds(0, 48 * 75 * 25 / 58), 1, 0.01);
  EXPECT_GT(kit_test::transfer_seconds(0, kit_test::full_disc_blocks), 100);
  EXPECT_LT(kit_test::transfer_seconds(0, kit_test::full_disc_blocks), 160);
}

TEST(CdDriveModel, TheCurveOfShortSeeksMeetsTheSameFiguresAndMakesShortHopsCheap) {
  using kit_test::block_at_stroke;
  using kit_test::SeekCurve;
  auto seek = [](double from, double to, SeekCurve curve) {
    return kit_test::seek_seconds(block_at_stroke(from), block_at_stroke(to), curve);
  };
  EXPECT_NEAR(seek(0, 1.0 / 3, SeekCurve::short_seeks), kit_test::average_access_seconds, 1e-6);
  EXPECT_NEAR(seek(1, 0, SeekCurve::short_seeks), kit_test::full_stroke_seconds, 1e-6);
  // Half a turn: a turn is the pass over one of the 625 turns in a mm of
  // radius (1/33 of the stroke), near the 2.9 ms a published 40x drive's
  // 3.5 ms make at 48x.
  const double turn =
      kit_test::transfer_seconds(block_at_stroke(0.5), block_at_stroke(0.5 + 1.0 / 33)) / 625;
  EXPECT_NEAR(kit_test::half_turn_seconds(), turn / 2, 1e-6);
  EXPECT_NEAR(kit_test::half_turn_seconds(), 0.0031, 0.0002);
  EXPECT_NEAR(seek(0.4, 0.4, SeekCurve::short_seeks), kit_test::half_turn_seconds(), 1e-9);
  // A hop of one turn, of a hundredth of the stroke: a few ms, under twenty.
  struct Hop {
    double stroke, least, most;
  };
  for (const Hop hop : {Hop{1.0 / (33 * 625), 0.003, 0.005}, Hop{0.01, 0.010, 0.020}}) {
    EXPECT_GT(seek(0.2, 0.2 + hop.stroke, SeekCurve::short_seeks), hop.least) << hop.stroke;
    EXPECT_LT(seek(0.2, 0.2 + hop.stroke, SeekCurve::short_seeks), hop.most) << hop.stroke;
  }
  // Longer seeks cost more; short of a third of the stroke the curve is
  // below the line, past it no further from it than a few ms.
  double before = 0;
  for (double stroke = 0.001; stroke <= 1; stroke += 0.001) {
    const double now = seek(0, stroke, SeekCurve::short_seeks);
    EXPECT_GT(now, before) << stroke;
    before = now;
    if (stroke < 1.0 / 3 - 1e-9) {
      EXPECT_LT(now, seek(0, stroke, SeekCurve::line)) << stroke;
    } else {
      EXPECT_NEAR(now, seek(0, stroke, SeekCurve::line), 0.005) << stroke;
    }
  }
  // A model of the curve seeks by it, and so does its sweep.
  CdDriveModel model(SeekCurve::short_seeks);
  model.read_blocks(100'000, 1);
  const double first = model.seconds();
  model.read_blocks(105'000, 1);
  EXPECT_NEAR(model.seconds() - first,
              kit_test::seek_seconds(100'001, 105'000, SeekCurve::short_seeks) +
                  kit_test::transfer_seconds(105'000, 105'001),
              1e-9);
  EXPECT_NEAR(model.sweep_seconds(), model.seconds(), 1e-9);
}

TEST(CdDriveModel, ReadsThatFollowOnCostTheirTransferAlone) {
  CdDriveModel whole, blocks, pieces;
  whole.read_blocks(0, 1000);
  for (std::uint64_t block = 0; block < 1000; ++block) blocks.read_blocks(block, 1);
  for (std::uint64_t offset = 0; offset < 1000 * 2048; offset += 640) pieces.read(offset, 640);
  for (const CdDriveModel* model : {&whole, &blocks, &pieces}) {
    EXPECT_EQ(model->seeks(), 0u);
    EXPECT_NEAR(model->seconds(), kit_test::transfer_seconds(0, 1000), 1e-9);
    EXPECT_EQ(model->distinct_blocks(), 1000u);
  }
}

// After one block read at 100,000, the cost of a second read of one block.
TEST(CdDriveModel, ASecondReadCostsBySeekOrGapOrNothing) {
  constexpr std::uint64_t at = 100'000;
  struct Case {
    std::uint64_t next;
    std::uint64_t seeks;
    double seconds;  // beyond the first read's
  };
  using kit_test::seek_seconds;
  using kit_test::transfer_seconds;
  const std::vector<Case> cases = {
      // Held by the buffer; following on; a short gap read through.
      {at, 0, 0},
      {at + 1, 0, transfer_seconds(at + 1, at + 2)},
      {at + 11, 0, transfer_seconds(at + 1, at + 12)},
      // A seek ahead, one just behind, one back to the start.
      {at + 5'000, 1, seek_seconds(at + 1, at + 5'000) + transfer_seconds(at + 5'000, at + 5'001)},
      {at - 1, 1, seek_seconds(at + 1, at - 1) + transfer_seconds(at - 1, at)},
      {16, 1, seek_seconds(at + 1, 16) + transfer_seconds(16, 17)},
  };
  for (const Case& c : cases) {
    CdDriveModel model;
    model.read_blocks(at, 1);
    const double first = model.seconds();
    const std::uint64_t first_seeks = model.seeks();
    model.read_blocks(c.next, 1);
    EXPECT_EQ(model.seeks() - first_seeks, c.seeks) << c.next;
    EXPECT_NEAR(model.seconds() - first, c.seconds, 1e-9) << c.next;
  }
  // Reading through a short gap is cheaper than seeking over it; further
  // seeks cost more.
  EXPECT_LT(kit_test::transfer_seconds(at + 1, at + 11), kit_test::seek_seconds(at + 1, at + 11));
  EXPECT_LT(kit_test::seek_seconds(at, at - 10), kit_test::seek_seconds(at, at - 10'000));
  EXPECT_LT(kit_test::seek_seconds(at, at - 10'000), kit_test::seek_seconds(at, 0));
}

TEST(CdDriveModel, NoOrderOfARunsReadsBeatsTheSweepOverTheirBlocks) {
  std::mt19937 random(30);
  for (int round = 0; round < 300; ++round) {
    // Reads over the whole disc, over a few megabytes, and some in runs.
    const std::uint64_t span = round % 3 == 0 ? kit_test::full_disc_blocks : 3'000;
    std::uniform_int_distribution<std::uint64_t> where(0, span), length(1, 40);
    // The same reads under each seek curve.
    CdDriveModel run, short_seeks(kit_test::SeekCurve::short_seeks);
    for (int read = 0; read < 60; ++read) {
      const std::uint64_t first = where(random), next = first + 40;
      const std::uint64_t count = length(random);
      const std::uint64_t next_count = round % 2 == 0 ? length(random) : 0;
      for (CdDriveModel* model : {&run, &short_seeks}) {
        model->read_blocks(first, count);
        if (round % 2 == 0) model->read_blocks(next, next_count);
      }
    }
    EXPECT_LE(run.sweep_seconds(), run.seconds() + 1e-9) << round;
    EXPECT_LE(short_seeks.sweep_seconds(), short_seeks.seconds() + 1e-9) << round;
  }
  // A run that is itself a forward pass is its own sweep, and reading its
  // blocks again changes no sweep.
  CdDriveModel forward;
  for (std::uint64_t block = 20; block < 300'000; block += 1'500) forward.read_blocks(block, 2);
  EXPECT_NEAR(forward.sweep_seconds(), forward.seconds(), 1e-9);
  const double sweep = forward.sweep_seconds();
  forward.read_blocks(20, 2);
  forward.read_blocks(1'520, 1);
  EXPECT_NEAR(forward.sweep_seconds(), sweep, 1e-9);
}

TEST(CdDriveModel, AnAreaReadAsDirectoryNearTheStartThenListFarOutCostsTwoLongSeeks) {
  // Directories in the first blocks, lists over the rest of the disc, as a
  // mastering tool lays them out: two long seeks an area.
  CdDriveModel run;
  constexpr std::uint64_t areas = 200;
  for (std::uint64_t area = 0; area < areas; ++area) {
    run.read_blocks(20 + area, 1);
    run.read_blocks(1'000 + area * 1'500, 1);
  }
  EXPECT_EQ(run.seeks(), 2 * areas - 1);
  EXPECT_GT(run.seconds(), 2 * areas * kit_test::seek_seconds(0, 1'500));
  EXPECT_GT(run.seconds() / run.sweep_seconds(), 2);
}

TEST(DriveTimedSource, AnImageOpenedThroughItReadsTheSameAndIsTimed) {
  kit_test::HandImage image(40);
  image.add(kit_test::HandImage::root_block, "FAR.TXT;1", 39, 5, 0);
  image.fill(39, "hello");
  CdDriveModel model;
  dos::HostDrive opened =
      dos::open_iso9660_drive(std::make_unique<kit_test::DriveTimedSource>(
                                  std::make_unique<kit_test::MemorySource>(image.bytes()), model),
                              std::nullopt);
  ASSERT_NE(opened.drive, nullptr) << opened.why;
  dos::Result<std::unique_ptr<dos::Input>> file =
      opened.drive->open(kit_test::names("FAR.TXT"), dos::Reach::inside);
  ASSERT_TRUE(file.ok());
  std::string bytes(16, '\0');
  dos::Result<std::size_t> got = file.value->read(bytes.data(), bytes.size());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(bytes.substr(0, got.value), "hello");
  // The volume's descriptors, the root and the file: blocks 16 to 18 and
  // 39 at least, and a seek or a gap read through on the way.
  EXPECT_GE(model.distinct_blocks(), 4u);
  EXPECT_GT(model.seconds(), kit_test::transfer_seconds(16, 40) - 1e-9);
  EXPECT_LE(model.sweep_seconds(), model.seconds() + 1e-9);
}

}  // namespace
