#include "dos/iso9660.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "dos/chars.h"
#include "dos/shown-name.h"

namespace dos {

namespace iso9660 {

namespace {

std::uint32_t little32(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint32_t big32(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 |
         static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
}

// A field recorded both little- and big-endian: garbage rarely agrees with
// itself, so a field whose copies differ is taken as damage.
std::optional<std::uint32_t> both_endian32(std::span<const unsigned char> bytes, std::size_t at) {
  std::uint32_t value = little32(bytes, at);
  if (value != big32(bytes, at + 4)) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> both_endian16(std::span<const unsigned char> bytes, std::size_t at) {
  std::uint32_t little = bytes[at] | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
  std::uint32_t big = static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
  if (little != big) return std::nullopt;
  return little;
}

constexpr std::size_t minimum_record = 34;  // 33 bytes of fields and a name of one

}  // namespace

Descriptor descriptor_kind(std::span<const unsigned char> block) {
  if (block.size() < 7 || std::memcmp(block.data() + 1, "CD001", 5) != 0) {
    return Descriptor::foreign;
  }
  if (block[0] == 1) return Descriptor::primary;
  if (block[0] == 255) return Descriptor::terminator;
  return Descriptor::other;
}

std::optional<Volume> parse_primary(std::span<const unsigned char> block, std::string& problem) {
  if (block.size() < block_size || descriptor_kind(block) != Descriptor::primary || block[6] != 1) {
    problem = "is not an ISO 9660 image";
    return std::nullopt;
  }
  std::optional<std::uint32_t> blocks = both_endian32(block, 80);
  std::optional<std::uint32_t> logical_block = both_endian16(block, 128);
  if (!blocks || !logical_block) {
    problem = "is damaged: its volume descriptor disagrees with itself";
    return std::nullopt;
  }
  if (*logical_block != block_size) {
    problem = "has blocks of " + std::to_string(*logical_block) +
              " bytes; only 2048-byte blocks are read";
    return std::nullopt;
  }
  Record root;
  if (parse_record(block.subspan(156, minimum_record), root) != Parsed::record ||
      root.length != minimum_record || !root.is_directory() ||
      root.name != std::string_view("\0", 1)) {
    problem = "is damaged: its root directory record is not one";
    return std::nullopt;
  }
  const std::uint64_t root_end = std::uint64_t{root.extent} + root.attribute_blocks +
                                 (root.size + block_size - 1) / block_size;
  if (root.size == 0 || root_end > *blocks) {
    problem = "is damaged: its root directory lies outside the volume";
    return std::nullopt;
  }
  return Volume{*blocks, root.extent + root.attribute_blocks, root.size};
}

Parsed parse_record(std::span<const unsigned char> bytes, Record& record) {
  if (bytes.empty() || bytes[0] == 0) return Parsed::end_of_block;
  const std::size_t length = bytes[0];
  if (length < minimum_record || length > bytes.size()) return Parsed::damaged;
  const std::size_t name_length = bytes[32];
  if (name_length == 0 || 33 + name_length > length) return Parsed::damaged;
  std::optional<std::uint32_t> extent = both_endian32(bytes, 2);
  std::optional<std::uint32_t> size = both_endian32(bytes, 10);
  if (!extent || !size) return Parsed::damaged;
  record.length = length;
  record.extent = *extent;
  record.size = *size;
  record.attribute_blocks = bytes[1];
  record.flags = bytes[25];
  record.interleaved = bytes[26] != 0 || bytes[27] != 0;
  record.name = std::string_view(reinterpret_cast<const char*>(bytes.data()) + 33, name_length);
  return Parsed::record;
}

std::optional<std::string_view> dos_name(std::string_view recorded) {
  std::string_view name = recorded.substr(0, recorded.find(';'));
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\') return std::nullopt;
  }
  return name;
}

std::optional<SectorLayout> detect_layout(std::span<const unsigned char> first_bytes,
                                          std::string& problem) {
  static constexpr std::array<unsigned char, 12> sync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (first_bytes.size() < 16 || !std::equal(sync.begin(), sync.end(), first_bytes.begin())) {
    return SectorLayout{};
  }
  switch (first_bytes[15]) {
    case 1:
      return SectorLayout{0, raw_sector_size, 16};
    case 2:
      return SectorLayout{0, raw_sector_size, 24};
    default:
      problem = "is a raw CD image whose first sector is of mode " +
                std::to_string(first_bytes[15]) + ", which holds no data";
      return std::nullopt;
  }
}

}  // namespace iso9660

// --- cue sheets ---------------------------------------------------------------

namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The next word of `line`, taken off it.
std::string_view next_word(std::string_view& line) {
  line = trim_blanks(line);
  std::size_t end = line.find_first_of(" \t");
  std::string_view word = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return word;
}

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((a[i] & ~0x20) != (b[i] & ~0x20)) return false;
  }
  return true;
}

