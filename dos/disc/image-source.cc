#include "dos/disc/image-source.h"

#include <cerrno>

namespace dos {

int ImageSource::read_at(std::uint64_t offset, std::span<unsigned char> into) {
  while (!into.empty()) {
    Result<std::size_t> got = read_some_at(offset, into);
    if (!got.ok()) return got.error;
    // The end of the image before the bytes asked for: an image cut since
    // it was opened, or a device that reads short.
    if (got.value == 0) return EIO;
    into = into.subspan(got.value);
    offset += got.value;
  }
  return 0;
}

}  // namespace dos
