// A file of the disc, opened by the image drive (image-drive.cc) once its
// extents have been checked. Inside the disc folder only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dos/disc/blocks.h"
#include "dos/disc/directory.h"
#include "dos/io/io.h"

namespace dos::disc {

// A file of the disc, its extents followed as it is read: each one's
// record is read from the directory, and checked again, when the one
// before has been read to its end, so that nothing grows with their
// number.
//
// A window of lists read ahead holds thousands of these opened and not
// yet read, so one holds no more than its turn needs: its first extent,
// and only for a file of several extents where its next record lies.
// Its blocks are taken from the host at its first read.
class ImageFile : public Input {
 public:
  ImageFile(std::shared_ptr<Image> image, const Entry& entry);

  // A file of one extent holds its extent's bytes; one of several tells
  // its size only once all its records are read.
  std::optional<std::uint64_t> size() const override {
    if (further_ != nullptr) return std::nullopt;
    return extent_.size;
  }

  std::optional<std::uint64_t> position() const override { return image_->offset_of(first_block_); }

  Result<std::size_t> read(char* data, std::size_t size) override;

 private:
  // Moves to the extent whose record follows the last one's.
  int next_extent();

  // Where the records of a file of several extents lie: the directory
  // that holds them, where the next one starts, the name each repeats,
  // and the directory block read last for them.
  struct Further {
    Directory in;
    std::uint32_t next = 0;
    bool more = true;  // a record follows the last extent read
    std::string recorded;
    BlockCache records{1};
  };

  std::shared_ptr<Image> image_;
  std::uint64_t first_block_ = 0;
  Section extent_;
  std::uint32_t offset_ = 0;  // within the extent
  bool given_ = false;        // a read has given bytes
  bool end_checked_ = false;  // the image was looked at once its end was read
  std::unique_ptr<Further> further_;
  std::unique_ptr<BlockCache> data_;  // the block small pieces were read from last
};

}  // namespace dos::disc
