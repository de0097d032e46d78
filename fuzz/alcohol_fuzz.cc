// The Alcohol descriptor's decoder over any bytes.
#include "described_image_check.h"
#include "dos/disc/alcohol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_check::check(dos::parse_alcohol({data, size}), {});
  return 0;
}
