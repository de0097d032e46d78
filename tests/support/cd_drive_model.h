// The time a CD-ROM drive would take over the reads a run makes of a disc,
// for tests and the bench to measure by, since no machine here has an
// optical drive. Arithmetic only: nothing here calls the host.
//
// The model, for a 48x drive reading a pressed disc of 2,048-byte blocks:
// - The disc is written at constant linear velocity from a radius of 25 mm
//   to 58 mm, a full disc (74 minutes) holding 333,000 blocks, so block b
//   lies at r(b) = sqrt(25² + (58² - 25²)·b / 333,000) mm.
// - It spins at constant angular velocity, 48x (7,200 KiB/s) at the outer
//   edge: a block at radius r is read at 48·75·r/58 blocks a second, so
//   reading from block a to block b takes a time proportional to
//   r(b) - r(a), about 2 minutes for a full disc.
// - A seek over a fraction x of the stroke (from the radius of the first
//   block of a full disc to that of its last) takes, by one of two curves
//   through a 48x drive's published average access time at a third of the
//   stroke and its full-stroke access time (below; both include the
//   settling of the head and the rotational latency):
//   - SeekCurve::line, the first model's: fixed + per_stroke·x, the line
//     through the two figures, which makes a hop of a few blocks cost
//     52.5 ms, as much as a third of the average;
//   - SeekCurve::short_seeks: half_turn + b·sqrt(x) + c·x. A head moved
//     at its greatest acceleration covers a distance d in a time that
//     grows as sqrt(d), which is what short seeks take; the line's part is
//     the run at the head's top speed that long seeks add. However short
//     the hop, a seek waits half a turn on average for its block to come
//     round: 3.1 ms at 48x, from the disc's own rate (a turn is 1/625 of
//     a pass over a millimetre of radius, at 1.6 µm between turns); the
//     page cited below gives 7 ms a turn for a 40x drive at 8,590 rpm,
//     3.5 ms on average, which at 48x is 2.9 ms. b and c are fitted so
//     that the curve meets the two published figures: a hop of one turn
//     then costs about 4 ms, one of a hundredth of the stroke 17 ms. No
//     published track-to-track figure of a 48x drive is used: the short
//     end is the half turn and the acceleration, not a figure fitted.
// - A read that continues the last costs its transfer only; one the
//   drive's buffer still holds (the last 128 KiB read, in one stretch)
//   costs nothing; one a little ahead costs the cheaper of a seek and
//   reading on through the gap, as a drive reads on where that is
//   quicker. Anything else is a seek, then the transfer.
// The host's own cache and the drive's read-ahead are not modelled: a
// block read again once out of the buffer is read from the disc again.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kit_test {

// A 48x drive's published figures, as drives of 32x to 52x give them
// (average access 75 to 100 ms, full stroke 150 to 200 ms): the average is
// taken at a third of the stroke, where it is commonly measured: the
// average seek is "statistically equivalent to the time to move the head
// one-third of the distance", "typically in the 85ms range" for CD-ROM
// drives (Head Movement Times,
// https://www.halolinux.us/hardware/head-movement-times.html).
inline constexpr double average_access_seconds = 0.085;
inline constexpr double full_stroke_seconds = 0.150;
// The spacing of the spiral's turns, in mm (1.6 µm: 625 turns a mm).
inline constexpr double track_pitch_mm = 0.0016;

// How a seek's time grows with its distance (see above).
enum class SeekCurve { line, short_seeks };
// The speed at the outer edge, in multiples of 75 blocks a second.
inline constexpr double outer_speed = 48;
// The drive's buffer, in blocks (128 KiB).
inline constexpr std::uint64_t buffer_blocks = 64;

// The geometry of a full disc.
inline constexpr std::uint64_t full_disc_blocks = 333'000;
inline constexpr double inner_radius_mm = 25;
inline constexpr double outer_radius_mm = 58;
inline constexpr std::uint64_t block_bytes = 2048;

// The radius at which `block` lies; blocks past a full disc lie further
// out on the same spiral.
double radius_mm(std::uint64_t block);
// The block at `fraction` of the stroke from the first.
std::uint64_t block_at_stroke(double fraction);
// The time of a seek from the head at block `from` to block `to`.
double seek_seconds(std::uint64_t from, std::uint64_t to, SeekCurve curve = SeekCurve::line);
// Half a turn of the disc at the model's speed: the least a seek takes
// on the curve of short seeks.
double half_turn_seconds();
// The time of reading blocks [first, end) in one pass.
double transfer_seconds(std::uint64_t first, std::uint64_t end);

class CdDriveModel {
 public:
  explicit CdDriveModel(SeekCurve curve = SeekCurve::line) : curve_(curve) {}

  // Adds a read of `length` bytes at byte `offset`: the blocks it touches.
  void read(std::uint64_t offset, std::uint64_t length);
  // Adds a read of `count` blocks from block `first`.
  void read_blocks(std::uint64_t first, std::uint64_t count);

  // The drive's time over the reads so far.
  double seconds() const { return seconds_; }
  // The seeks among them (a gap read through is none).
  std::uint64_t seeks() const { return seeks_; }
  // The blocks read, each counted once.
  std::uint64_t distinct_blocks() const;
  // One forward pass over exactly the blocks read so far, each once and in
  // the order of their addresses, with the same drive from the same start:
  // what a run that needs those blocks could take at best.
  double sweep_seconds() const;

 private:
  // What the blocks read make, sorted, each stretch once.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> merged() const;

  SeekCurve curve_;
  std::uint64_t head_ = 0;      // the block after the last read
  std::uint64_t buffered_ = 0;  // the first block the buffer still holds
  double seconds_ = 0;
  std::uint64_t seeks_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reads_;  // [first, end) of each read
};

}  // namespace kit_test
