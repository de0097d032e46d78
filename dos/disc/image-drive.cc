#include "dos/disc/image-drive.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "dos/disc/cue-sheet.h"
#include "dos/text/text.h"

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

namespace {

using iso9660::block_size;
using iso9660::compare;
using iso9660::Order;
using iso9660::order_key;
using iso9660::Parsed;
using iso9660::Record;

#if defined(EMEDIUMTYPE)
constexpr int foreign_image = EMEDIUMTYPE;
#else
constexpr int foreign_image = EINVAL;
#endif

// A run of data blocks on the disc: an extent of a file, or a directory.
struct Section {
  std::uint64_t first_block = 0;
  std::uint32_t size = 0;
  std::uint64_t blocks() const { return (std::uint64_t{size} + block_size - 1) / block_size; }
  std::uint64_t end_block() const { return first_block + blocks(); }
  bool operator==(const Section&) const = default;
};

// A directory on the disc: where its records lie.
using Directory = Section;

// The image with its layout, shared by the drive and the files open on it.
class Image {
 public:
  Image(std::unique_ptr<ImageSource> source, SectorLayout layout)
      : source_(std::move(source)), layout_(layout) {
    const std::uint64_t needed = layout_.start + layout_.data_offset + block_size;
    const std::uint64_t size = source_->size();
    blocks_ = size < needed ? 0 : (size - needed) / layout_.stride + 1;
  }

  // Data blocks there are to read: in the image, and once the volume is
  // found, in the volume.
  std::uint64_t blocks() const { return blocks_; }
  void limit_to_volume(std::uint64_t volume_blocks) { blocks_ = std::min(blocks_, volume_blocks); }
  const SectorLayout& layout() const { return layout_; }
  ImageSource& source() { return *source_; }
  // Whether the disc is still the one opened: cheaply, and, for an image
  // file, by its own state too.
  bool same_disc() { return source_->same_disc(); }
  bool same_image() { return source_->same_image(); }

  // Where byte `at` of block `block` lies in the image file.
  std::uint64_t offset_of(std::uint64_t block, std::size_t at = 0) const {
    return layout_.start + block * layout_.stride + layout_.data_offset + at;
  }

  // Reads `into.size()` bytes from byte `at` of block `block` on, where
  // the blocks lie one after the other in the image; else within the block.
  int read(std::uint64_t block, std::size_t at, std::span<unsigned char> into) {
    if (block >= blocks_) return EIO;
    return source_->read_at(offset_of(block, at), into);
  }

 private:
  std::unique_ptr<ImageSource> source_;
  SectorLayout layout_;
  std::uint64_t blocks_ = 0;
};

// Blocks read lately: a lookup reads its directory's blocks again and
// again, one or two at a time, and a file of small extents its blocks.
class BlockCache {
 public:
  explicit BlockCache(std::size_t slots) : count_(slots) {}

  // The bytes of `block`.
  Result<const unsigned char*> get(Image& image, std::uint64_t block) {
    // Made at the first read: a file held open before it is read, as a
    // window of lists read ahead is, holds no blocks.
    if (slots_.empty()) slots_.resize(count_);
    ++clock_;
    Slot* oldest = &slots_[0];
    for (Slot& slot : slots_) {
      if (slot.filled && slot.block == block) {
        slot.used = clock_;
        return {slot.bytes.data()};
      }
      if (slot.used < oldest->used) oldest = &slot;
    }
    oldest->filled = false;
    if (int error = image.read(block, 0, oldest->bytes)) return {nullptr, error};
    oldest->filled = true;
    oldest->block = block;
    oldest->used = clock_;
    return {oldest->bytes.data()};
  }

