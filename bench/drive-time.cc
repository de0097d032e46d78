// The time a CD-ROM drive would take over a run's reads of a disc image
// (tests/support/cd_drive_model.h), against one forward sweep over exactly
// the blocks they read. Reads the run's reads on standard input, one
// "offset length" pair of byte counts a line, in the order made; prints
// "run-seconds sweep-seconds seeks distinct-blocks reads".
#include <cstdint>
#include <cstdio>

#include "tests/support/cd_drive_model.h"

int main() {
  kit_test::CdDriveModel drive;
  unsigned long long offset = 0, length = 0;
  std::uint64_t reads = 0;
  while (std::scanf("%llu %llu", &offset, &length) == 2) {
    drive.read(offset, length);
    ++reads;
  }
  if (std::ferror(stdin) || !std::feof(stdin)) {
    std::fprintf(stderr, "drive-time: expected lines of offset and length\n");
    return 1;
  }
  std::printf("%.6f %.6f %llu %llu %llu\n", drive.seconds(), drive.sweep_seconds(),
              static_cast<unsigned long long>(drive.seeks()),
              static_cast<unsigned long long>(drive.distinct_blocks()),
              static_cast<unsigned long long>(reads));
  return 0;
}
