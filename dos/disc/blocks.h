// The image as data blocks: where each 2,048-byte block of the disc lies
// in the image file (Image), a run of blocks (Section), and the blocks
// read lately (BlockCache). Inside the disc folder only. All of it is
// here, inline: every directory record read goes through it.
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "dos/disc/image-source.h"
#include "dos/disc/iso9660.h"
#include "dos/io/budgets.h"
#include "dos/io/io.h"
#include "dos/io/recent.h"

namespace dos::disc {

using iso9660::block_size;

// A run of data blocks on the disc: an extent of a file, or a directory.
struct Section {
  std::uint64_t first_block = 0;
  std::uint32_t size = 0;
  std::uint64_t blocks() const { return (std::uint64_t{size} + block_size - 1) / block_size; }
  std::uint64_t end_block() const { return first_block + blocks(); }
  bool operator==(const Section&) const = default;
};

// The image with its layout, shared by the drive and the files open on it.
class Image {
 public:
  Image(std::unique_ptr<ImageSource> source, SectorLayout layout)
      : source_(std::move(source)), layout_(layout) {
    // A start past the end, as a damaged descriptor may give, holds none
    // (and is not added to, which could wrap).
    const std::uint64_t size = source_->size();
    const std::uint64_t first_data = std::uint64_t{layout_.data_offset} + block_size;
    if (layout_.stride == 0 || layout_.start > size || size - layout_.start < first_data) return;
    blocks_ = (size - layout_.start - first_data) / layout_.stride + 1;
    // Sector numbers count from the disc's start, past those not held.
    blocks_ += layout_.first_sector;
  }

  // Where the data blocks there are to read end, counted from the disc's
  // start: in the image, and once the volume is found, in the volume.
  std::uint64_t blocks() const { return blocks_; }
  void limit_to_volume(std::uint64_t volume_blocks) { blocks_ = std::min(blocks_, volume_blocks); }
  const SectorLayout& layout() const { return layout_; }
  ImageSource& source() { return *source_; }
  // Whether the disc is still the one opened: cheaply, and, for an image
  // file, by its own state too.
  bool same_disc() { return source_->same_disc(); }
  bool same_image() { return source_->same_image(); }

  // Whether block `block` is one the image holds.
  bool holds(std::uint64_t block) const { return block >= layout_.first_sector && block < blocks_; }

  // Where byte `at` of block `block` lies in the image file; a block before
  // the image's first is placed at its start, as a place to order reads by.
  std::uint64_t offset_of(std::uint64_t block, std::size_t at = 0) const {
    const std::uint64_t held = block < layout_.first_sector ? 0 : block - layout_.first_sector;
    return layout_.start + held * layout_.stride + layout_.data_offset + at;
  }

  // Reads `into.size()` bytes from byte `at` of block `block` on, where
  // the blocks lie one after the other in the image; else within the block.
  int read(std::uint64_t block, std::size_t at, std::span<unsigned char> into) {
    if (!holds(block)) return EIO;
    return source_->read_at(offset_of(block, at), into);
  }

 private:
  std::unique_ptr<ImageSource> source_;
  SectorLayout layout_;
  std::uint64_t blocks_ = 0;
};

// Blocks read lately: a lookup reads its directory's blocks again and
// again, one or two at a time, and a file of small extents its blocks.
// Kept by the kit's one recently-used policy (recent.h), each block in a
// buffer of its own that passes to the next block read once it is given up.
// Beside them, up to `kept` blocks may be kept for as long as the cache
// lives: the first few read, whatever they are (the root and the index's
// directory, read as a run starts), and those of the directories keep()
// is told of (those above the areas, which every later lookup passes
// through again, and which the few blocks read lately do not hold for
// long). The blocks of a directory asked for once, as an area's own
// directory is, are not held for the run.
class BlockCache {
 public:
  explicit BlockCache(std::size_t slots, std::size_t kept = 0)
      : count_(slots),
        kept_count_(kept),
        first_left_(std::min(kept, budget::image_kept_first_blocks)),
        blocks_(slots, slots * block_size) {}