 private:
  struct Slot {
    bool filled = false;
    std::uint64_t block = 0;
    std::uint64_t used = 0;
    std::array<unsigned char, block_size> bytes{};
  };
  std::size_t count_;
  std::vector<Slot> slots_;
  std::uint64_t clock_ = 0;
};

// One record read from a directory, the end of its records, or an errno
// value where neither can be read. Its name is a view into a block of the
// cache it was read through, good until the next read.
enum class Read { record, end };
struct Step {
  Read kind = Read::end;
  int error = 0;         // why it failed, where it did
  std::uint32_t at = 0;  // where the record starts
  Record record;
  std::uint32_t next() const { return at + static_cast<std::uint32_t>(record.length); }
};

// The record of `dir` at `from`, or the first after it, past the zero
// bytes that end a block's records. A record lies within one block and
// within the directory, which lies within the volume; anything else is
// damage (EIO).
Step read_record(Image& image, BlockCache& cache, const Directory& dir, std::uint32_t from) {
  Step step;
  auto failed = [&step](int error) {
    step.error = error;
    return step;
  };
  if (dir.end_block() > image.blocks()) return failed(EIO);
  std::uint32_t position = from;
  while (position < dir.size) {
    const std::uint64_t block = dir.first_block + position / block_size;
    const std::size_t at = position % block_size;
    const Result<const unsigned char*> bytes = cache.get(image, block);
    if (!bytes.ok()) return failed(bytes.error);
    const std::size_t limit = std::min<std::uint64_t>(block_size, dir.size - (position - at));
    switch (iso9660::parse_record({bytes.value + at, limit - at}, step.record)) {
      case Parsed::damaged:
        return failed(EIO);
      case Parsed::end_of_block:
        position = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(dir.size, std::uint64_t{position} - at + block_size));
        continue;
      case Parsed::record:
        step.kind = Read::record;
        step.at = position;
        return step;
    }
  }
  return step;
}

Section section_of(const Record& record) {
  return {std::uint64_t{record.extent} + record.attribute_blocks, record.size};
}

// The extent of a file that the record at `position` in `in` gives, where
// the file's records before it say more follow: the record must repeat
// the file's name as `recorded`, be no directory, not interleaved, and lie
// within the image; anything else is damage (EIO).
struct FurtherExtent {
  int error = 0;
  Section section{};
  bool more = false;       // more extents follow it
  std::uint32_t next = 0;  // where the record after it starts
};

FurtherExtent read_further_extent(Image& image, BlockCache& cache, const Directory& in,
                                  std::uint32_t position, std::string_view recorded) {
  const Step step = read_record(image, cache, in, position);
  if (step.error != 0) return {.error = step.error};
  const Section extent = section_of(step.record);
  if (step.kind == Read::end || step.record.name != recorded || step.record.is_directory() ||
      step.record.interleaved || extent.end_block() > image.blocks()) {
    return {.error = EIO};
  }
  return {0, extent, (step.record.flags & Record::more_extents) != 0, step.next()};
}

// What reading a directory whole tells: an errno value where a record is
// damaged, else the orders its records keep where a search may rely on
// them (every block after the first starts with a record to compare).
using Scanned = Result<unsigned>;

// Reads every record of `dir`, checking each, and calls `each` with the
// name DOS gave each file or directory and the offset of its record: "."
// and "..", associated files and the further extents of a file are passed
// over. The extents of a file must follow one another under the same name,
// and end; a directory has one.
template <typename Each>
Scanned scan(Image& image, BlockCache& cache, const Directory& dir, Each&& each) {
  Scanned scanned{Order::bytes | Order::dots_first};
  std::string previous_key, extents_of;
  bool first_key = true, in_extents = false;
  std::uint64_t blocks_begun = 0;  // blocks after the first that start with a record to compare
  std::uint32_t position = 0;
  for (;;) {
    const Step step = read_record(image, cache, dir, position);
    if (step.error != 0) return {.error = step.error};
    if (step.kind == Read::end) break;
    position = step.next();
    const Record& record = step.record;
    if (in_extents) {
      if (record.name != extents_of || record.is_directory()) return {.error = EIO};
      in_extents = (record.flags & Record::more_extents) != 0;
      if (step.at % block_size == 0) ++blocks_begun;
      continue;
    }
    if (record.is_self_or_parent()) continue;
    if (step.at % block_size == 0 && step.at > 0) ++blocks_begun;
    const std::string_view key = order_key(record.name);
    for (Order::Kind order : {Order::bytes, Order::dots_first}) {
      if (!first_key && compare(order, previous_key, key) > 0) scanned.value &= ~unsigned{order};
    }
    if (scanned.value != Order::unordered) previous_key.assign(key);
    first_key = false;
    if ((record.flags & Record::associated) != 0) continue;
    std::optional<std::string_view> shown = iso9660::dos_name(record.name);
    if (!shown) return {.error = EIO};
    in_extents = (record.flags & Record::more_extents) != 0;
    if (in_extents && record.is_directory()) return {.error = EIO};
    if (in_extents) extents_of.assign(record.name);
    each(*shown, step.at);
  }
  if (in_extents) return {.error = EIO};
  if (dir.blocks() > 1 && blocks_begun < dir.blocks() - 1) scanned.value = Order::unordered;
  return scanned;
}