// "mm:ss:ff" as a count of 75ths of a second, the sectors of a CD.
std::optional<std::uint64_t> cue_time(std::string_view text) {
  std::uint64_t parts[3] = {0, 0, 0};
  std::size_t part = 0, digits = 0;
  for (char c : text) {
    if (c == ':') {
      if (digits == 0 || ++part > 2) return std::nullopt;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 4) {
      parts[part] = parts[part] * 10 + static_cast<std::uint64_t>(c - '0');
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  if (part != 2 || digits == 0) return std::nullopt;
  return (parts[0] * 60 + parts[1]) * 75 + parts[2];
}

}  // namespace

CueSheet parse_cue_sheet(std::string_view text) {
  CueSheet sheet;
  int files = 0;
  bool have_track = false, in_chosen_track = false, have_start = false;
  std::string mode;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string_view command = next_word(line);
    if (same_word(command, "FILE")) {
      ++files;
      line = trim_blanks(line);
      if (!line.empty() && line.front() == '"') {
        std::size_t close = line.find('"', 1);
        sheet.file = std::string(
            line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      } else {
        std::size_t last_blank = line.find_last_of(" \t");
        sheet.file = std::string(line.substr(0, last_blank));
      }
    } else if (same_word(command, "TRACK")) {
      next_word(line);  // the track number
      std::string_view track_mode = next_word(line);
      in_chosen_track = false;
      if (!have_track && !same_word(track_mode, "AUDIO")) {
        have_track = in_chosen_track = true;
        mode = upper_case(track_mode);
      }
    } else if (same_word(command, "INDEX") && in_chosen_track && !have_start) {
      if (next_word(line) != "01") continue;
      std::optional<std::uint64_t> start = cue_time(next_word(line));
      if (!start) {
        sheet.problem = "is a cue sheet whose data track starts at no time it can read";
        return sheet;
      }
      sheet.layout.start = *start;
      have_start = true;
    }
  }
  if (files == 0 || sheet.file.empty()) {
    sheet.problem = "is a cue sheet naming no image file";
  } else if (files > 1) {
    sheet.problem = "is a cue sheet naming several files, which the kit does not read";
  } else if (sheet.file.find_first_of("/\\") != std::string::npos || sheet.file == "." ||
             sheet.file == "..") {
    sheet.problem = "is a cue sheet naming an image that does not lie beside it";
  } else if (!have_track) {
    sheet.problem = "is a cue sheet with no data track";
  } else if (mode == "MODE1/2048") {
    sheet.layout.stride = 2048;
  } else if (mode == "MODE1/2352") {
    sheet.layout.stride = iso9660::raw_sector_size;
    sheet.layout.data_offset = 16;
  } else if (mode == "MODE2/2352") {
    sheet.layout.stride = iso9660::raw_sector_size;
    sheet.layout.data_offset = 24;
  } else {
    sheet.problem =
        "is a cue sheet whose data track is " + shown_name(mode) + ", which the kit does not read";
  }
  sheet.layout.start *= sheet.layout.stride;
  return sheet;
}

// --- the drive ----------------------------------------------------------------

namespace {

using iso9660::block_size;
using iso9660::Parsed;
using iso9660::Record;

#if defined(EMEDIUMTYPE)
constexpr int foreign_image = EMEDIUMTYPE;
#else
constexpr int foreign_image = EINVAL;
#endif

// A run of data blocks on the disc.
struct Section {
  std::uint64_t first_block = 0;
  std::uint32_t size = 0;
  std::uint64_t end_block() const { return first_block + (size + block_size - 1) / block_size; }
};

// A directory on the disc: where its records lie.
struct Directory {
  std::uint64_t first_block = 0;
  std::uint32_t size = 0;
  std::uint64_t blocks() const { return (std::uint64_t{size} + block_size - 1) / block_size; }
  bool operator==(const Directory&) const = default;
};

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
  // known, in the volume.
  std::uint64_t blocks() const { return blocks_; }
  void limit_to_volume(std::uint64_t volume_blocks) { blocks_ = std::min(blocks_, volume_blocks); }
  const SectorLayout& layout() const { return layout_; }
  ImageSource& source() { return *source_; }
  // Whether the disc is still the one opened; errno disc_changed if not.
  bool same_disc() {
    if (source_->same_disc()) return true;
    errno = disc_changed;
    return false;
  }

  // Reads `into.size()` bytes from byte `at` of block `block` on, where
  // the blocks lie one after the other in the image; else within the block.
  bool read(std::uint64_t block, std::size_t at, std::span<unsigned char> into) {
    if (block >= blocks_) {
      errno = EIO;
      return false;
    }
    return source_->read_at(layout_.start + block * layout_.stride + layout_.data_offset + at,
                            into);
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
  explicit BlockCache(std::size_t slots) : slots_(slots) {}

  // The bytes of `block`, or null with errno set.
  const unsigned char* get(Image& image, std::uint64_t block) {
    ++clock_;
    Slot* oldest = &slots_[0];
    for (Slot& slot : slots_) {
      if (slot.filled && slot.block == block) {
        slot.used = clock_;
        return slot.bytes.data();
      }
      if (slot.used < oldest->used) oldest = &slot;
    }
    oldest->filled = false;
    if (!image.read(block, 0, oldest->bytes)) return nullptr;
    oldest->filled = true;
    oldest->block = block;
    oldest->used = clock_;
    return oldest->bytes.data();
  }

 private:
  struct Slot {
    bool filled = false;
    std::uint64_t block = 0;
    std::uint64_t used = 0;
    std::array<unsigned char, block_size> bytes{};
  };
  std::vector<Slot> slots_;
  std::uint64_t clock_ = 0;
};

// One record read from a directory. Its name is a view into a block of
// the cache it was read through, good until the next read.
enum class Read { record, end, failed };  // failed: errno is set
struct Step {
  Read kind = Read::end;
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
  if (dir.first_block + dir.blocks() > image.blocks()) {
    errno = EIO;
    step.kind = Read::failed;
    return step;
  }
  std::uint32_t position = from;
  while (position < dir.size) {
    const std::uint64_t block = dir.first_block + position / block_size;
    const std::size_t at = position % block_size;
    const unsigned char* bytes = cache.get(image, block);
    if (bytes == nullptr) {
      step.kind = Read::failed;
      return step;
    }
    const std::size_t limit = std::min<std::uint64_t>(block_size, dir.size - (position - at));
    switch (iso9660::parse_record({bytes + at, limit - at}, step.record)) {
      case Parsed::damaged:
        errno = EIO;
        step.kind = Read::failed;
        return step;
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

// The orders a directory's records may keep, by their names without the
// version. Mastering tools sort them as ISO 9660 asks, where a name ends
// before its extension does: "." before every other character, an end
// before "." (dots_first); some compare the names' bytes as they are
// (bytes).
enum Order : unsigned { unordered = 0, bytes = 1, dots_first = 2 };

std::string_view order_key(std::string_view recorded) {
  return recorded.substr(0, recorded.find(';'));
}

int compare(Order order, std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    auto rank = [&](char c) {
      const unsigned value = static_cast<unsigned char>(c);
      return order == dots_first ? (c == '.' ? 0u : value + 1) : value;
    };
    if (a[i] != b[i]) return rank(a[i]) < rank(b[i]) ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// What reading a directory whole tells: an errno value where a record is
// damaged, else the orders its records keep where a search may rely on
// them (every block after the first starts with a record to compare).
struct Scanned {
  int error = 0;
  unsigned orders = unordered;
};

// Reads every record of `dir`, checking each, and calls `each` with the
// name DOS gave each file or directory and the offset of its record: "."
// and "..", associated files and the further extents of a file are passed
// over. The extents of a file must follow one another under the same name,
// and end; a directory has one.
template <typename Each>
Scanned scan(Image& image, BlockCache& cache, const Directory& dir, Each&& each) {
  Scanned scanned{0, bytes | dots_first};
  std::string previous_key, extents_of;
  bool first_key = true, in_extents = false;
  std::uint64_t blocks_begun = 0;  // blocks after the first that start with a record to compare
  std::uint32_t position = 0;
  for (;;) {
    const Step step = read_record(image, cache, dir, position);
    if (step.kind == Read::failed) return {errno};
    if (step.kind == Read::end) break;
    position = step.next();
    const Record& record = step.record;
    if (in_extents) {
      if (record.name != extents_of || record.is_directory()) return {EIO};
      in_extents = (record.flags & Record::more_extents) != 0;
      if (step.at % block_size == 0) ++blocks_begun;
      continue;
    }
    if (record.is_self_or_parent()) continue;
    if (step.at % block_size == 0 && step.at > 0) ++blocks_begun;
    const std::string_view key = order_key(record.name);
    for (Order order : {bytes, dots_first}) {
      if (!first_key && compare(order, previous_key, key) > 0) scanned.orders &= ~unsigned{order};
    }
    if (scanned.orders != unordered) previous_key.assign(key);
    first_key = false;
    if ((record.flags & Record::associated) != 0) continue;
    std::optional<std::string_view> shown = iso9660::dos_name(record.name);
    if (!shown) return {EIO};
    in_extents = (record.flags & Record::more_extents) != 0;
    if (in_extents && record.is_directory()) return {EIO};
    if (in_extents) extents_of.assign(record.name);
    each(*shown, step.at);
  }
  if (in_extents) return {EIO};
  if (dir.blocks() > 1 && blocks_begun < dir.blocks() - 1) scanned.orders = unordered;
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
struct Lookup {
  int error = 0;
  std::optional<Entry> entry{};
};

// The offset of the first record of `dir` whose key is `key`, in a
// directory whose records keep `order`: a binary search over the first
// records of its blocks finds the last block that starts before `key`,
// and the record is in that block or starts the next. Nothing where no
// file or directory has that key. Every record read is checked; one that
// is not where the directory held it when it was read whole is damage.
struct Position {
  int error = 0;
  std::optional<std::uint32_t> at{};
};

Position search(Image& image, BlockCache& cache, const Directory& dir, Order order,
                std::string_view key) {
  std::uint64_t start = 0, low = 1, count = dir.blocks() > 1 ? dir.blocks() - 1 : 0;
  while (count > 0) {
    const std::uint64_t half = count / 2, middle = low + half;
    const auto offset = static_cast<std::uint32_t>(middle * block_size);
    const Step first = read_record(image, cache, dir, offset);
    if (first.kind == Read::failed) return {errno};
    if (first.kind != Read::record || first.at != offset || first.record.is_self_or_parent()) {
      return {EIO};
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
    if (step.kind == Read::failed) return {errno};
    if (step.kind == Read::end) return {};
    position = step.next();
    if (step.record.is_self_or_parent()) continue;
    const int against = compare(order, order_key(step.record.name), key);
    if (against > 0) return {};
    if (against == 0 && (step.record.flags & Record::associated) == 0) return {0, step.at};
  }
}

std::uint32_t name_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// What the drive keeps of a directory it has read whole: that its records
// are sound, the order they keep, and for one that keeps none, where each
// name's record lies, by a hash of the name, where that fits the budget.
struct KnownDirectory {
  Directory dir;
  Order order = unordered;
  bool indexed = false;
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

  long read(char* data, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      if (offset_ == extent_.size) {
        if (!entry_.more) break;
        if (!next_extent()) {
          if (done > 0) break;  // the failure again on the next read
          return -1;
        }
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
        const unsigned char* bytes = data_.get(*image_, block);
        if (bytes == nullptr) return done > 0 ? static_cast<long>(done) : -1;
        std::memcpy(into.data(), bytes + at, chunk);
      } else if (!image_->read(block, at, into)) {
        return done > 0 ? static_cast<long>(done) : -1;
      }
      offset_ += static_cast<std::uint32_t>(chunk);
      done += chunk;
    }
    // Bytes read after a change of disc may be the other disc's.
    if (done > 0 && !image_->same_disc()) return -1;
    return static_cast<long>(done);
  }

 private:
  // Moves to the extent whose record follows the last one's.
  bool next_extent() {
    const Step step = read_record(*image_, records_, entry_.in, entry_.next);
    if (step.kind == Read::failed) return false;
    const Section extent = section_of(step.record);
    if (step.kind == Read::end || step.record.name != entry_.recorded ||
        step.record.is_directory() || step.record.interleaved ||
        extent.end_block() > image_->blocks()) {
      errno = EIO;
      return false;
    }
    extent_ = extent;
    offset_ = 0;
    entry_.more = (step.record.flags & Record::more_extents) != 0;
    entry_.next = step.next();
    return true;
  }

  std::shared_ptr<Image> image_;
  Entry entry_;
  Section extent_;
  std::uint32_t offset_ = 0;  // within the extent
  BlockCache records_{1};     // the directory block of the next extent's record
  BlockCache data_{1};        // the block small pieces were read from last
};

class ImageDrive : public Drive {
 public:
  ImageDrive(std::shared_ptr<Image> image, const iso9660::Volume& volume)
      : image_(std::move(image)), root_{volume.root_extent, volume.root_size} {
    image_->limit_to_volume(volume.blocks);
  }

  bool exists(std::string_view path, Reach, int& error) override {
    const Lookup found = walk(path);
    error = found.error;
    return found.entry.has_value();
  }

  int list(std::string_view path, Reach,
           const std::function<void(std::string_view)>& each) override {
    const Lookup found = walk(path);
    if (found.error != 0) return found.error;
    if (!found.entry) return ENOENT;
    if (!found.entry->directory) return ENOTDIR;
    const Section& dir = found.entry->first;
    return scan(*image_, blocks_read_, {dir.first_block, dir.size},
                [&](std::string_view name, std::uint32_t) { each(name); })
        .error;
  }

  std::unique_ptr<Input> open(std::string_view path, Reach) override {
    Lookup found = walk(path);
    if (found.error != 0 || !found.entry) {
      errno = found.error != 0 ? found.error : ENOENT;
      return nullptr;
    }
    if (found.entry->directory) {
      errno = EISDIR;
      return nullptr;
    }
    if (int error = check_extents(*found.entry); error != 0) {
      errno = error;
      return nullptr;
    }
    return std::make_unique<ImageFile>(image_, std::move(*found.entry));
  }

  // The primary tree has no links.
  bool passes_link(std::string_view) override { return false; }

  std::unique_ptr<NewFile> create(std::string_view) override {
    errno = EROFS;
    return nullptr;
  }

  int remove(std::string_view) override { return EROFS; }

  bool writable() const override { return false; }

 private:
  static constexpr std::size_t max_known = 64;

  // Finds `path`; an errno value where a directory on the way is damaged,
  // or where the disc has been changed since the drive was opened: what
  // was learnt of its directories was learnt of another disc.
  Lookup walk(std::string_view path) {
    if (!image_->same_disc()) return {errno};
    Entry entry;
    entry.directory = true;
    entry.first = {root_.first_block, root_.size};
    // The directories walked: one that comes again is a loop in the
    // image, which no disc made by a mastering tool holds.
    std::vector<std::uint64_t> walked{root_.first_block};
    while (!path.empty()) {
      std::size_t slash = path.find('/');
      std::string_view name = path.substr(0, slash);
      path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
      if (!entry.directory || name.empty()) return {};
      Lookup next = find({entry.first.first_block, entry.first.size}, name);
      if (next.error != 0 || !next.entry) return next;
      if (next.entry->directory) {
        if (std::find(walked.begin(), walked.end(), next.entry->first.first_block) !=
            walked.end()) {
          return {EIO};
        }
        walked.push_back(next.entry->first.first_block);
      }
      entry = std::move(*next.entry);
    }
    return {0, std::move(entry)};
  }

  // Finds `name` in `dir`: by a search where its records keep an order,
  // through its index where it has one, else by reading it whole. The
  // first record of the name wins, as a reading from the start finds it.
  Lookup find(const Directory& dir, std::string_view name) {
    const KnownDirectory* known = remembered(dir);
    if (known == nullptr) {
      if (int error = get_to_know(dir); error != 0) return {error};
      known = &known_.front();
    }
    if (known->order != unordered) {
      // The records DOS shows under `name`: "NAME" and "NAME." (a file
      // without an extension), each with any version.
      std::optional<std::uint32_t> first;
      const std::string with_dot = std::string(name) + ".";
      for (std::string_view key : {name, std::string_view(with_dot)}) {
        if (key.ends_with('.') && key.size() == name.size()) continue;  // "NAME." stands for "NAME"
        const Position found = search(*image_, blocks_read_, dir, known->order, key);
        if (found.error != 0) return {found.error};
        if (found.at && (!first || *found.at < *first)) first = found.at;
      }
      if (!first) return {};
      return entry_at(dir, *first, name);
    }
    if (known->indexed) {
      const std::uint32_t hash = name_hash(name);
      auto range = std::equal_range(known->by_hash.begin(), known->by_hash.end(),
                                    std::pair<std::uint32_t, std::uint32_t>{hash, 0},
                                    [](const auto& a, const auto& b) { return a.first < b.first; });
      // Offsets copied first: reading a record keeps the index where it
      // is, but not every caller needs to know that.
      std::vector<std::uint32_t> offsets;
      for (auto it = range.first; it != range.second; ++it) offsets.push_back(it->second);
      for (std::uint32_t offset : offsets) {
        Lookup found = entry_at(dir, offset, name);
        if (found.error != 0 || found.entry) return found;
      }
      return {};
    }
    // Too large to index: read whole for each lookup.
    std::optional<std::uint32_t> first;
    const int error =
        scan(*image_, blocks_read_, dir, [&](std::string_view each, std::uint32_t at) {
          if (!first && each == name) first = at;
        }).error;
    if (error != 0 || !first) return {error};
    return entry_at(dir, *first, name);
  }

  // The file or directory whose record starts at `at` in `dir`, where DOS
  // shows it as `name`.
  Lookup entry_at(const Directory& dir, std::uint32_t at, std::string_view name) {
    const Step step = read_record(*image_, blocks_read_, dir, at);
    if (step.kind == Read::failed) return {errno};
    if (step.kind != Read::record || step.at != at) return {EIO};
    const Record& record = step.record;
    if (record.is_self_or_parent() || (record.flags & Record::associated) != 0) return {EIO};
    std::optional<std::string_view> shown = iso9660::dos_name(record.name);
    if (!shown) return {EIO};
    if (*shown != name) return {};
    Entry entry;
    entry.directory = record.is_directory();
    entry.interleaved = record.interleaved;
    entry.more = (record.flags & Record::more_extents) != 0;
    entry.first = section_of(record);
    entry.in = dir;
    entry.next = step.next();
    entry.recorded = record.name;
    return {0, std::move(entry)};
  }

  // Reads every extent's record of a file about to be opened: a file
  // interleaved or reaching beyond the image is never opened. Nothing is
  // kept; the file follows its extents again as it is read.
  int check_extents(const Entry& entry) {
    bool more = entry.more;
    Section extent = entry.first;
    bool interleaved = entry.interleaved;
    std::uint32_t position = entry.next;
    for (;;) {
      if (interleaved || extent.end_block() > image_->blocks()) return EIO;
      if (!more) return 0;
      const Step step = read_record(*image_, blocks_read_, entry.in, position);
      if (step.kind == Read::failed) return errno;
      if (step.kind == Read::end || step.record.name != entry.recorded ||
          step.record.is_directory()) {
        return EIO;
      }
      extent = section_of(step.record);
      interleaved = step.record.interleaved;
      more = (step.record.flags & Record::more_extents) != 0;
      position = step.next();
    }
  }

  const KnownDirectory* remembered(const Directory& dir) {
    for (std::size_t i = 0; i < known_.size(); ++i) {
      if (known_[i].dir == dir) {
        std::rotate(known_.begin(), known_.begin() + static_cast<std::ptrdiff_t>(i),
                    known_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return &known_.front();
      }
    }
    return nullptr;
  }

  // Reads `dir` whole, checking every record and the order of their
  // names, and keeps what it tells at the front; a directory in no order
  // is read again for its index, where that fits the budget.
  int get_to_know(const Directory& dir) {
    KnownDirectory fresh;
    fresh.dir = dir;
    const Scanned scanned =
        scan(*image_, blocks_read_, dir, [](std::string_view, std::uint32_t) {});
    if (scanned.error != 0) return scanned.error;
    fresh.order = (scanned.orders & dots_first) != 0 ? dots_first
                  : (scanned.orders & bytes) != 0    ? bytes
                                                     : unordered;
    if (fresh.order == unordered) {
      bool too_large = false;
      const int error =
          scan(*image_, blocks_read_, dir, [&](std::string_view name, std::uint32_t offset) {
            if (too_large) return;
            fresh.by_hash.emplace_back(name_hash(name), offset);
            if (fresh.bytes() > image_index_budget) {
              too_large = true;
              decltype(fresh.by_hash)().swap(fresh.by_hash);
            }
          }).error;
      if (error != 0) return error;
      fresh.indexed = !too_large;
      std::sort(fresh.by_hash.begin(), fresh.by_hash.end());
      fresh.by_hash.shrink_to_fit();
    }
    while (!known_.empty() &&
           (known_.size() >= max_known || index_bytes_ + fresh.bytes() > image_index_budget)) {
      index_bytes_ -= known_.back().bytes();
      known_.pop_back();
    }
    index_bytes_ += fresh.bytes();
    known_.insert(known_.begin(), std::move(fresh));
    return 0;
  }

  std::shared_ptr<Image> image_;
  Directory root_;
  BlockCache blocks_read_{16};
  std::vector<KnownDirectory> known_;  // the one used last first
  std::size_t index_bytes_ = 0;
};

std::unique_ptr<Drive> refuse(std::string& why, std::string reason, int error) {
  why = std::move(reason);
  errno = error;
  return nullptr;
}

// The volume the descriptors from block `first` on describe: the first
// primary one holds the tree DOS read, whatever supplementary ones
// (Joliet) come with it. Nothing, with why and an errno value, where
// there is none to use.
struct FoundVolume {
  std::optional<iso9660::Volume> volume{};
  std::string why;
  int error = 0;
};

FoundVolume read_volume(Image& image, std::uint64_t first) {
  constexpr std::uint64_t most_descriptors = 64;
  const SectorLayout& layout = image.layout();
  std::array<unsigned char, block_size> block{};
  for (std::uint64_t at = first; at < first + most_descriptors; ++at) {
    if (at >= image.blocks()) {
      // Cut within the descriptors: what there is of the first one shows
      // whether this was an ISO 9660 image.
      std::array<unsigned char, 6> start{};
      const std::uint64_t offset = layout.start + at * layout.stride + layout.data_offset;
      const bool began = at > first || (image.source().size() >= offset + start.size() &&
                                        image.source().read_at(offset, start) &&
                                        std::memcmp(start.data() + 1, "CD001", 5) == 0);
      if (!began) return {std::nullopt, "is not an ISO 9660 image", foreign_image};
      return {std::nullopt, "is cut short: it ends within its volume descriptors", EIO};
    }
    if (!image.read(at, 0, block)) {
      return {std::nullopt, "can't be read: " + error_text(errno), errno};
    }
    switch (iso9660::descriptor_kind(block)) {
      case iso9660::Descriptor::foreign:
        if (at == first) return {std::nullopt, "is not an ISO 9660 image", foreign_image};
        return {std::nullopt, "is damaged: its volume descriptors end without a primary one", EIO};
      case iso9660::Descriptor::terminator:
        return {std::nullopt, "is an ISO 9660 image with no primary volume descriptor", EIO};
      case iso9660::Descriptor::other:
        continue;
      case iso9660::Descriptor::primary:
        break;
    }
    std::string problem;
    std::optional<iso9660::Volume> volume = iso9660::parse_primary(block, problem);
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

std::unique_ptr<Drive> open_iso9660_drive(std::unique_ptr<ImageSource> source,
                                          const std::optional<SectorLayout>& layout,
                                          std::string& why) {
  const std::uint64_t size = source->size();
  if (size == 0) return refuse(why, "is empty, not an ISO 9660 image", foreign_image);
  SectorLayout chosen;
  if (layout) {
    chosen = *layout;
  } else {
    std::array<unsigned char, 16> first{};
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(size, first.size()));
    if (!source->read_at(0, {first.data(), have})) {
      return refuse(why, "can't be read: " + error_text(errno), errno);
    }
    std::optional<SectorLayout> detected = iso9660::detect_layout({first.data(), have}, why);
    if (!detected) return refuse(why, why, foreign_image);
    chosen = *detected;
  }
  auto image = std::make_shared<Image>(std::move(source), chosen);
  // The volume descriptors start at block 16 of the disc's last session:
  // the one session of an image, where a drive tells no other.
  constexpr std::uint64_t descriptors = 16;
  const std::uint64_t last_session = image->source().last_session();
  FoundVolume found;
  if (last_session > 0) found = read_volume(*image, last_session + descriptors);
  // A last session that holds no volume: the disc as its first session
  // shows it.
  if (!found.volume) found = read_volume(*image, descriptors);
  if (!found.volume) return refuse(why, found.why, found.error);
  return std::make_unique<ImageDrive>(std::move(image), *found.volume);
}

// --- image files ---------------------------------------------------------------

namespace {

bool is_cue_sheet(const std::string& host_path) {
  return host_path.size() > 4 && upper_case(host_path.substr(host_path.size() - 4)) == ".CUE";
}

// A cue sheet of more than this is no cue sheet of a CD.
constexpr std::size_t largest_cue_sheet = 64 << 10;

}  // namespace

std::unique_ptr<Drive> open_image_file(
    const std::string& host_path, std::string_view separators,
    const std::function<std::unique_ptr<ImageSource>(const std::string&)>& open_source,
    std::string& why) {
  std::unique_ptr<ImageSource> source = open_source(host_path);
  if (source == nullptr) {
    why = "can't be used: " + error_text(errno);
    return nullptr;
  }
  if (!is_cue_sheet(host_path)) return open_iso9660_drive(std::move(source), std::nullopt, why);
  if (source->size() > largest_cue_sheet) {
    why = "is too large for a cue sheet";
    errno = EINVAL;
    return nullptr;
  }
  std::string text(static_cast<std::size_t>(source->size()), '\0');
  if (!source->read_at(0, {reinterpret_cast<unsigned char*>(text.data()), text.size()})) {
    why = "can't be read: " + error_text(errno);
    return nullptr;
  }
  CueSheet sheet = parse_cue_sheet(text);
  if (!sheet.problem.empty()) {
    why = sheet.problem;
    errno = EINVAL;
    return nullptr;
  }
  const std::size_t slash = host_path.find_last_of(separators);
  const std::string beside =
      slash == std::string::npos ? sheet.file : host_path.substr(0, slash + 1) + sheet.file;
  std::unique_ptr<ImageSource> image = open_source(beside);
  if (image == nullptr) {
    why = "names the image " + shown_name(sheet.file) +
          ", which can't be opened: " + error_text(errno);
    return nullptr;
  }
  std::unique_ptr<Drive> drive = open_iso9660_drive(std::move(image), sheet.layout, why);
  if (drive == nullptr) why = "names the image " + shown_name(sheet.file) + ", which " + why;
  return drive;
}

}  // namespace dos
