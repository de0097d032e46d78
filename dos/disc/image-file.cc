#include "dos/disc/image-file.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "dos/io/budgets.h"

namespace dos::disc {

ImageFile::ImageFile(std::shared_ptr<Image> image, const Entry& entry)
    : image_(std::move(image)), first_block_(entry.first.first_block), extent_(entry.first) {
  if (entry.more) {
    further_ = std::make_unique<Further>();
    further_->in = entry.in;
    further_->next = entry.next;
    further_->recorded = entry.recorded;
  }
}

Result<std::size_t> ImageFile::read(char* data, std::size_t size) {
  std::size_t done = 0;
  // What was read before a failure is given first, where it is still
  // the first disc's; the failure comes again on the next read.
  auto failed = [&](int error) -> Result<std::size_t> {
    if (done == 0) return {0, error};
    if (!image_->same_disc()) return {0, disc_changed};
    return {done};
  };
  while (done < size) {
    if (offset_ == extent_.size) {
      if (further_ == nullptr || !further_->more) break;
      if (int error = next_extent()) return failed(error);
      continue;
    }
    std::size_t chunk =
        std::min<std::size_t>({size - done, extent_.size - offset_, budget::image_read_bytes});
    const std::uint64_t block = extent_.first_block + offset_ / block_size;
    const std::size_t at = offset_ % block_size;
    // Blocks lie one after the other only in a plain image; in raw
    // sectors each block's bytes are read on their own.
    if (image_->layout().stride != block_size) chunk = std::min(chunk, block_size - at);
    auto into = std::span(reinterpret_cast<unsigned char*>(data) + done, chunk);
    if (at + chunk <= block_size && chunk < block_size) {
      // A piece of one block, as small extents give: the block is read
      // once for all its pieces.
      if (data_ == nullptr) data_ = std::make_unique<BlockCache>(1);
      const Result<const unsigned char*> bytes = data_->get(*image_, block);
      if (!bytes.ok()) return failed(bytes.error);
      std::memcpy(into.data(), bytes.value + at, chunk);
    } else if (int error = image_->read(block, at, into)) {
      return failed(error);
    }
    offset_ += static_cast<std::uint32_t>(chunk);
    done += chunk;
  }
  // Bytes read after a change of disc may be the other disc's, and so
  // may a file that gives none: a read ends by looking at the disc, but
  // for the end of a file that has given bytes, each looked at as they
  // came, which reads nothing. The first read that reaches the end looks
  // at the image file as well, so that all the file gave is known to be
  // the first disc's before it is taken as read.
  if ((done > 0 || !given_) && !image_->same_disc()) return {0, disc_changed};
  if (offset_ == extent_.size && (further_ == nullptr || !further_->more) && !end_checked_) {
    end_checked_ = true;
    if (!image_->same_image()) return {0, disc_changed};
  }
  if (done > 0) given_ = true;
  return {done};
}

int ImageFile::next_extent() {
  Further& further = *further_;
  const FurtherExtent extent =
      read_further_extent(*image_, further.records, further.in, further.next, further.recorded);
  if (extent.error != 0) return extent.error;
  extent_ = extent.section;
  offset_ = 0;
  further.more = extent.more;
  further.next = extent.next;
  return 0;
}

}  // namespace dos::disc