  // Keeps the blocks of `section` from now on, within the `kept` blocks:
  // those read lately, now, and those read later.
  void keep(const Section& section) {
    // Most walks pass through the directory the walk before passed.
    if (kept_.size() >= kept_count_ || section.size == 0 || section == kept_last_) return;
    kept_last_ = section;
    auto at = std::lower_bound(
        kept_sections_.begin(), kept_sections_.end(), section.first_block,
        [](const Section& kept, std::uint64_t first) { return kept.first_block < first; });
    if (at != kept_sections_.end() && *at == section) return;
    // Never more sections than blocks to keep: each holds one at least.
    if (kept_sections_.size() >= kept_count_) return;
    kept_sections_.insert(at, section);
    const std::uint64_t blocks = std::min<std::uint64_t>(section.blocks(), kept_count_);
    for (std::uint64_t block = section.first_block;
         block < section.first_block + blocks && kept_.size() < kept_count_; ++block) {
      if (!blocks_.holds(block) || kept_.contains(block)) continue;
      if (const Block* held = blocks_.find(block)) kept_.emplace(block, *held->data);
    }
  }

  // The bytes of `block`, good until `block` is given up for another.
  Result<const unsigned char*> get(Image& image, std::uint64_t block) {
    // A directory's records are read one at a time, most of them from the
    // block the record before came from: that one is answered at once.
    if (last_ != nullptr && last_block_ == block) return {last_};
    const Result<const unsigned char*> got = look_for(image, block);
    if (got.error == 0) {
      last_block_ = block;
      last_ = got.value;
    }
    return got;
  }

 private:
  Result<const unsigned char*> look_for(Image& image, std::uint64_t block) {
    if (const Block* kept = blocks_.find(block)) return {kept->data->data()};
    if (auto held = kept_.find(block); held != kept_.end()) return {held->second.data()};
    // The buffer given up below may be the one answered last.
    last_ = nullptr;
    // Made at the first read: a file held open before it is read, as a
    // window of lists read ahead is, holds no blocks.
    Block fresh = blocks_.size() < count_ ? Block{std::make_unique_for_overwrite<Bytes>()}
                                          : blocks_.give_up_oldest();
    if (int error = image.read(block, 0, *fresh.data)) return {nullptr, error};
    if (kept_.size() < kept_count_ && (first_left_ > 0 || in_kept_section(block))) {
      if (first_left_ > 0) --first_left_;
      kept_.emplace(block, *fresh.data);
    }
    return {blocks_.add(block, std::move(fresh)).data->data()};
  }

  // Whether `block` lies in a section keep() was told of. Of sections
  // that overlap, as no mastering tool writes them, one may go unseen,
  // which costs no more than a block read again.
  bool in_kept_section(std::uint64_t block) const {
    auto after = std::upper_bound(
        kept_sections_.begin(), kept_sections_.end(), block,
        [](std::uint64_t first, const Section& kept) { return first < kept.first_block; });
    return after != kept_sections_.begin() && block < std::prev(after)->end_block();
  }

  using Bytes = std::array<unsigned char, block_size>;
  struct Block {
    std::unique_ptr<Bytes> data;
    static std::size_t bytes() { return block_size; }
  };
  std::size_t count_;
  std::size_t kept_count_;
  std::size_t first_left_;              // of the first blocks read, those still to keep
  std::vector<Section> kept_sections_;  // keep()'s, in order of their first blocks
  Section kept_last_;                   // the one keep() was told of last
  RecentlyUsed<std::uint64_t, Block> blocks_;
  std::map<std::uint64_t, Bytes> kept_;
  // The block answered last and its bytes: the newest of blocks_, which
  // is given up only by a read that answers another, or one of kept_.
  std::uint64_t last_block_ = 0;
  const unsigned char* last_ = nullptr;
};

}  // namespace dos::disc
