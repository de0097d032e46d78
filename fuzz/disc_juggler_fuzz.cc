// The DiscJuggler image's decoder over any file, its tracks read where it
// places them.
#include <algorithm>

#include "described_image_check.h"
#include "dos/disc/disc-juggler.h"
#include "dos/io/budgets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t tail = std::min(size, dos::budget::disc_juggler_tail_bytes);
  const dos::DescribedImage described = dos::parse_disc_juggler({data + size - tail, tail}, size);
  fuzz_check::check(described, std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
