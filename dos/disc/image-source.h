// The bytes of a disc image, read at any offset: what the image drive
// reads through. The host gives its image files and CD devices
// (image-source-*.cc under dos/host); tests and fuzz targets
// give bytes held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "dos/io/io.h"

namespace dos {

class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // Fills `into` with the bytes at `offset`: EIO for bytes beyond the end,
  // as for an image cut since it was opened.
  int read_at(std::uint64_t offset, std::span<unsigned char> into);
  virtual std::uint64_t size() const = 0;
  // False once the disc in a drive is another than when the source was
  // opened, where the drive tells (Linux counts the discs a device has
  // held), and once an image file has been seen written since; true where
  // it cannot change or cannot be told. Cheap: looked at around every
  // lookup and read.
  virtual bool same_disc() { return true; }
  // Also false once an image file has been written since it was opened
  // (its size, write time or change time differ), which costs a system
  // call: looked at once for each file read to its end. A change once seen
  // stays seen.
  virtual bool same_image() { return same_disc(); }
  // Whether the host tells of every write to an image file, however close
  // in time to the last (Linux's inotify): without it a write in place
  // that keeps the size and falls within the file system's clock tick (a
  // second, on some) is not seen. True where nothing can be written.
  virtual bool sees_every_write() const { return true; }
  // The block at which the last session of a disc of several begins,
  // where a drive tells; 0 for an image file and a disc of one session.
  virtual std::uint64_t last_session() const { return 0; }

 protected:
  // Reads some of the bytes at `offset`, at most `into.size()`: how many,
  // 0 at the end.
  virtual Result<std::size_t> read_some_at(std::uint64_t offset, std::span<unsigned char> into) = 0;
};

}  // namespace dos
