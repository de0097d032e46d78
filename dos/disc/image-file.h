// A file of the disc, opened by the image drive (image-drive.cc) once its
// extents have been checked. Inside the disc folder only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "dos/disc/blocks.h"
#include "dos/disc/directory.h"
#include "dos/io/io.h"

namespace dos::disc {

// A file of the disc, its extents followed as it is read: each one's
// record is read from the directory, and checked again, when the one
// before has been read to its end, so that nothing grows with their
// number.
class ImageFile : public Input {
 public:
  ImageFile(std::shared_ptr<Image> image, Entry entry)
      : image_(std::move(image)), entry_(std::move(entry)), extent_(entry_.first) {}

  // A file of one extent holds its extent's bytes; one of several tells
  // its size only once all its records are read.
  std::optional<std::uint64_t> size() const override {
    if (!single_extent_) return std::nullopt;
    return entry_.first.size;
  }

  std::optional<std::uint64_t> position() const override {
    return image_->offset_of(entry_.first.first_block);
  }

  Result<std::size_t> read(char* data, std::size_t size) override;

 private:
  // Moves to the extent whose record follows the last one's.
  int next_extent();

  std::shared_ptr<Image> image_;
  Entry entry_;
  Section extent_;
  std::uint32_t offset_ = 0;  // within the extent
  bool given_ = false;        // a read has given bytes
  bool end_checked_ = false;  // the image was looked at once its end was read
  bool single_extent_ = !entry_.more;
  BlockCache records_{1};  // the directory block of the next extent's record
  BlockCache data_{1};     // the block small pieces were read from last
};

}  // namespace dos::disc
