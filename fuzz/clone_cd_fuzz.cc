// The CloneCD descriptor's decoder over any text.
#include "described_image_check.h"
#include "dos/disc/clone-cd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz_check::check(dos::parse_clone_cd(text), {});
  return 0;
}
