// The time a CD-ROM drive would take over a run's reads of a disc image
// (tests/support/cd_drive_model.h), against one forward sweep over exactly
// the blocks they read, under each of the model's seek curves. Reads the
// run's reads on standard input, one "offset length" pair of byte counts a
// line, in the order made; prints "run-seconds sweep-seconds seeks
// distinct-blocks reads" under the first model's curve (a line through the
// average and the full stroke), then "run-seconds sweep-seconds seeks"
// under the curve of short seeks.
#include <cstdint>
#include <cstdio>

#include "tests/support/cd_drive_model.h"

int main() {
  kit_test::CdDriveModel line(kit_test::SeekCurve::line);
  kit_test::CdDriveModel short_seeks(kit_test::SeekCurve::short_seeks);
  unsigned long long offset = 0, length = 0;
  std::uint64_t reads = 0;
  while (std::scanf("%llu %llu", &offset, &length) == 2) {
    line.read(offset, length);
    short_seeks.read(offset, length);
    ++reads;
  }
  if (std::ferror(stdin) || !std::feof(stdin)) {
    std::fprintf(stderr, "drive-time: expected lines of offset and length\n");
    return 1;
  }
  std::printf("%.6f %.6f %llu %llu %llu %.6f %.6f %llu\n", line.seconds(), line.sweep_seconds(),
              static_cast<unsigned long long>(line.seeks()),
              static_cast<unsigned long long>(line.distinct_blocks()),
              static_cast<unsigned long long>(reads), short_seeks.seconds(),
              short_seeks.sweep_seconds(), static_cast<unsigned long long>(short_seeks.seeks()));
  return 0;
}
