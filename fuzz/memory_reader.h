// A text reader over bytes held in memory, for the fuzz targets.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dos/textstream.h"

inline std::unique_ptr<dos::TextReader> reader_over(const std::uint8_t* data, std::size_t size) {
  int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) __builtin_trap();
  for (std::size_t done = 0; done < size;) {
    ssize_t put = ::write(fd, data + done, size - done);
    if (put <= 0) __builtin_trap();
    done += static_cast<std::size_t>(put);
  }
  ::lseek(fd, 0, SEEK_SET);
  return std::make_unique<dos::TextReader>(fd, true);
}

// A writer whose bytes go nowhere.
inline dos::TextWriter& null_writer() {
  static dos::TextWriter writer(::dup(::open("/dev/null", O_WRONLY)),
                                dos::TextWriter::Buffering::blocks, "null");
  return writer;
}
