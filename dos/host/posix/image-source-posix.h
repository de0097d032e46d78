// Disc images on a POSIX host: what the Linux and the portable host do
// alike (image-source-posix.cc), the image file or device opened and read
// by pread on its descriptor.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "dos/host/posix/descriptor-posix.h"
#include "dos/io/result.h"

namespace dos::posix {

// An image file or a block device, open for reading as a disc, with what
// it was when opened and its size in bytes.
struct OpenedImage {
  Descriptor fd{-1};
  struct stat opened {};
  std::uint64_t size = 0;
};

// Opens the image at `host_path`, a regular file or a block device and
// nothing else, for reads that wait for the disc. `just_opened` is given
// the descriptor as soon as it is open, before its type, size and times
// are taken.
Result<OpenedImage> open_image(const std::string& host_path,
                               const std::function<void(int fd)>& just_opened);

// Some of the bytes at `offset` of the image open on `fd`: how many, 0 at
// the end.
Result<std::size_t> read_image_at(int fd, std::uint64_t offset, std::span<unsigned char> into);

}  // namespace dos::posix