// A name found in a directory: a directory, or a file whose first extent
// is `first` and whose further extents, where `more`, follow its record.
struct Entry {
  bool directory = false;
  bool interleaved = false;
  bool more = false;
  Section first;
  Directory in;            // the directory that holds it
  std::uint32_t next = 0;  // where the record after its own starts
  std::string recorded;    // its name as recorded, which each extent repeats
};

// What a lookup gives: an errno value where a directory on the way cannot
// be read, else the entry where the name is there.
using Lookup = Result<std::optional<Entry>>;

// The offset of the first record of `dir` whose key is `key`, in a
// directory whose records keep `order`: a binary search over the first
// records of its blocks finds the last block that starts before `key`,
// and the record is in that block or starts the next. Nothing where no
// file or directory has that key. Every record read is checked; one that
// is not where the directory held it when it was read whole is damage.
using Position = Result<std::optional<std::uint32_t>>;

Position search(Image& image, BlockCache& cache, const Directory& dir, Order::Kind order,
                std::string_view key) {
  std::uint64_t start = 0, low = 1, count = dir.blocks() > 1 ? dir.blocks() - 1 : 0;
  while (count > 0) {
    const std::uint64_t half = count / 2, middle = low + half;
    const auto offset = static_cast<std::uint32_t>(middle * block_size);
    const Step first = read_record(image, cache, dir, offset);
    if (first.error != 0) return {.error = first.error};
    if (first.kind != Read::record || first.at != offset || first.record.is_self_or_parent()) {
      return {.error = EIO};
    }
    if (compare(order, order_key(first.record.name), key) < 0) {
      start = middle;
      low = middle + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  auto position = static_cast<std::uint32_t>(start * block_size);
  for (;;) {
    const Step step = read_record(image, cache, dir, position);
    if (step.error != 0) return {.error = step.error};
    if (step.kind == Read::end) return {};
    position = step.next();
    if (step.record.is_self_or_parent()) continue;
    const int against = compare(order, order_key(step.record.name), key);
    if (against > 0) return {};
    if (against == 0 && (step.record.flags & Record::associated) == 0) return {step.at};
  }
}

std::uint32_t name_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// What the drive keeps of a directory it has read whole: that its records
// are sound, the order they keep, and for one that keeps none, where each
// name's record lies, by a hash of the name, or that it holds too many
// names to index and is refused.
struct ScannedDirectory {
  Directory dir;
  Order::Kind order = Order::unordered;
  bool refused = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_hash;  // hash, record offset
  std::size_t bytes() const { return by_hash.capacity() * sizeof(by_hash[0]); }
};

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

  Result<std::size_t> read(char* data, std::size_t size) override {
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
        if (!entry_.more) break;
        if (int error = next_extent()) return failed(error);
        continue;
      }
      std::size_t chunk =
          std::min<std::size_t>({size - done, extent_.size - offset_, std::size_t{1} << 20});
      const std::uint64_t block = extent_.first_block + offset_ / block_size;
      const std::size_t at = offset_ % block_size;
      // Blocks lie one after the other only in a plain image; in raw
      // sectors each block's bytes are read on their own.
      if (image_->layout().stride != block_size) chunk = std::min(chunk, block_size - at);
      auto into = std::span(reinterpret_cast<unsigned char*>(data) + done, chunk);
      if (at + chunk <= block_size && chunk < block_size) {
        // A piece of one block, as small extents give: the block is read
        // once for all its pieces.
        const Result<const unsigned char*> bytes = data_.get(*image_, block);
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
    if (offset_ == extent_.size && !entry_.more && !end_checked_) {
      end_checked_ = true;
      if (!image_->same_image()) return {0, disc_changed};
    }
    if (done > 0) given_ = true;
    return {done};
  }

 private:
  // Moves to the extent whose record follows the last one's.
  int next_extent() {
    const FurtherExtent extent =
        read_further_extent(*image_, records_, entry_.in, entry_.next, entry_.recorded);
    if (extent.error != 0) return extent.error;
    extent_ = extent.section;
    offset_ = 0;
    entry_.more = extent.more;
    entry_.next = extent.next;
    return 0;
  }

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

class ImageDrive : public Drive {
 public:
  ImageDrive(std::shared_ptr<Image> image, const iso9660::Volume& volume, std::size_t index_budget)
      : image_(std::move(image)),
        root_{volume.root_extent, volume.root_size},
        index_budget_(index_budget) {
    image_->limit_to_volume(volume.blocks);
  }

  Result<bool> exists(std::string_view path, Reach) override {
    const Lookup found = look_up(path);
    return {found.value.has_value(), found.error};
  }

  int list(std::string_view path, Reach,
           const std::function<void(std::string_view)>& each) override {
    const Lookup found = look_up(path);
    if (found.error != 0) return found.error;
    if (!found.value) return ENOENT;
    if (!found.value->directory) return ENOTDIR;
    const ScannedDirectory* kept = remembered(found.value->first);
    if (kept != nullptr && kept->refused) return directory_too_large;
    const int error =
        scan(*image_, blocks_read_, found.value->first, [&](std::string_view name, std::uint32_t) {
          each(name);
        }).error;
    if (error == 0 && !image_->same_disc()) return disc_changed;
    return error;
  }

  Result<std::unique_ptr<Input>> open(std::string_view path, Reach) override {
    Lookup found = look_up(path);
    if (found.error != 0) return {.error = found.error};
    if (!found.value) return {.error = ENOENT};
    if (found.value->directory) return {.error = EISDIR};
    if (int error = check_extents(*found.value)) return {.error = error};
    return {std::make_unique<ImageFile>(image_, std::move(*found.value))};
  }

  // Found as a lookup finds it: a directory's place is read from its
  // parent's records, not from its own.
  Result<std::optional<std::uint64_t>> place(std::string_view path) override {
    const Lookup found = look_up(path);
    if (found.error != 0) return {.error = found.error};
    if (!found.value) return {.error = ENOENT};
    return {image_->offset_of(found.value->first.first_block)};
  }

  Result<std::unique_ptr<NewFile>> create(std::string_view, bool) override {
    return {.error = EROFS};
  }

  int remove(std::string_view) override { return EROFS; }

  bool writable() const override { return false; }

 private:
  static constexpr std::size_t max_directories = 64;

  // Finds `path`; an errno value where a directory on the way is damaged,
  // or where the disc has been changed since the drive was opened, before
  // the lookup (what was learnt of its directories was learnt of another
  // disc) or during it (what it found may be the other disc's).
  Lookup look_up(std::string_view path) {
    if (!image_->same_disc()) return {.error = disc_changed};
    Lookup found = walk(path);
    if (!image_->same_disc()) return {.error = disc_changed};
    return found;
  }

  Lookup walk(std::string_view path) {
    Entry entry;
    entry.directory = true;
    entry.first = root_;
    // The directories passed: one that comes again is a loop in the
    // image, which no disc made by a mastering tool holds.
    std::vector<std::uint64_t> passed{root_.first_block};
    while (!path.empty()) {
      std::size_t slash = path.find('/');
      std::string_view name = path.substr(0, slash);
      path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
      if (!entry.directory || name.empty()) return {};
      Lookup next = find(entry.first, name);
      if (next.error != 0 || !next.value) return next;
      if (next.value->directory) {
        if (std::find(passed.begin(), passed.end(), next.value->first.first_block) !=
            passed.end()) {
          return {.error = EIO};
        }
        passed.push_back(next.value->first.first_block);
      }
      entry = std::move(*next.value);
    }
    return {std::move(entry)};
  }

  // Finds `name` in `dir`: by a search where its records keep an order,
  // else through its index. The first record of the name wins, as a
  // reading from the start finds it.
  Lookup find(const Directory& dir, std::string_view name) {
    const ScannedDirectory* kept = remembered(dir);
    if (kept == nullptr) {
      if (int error = scan_and_keep(dir); error != 0) return {.error = error};
      kept = &directories_.front();
    }
    if (kept->refused) return {.error = directory_too_large};
    if (kept->order != Order::unordered) {
      // The records DOS shows under `name`: "NAME" and "NAME." (a file
      // without an extension), each with any version.
      std::optional<std::uint32_t> first;
      const std::string with_dot = std::string(name) + ".";
      for (std::string_view key : {name, std::string_view(with_dot)}) {
        if (key.ends_with('.') && key.size() == name.size()) continue;  // "NAME." stands for "NAME"
        const Position found = search(*image_, blocks_read_, dir, kept->order, key);
        if (found.error != 0) return {.error = found.error};
        if (found.value && (!first || *found.value < *first)) first = found.value;
      }
      if (!first) return {};
      return entry_at(dir, *first, name);
    }
    const std::uint32_t hash = name_hash(name);
    auto range = std::equal_range(kept->by_hash.begin(), kept->by_hash.end(),
                                  std::pair<std::uint32_t, std::uint32_t>{hash, 0},
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
    // Reading a record goes through the block cache only: the index, and
    // the range within it, stay where they are.
    for (auto it = range.first; it != range.second; ++it) {
      Lookup found = entry_at(dir, it->second, name);
      if (found.error != 0 || found.value) return found;
    }
    return {};
  }

  // The file or directory whose record starts at `at` in `dir`, where DOS
  // shows it as `name`.
  Lookup entry_at(const Directory& dir, std::uint32_t at, std::string_view name) {
    const Step step = read_record(*image_, blocks_read_, dir, at);
    if (step.error != 0) return {.error = step.error};
    if (step.kind != Read::record || step.at != at) return {.error = EIO};
    const Record& record = step.record;
    if (record.is_self_or_parent() || (record.flags & Record::associated) != 0)
      return {.error = EIO};
    std::optional<std::string_view> shown = iso9660::dos_name(record.name);
    if (!shown) return {.error = EIO};
    if (*shown != name) return {};
    Entry entry;
    entry.directory = record.is_directory();
    entry.interleaved = record.interleaved;
    entry.more = (record.flags & Record::more_extents) != 0;
    entry.first = section_of(record);
    entry.in = dir;
    entry.next = step.next();
    entry.recorded = record.name;
    return {std::move(entry)};
  }

  // Reads every extent's record of a file about to be opened: a file
  // interleaved or reaching beyond the image is never opened. Nothing is
  // kept; the file follows its extents again as it is read.
  int check_extents(const Entry& entry) {
    if (entry.interleaved || entry.first.end_block() > image_->blocks()) return EIO;
    bool more = entry.more;
    std::uint32_t position = entry.next;
    while (more) {
      const FurtherExtent extent =
          read_further_extent(*image_, blocks_read_, entry.in, position, entry.recorded);
      if (extent.error != 0) return extent.error;
      more = extent.more;
      position = extent.next;
    }
    return 0;
  }

  const ScannedDirectory* remembered(const Directory& dir) {
    for (std::size_t i = 0; i < directories_.size(); ++i) {
      if (directories_[i].dir == dir) {
        std::rotate(directories_.begin(), directories_.begin() + static_cast<std::ptrdiff_t>(i),
                    directories_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return &directories_.front();
      }
    }
    return nullptr;
  }

  // Reads `dir` whole, checking every record and the order of their
  // names, and keeps what it tells at the front; a directory in no order
  // is read again for its index, or refused where its names are more than
  // the budget allows. Older directories make room.
  int scan_and_keep(const Directory& dir) {
    ScannedDirectory fresh;
    fresh.dir = dir;
    std::size_t names = 0;
    const Scanned scanned =
        scan(*image_, blocks_read_, dir, [&names](std::string_view, std::uint32_t) { ++names; });
    if (scanned.error != 0) return scanned.error;
    fresh.order = (scanned.value & Order::dots_first) != 0 ? Order::dots_first
                  : (scanned.value & Order::bytes) != 0    ? Order::bytes
                                                           : Order::unordered;
    if (fresh.order == Order::unordered && names > index_budget_ / sizeof(fresh.by_hash[0])) {
      fresh.refused = true;
    } else if (fresh.order == Order::unordered) {
      fresh.by_hash.reserve(names);
      std::size_t again = 0;
      const int error =
          scan(*image_, blocks_read_, dir, [&](std::string_view name, std::uint32_t offset) {
            if (again++ < names) fresh.by_hash.emplace_back(name_hash(name), offset);
          }).error;
      if (error != 0) return error;
      // Read twice, the directory must give as many names twice.
      if (again != names) return EIO;
      std::sort(fresh.by_hash.begin(), fresh.by_hash.end());
    }
    while (!directories_.empty() && (directories_.size() >= max_directories ||
                                     index_bytes_ + fresh.bytes() > index_budget_)) {
      index_bytes_ -= directories_.back().bytes();
      directories_.pop_back();
    }
    index_bytes_ += fresh.bytes();
    directories_.insert(directories_.begin(), std::move(fresh));
    return 0;
  }

  std::shared_ptr<Image> image_;
  Directory root_;
  BlockCache blocks_read_{16};
  std::size_t index_budget_;
  std::vector<ScannedDirectory> directories_;  // the one used last first
  std::size_t index_bytes_ = 0;
};

// No drive: `why` ends the drive line, `error` is never 0.
HostDrive no_drive(std::string why, int error) {
  return {nullptr, error, std::move(why)};
}

// The volume the descriptors of the session from block `session` on
// describe, from its block 16: the first primary one holds the tree DOS
// read, whatever supplementary ones (Joliet) come with it. Nothing, with
// why and an errno value, where there is none to use.
struct FoundVolume {
  std::optional<iso9660::Volume> volume{};
  std::string why;
  int error = 0;
};

FoundVolume read_volume(Image& image, std::uint64_t session) {
  constexpr std::uint64_t most_descriptors = 64;
  const std::uint64_t first = session + 16;
  std::array<unsigned char, block_size> block{};
  for (std::uint64_t at = first; at < first + most_descriptors; ++at) {
    if (at >= image.blocks()) {
      // Cut within the descriptors: what there is of the first one shows
      // whether this was an ISO 9660 image.
      std::array<unsigned char, 6> start{};
      const std::uint64_t offset = image.offset_of(at);
      const bool began = at > first || (image.source().size() >= offset + start.size() &&
                                        image.source().read_at(offset, start) == 0 &&
                                        std::memcmp(start.data() + 1, "CD001", 5) == 0);
      if (!began) return {std::nullopt, "is not an ISO 9660 image", foreign_image};
      return {std::nullopt, "is cut short: it ends within its volume descriptors", EIO};
    }
    if (int error = image.read(at, 0, block)) {
      return {std::nullopt, "can't be read: " + error_text(error), error};
    }
    switch (iso9660::descriptor_kind(block)) {
      case iso9660::VolumeDescriptor::foreign:
        if (at == first) return {std::nullopt, "is not an ISO 9660 image", foreign_image};
        return {std::nullopt, "is damaged: its volume descriptors end without a primary one", EIO};
      case iso9660::VolumeDescriptor::terminator:
        return {std::nullopt, "is an ISO 9660 image with no primary volume descriptor", EIO};
      case iso9660::VolumeDescriptor::other:
        continue;
      case iso9660::VolumeDescriptor::primary:
        break;
    }
    std::string problem;
    // A later session's volume space size counts from the session's start
    // where the tools write it as a session of its own (genisoimage -C,
    // xorriso), from the disc's start where they write the disc's; it is
    // taken from the session's start where that fits the disc.
    std::optional<iso9660::Volume> volume = iso9660::parse_primary(block, problem, session);
    if (session > 0 && (!volume || volume->blocks > image.blocks())) {
      std::string whole_disc;
      std::optional<iso9660::Volume> counted_from_start = iso9660::parse_primary(block, whole_disc);
      if (counted_from_start) volume = counted_from_start;
    }
    if (!volume) return {std::nullopt, problem, EIO};
    if (volume->blocks > image.blocks()) {
      return {std::nullopt,
              "is cut short: " + std::to_string(image.blocks()) + " of its " +
                  std::to_string(volume->blocks) + " sectors are there",
              EIO};
    }
    return {volume, {}, 0};
  }
  return {std::nullopt, "is damaged: its volume descriptors do not end", EIO};
}

}  // namespace

HostDrive open_iso9660_drive(std::unique_ptr<ImageSource> source,
                             const std::optional<SectorLayout>& layout, std::size_t index_budget) {
  const std::uint64_t size = source->size();
  if (size == 0) return no_drive("is empty, not an ISO 9660 image", foreign_image);
  SectorLayout chosen;
  if (layout) {
    chosen = *layout;
  } else {
    std::array<unsigned char, 16> first{};
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(size, first.size()));
    if (int error = source->read_at(0, {first.data(), have})) {
      return no_drive("can't be read: " + error_text(error), error);
    }
    std::string problem;
    std::optional<SectorLayout> detected = iso9660::detect_layout({first.data(), have}, problem);
    if (!detected) return no_drive(problem, foreign_image);
    chosen = *detected;
  }
  auto image = std::make_shared<Image>(std::move(source), chosen);
  // The volume descriptors of the disc's last session: the one session of
  // an image, where a drive tells no other.
  const std::uint64_t last_session = image->source().last_session();
  FoundVolume found;
  std::string fallen_back;
  if (last_session > 0) {
    found = read_volume(*image, last_session);
    // A last session that holds no volume: the disc as its first session
    // shows it, and the drive line says so.
    if (!found.volume) {
      fallen_back = "shows its first session: its last, from sector " +
                    std::to_string(last_session) + ", " + found.why;
    }
  }
  if (!found.volume) found = read_volume(*image, 0);
  if (!found.volume) return no_drive(found.why, found.error);
  return {std::make_unique<ImageDrive>(std::move(image), *found.volume, index_budget), 0,
          std::move(fallen_back)};
}

}  // namespace dos
