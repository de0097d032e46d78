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

// A name of a directory as DOS saw it: a directory, or a file of one or
// more sections read one after the other.
struct Entry {
  bool directory = false;
  bool interleaved = false;
  Section first;
  std::vector<Section> more;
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

  // Data blocks there are in the image.
  std::uint64_t blocks() const { return blocks_; }
  const SectorLayout& layout() const { return layout_; }
  ImageSource& source() { return *source_; }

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

// A few directory blocks read lately: a lookup reads its directory's
// blocks again and again, one or two at a time.
class BlockCache {
 public:
  static constexpr std::size_t slots = 16;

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
  std::vector<Slot> slots_ = std::vector<Slot>(slots);
  std::uint64_t clock_ = 0;
};

std::uint32_t name_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// A directory on the disc: where its records lie.
struct Directory {
  std::uint64_t first_block = 0;
  std::uint32_t size = 0;
};

// For a directory read lately, where each name's record lies, by a hash
// of the name: a lookup then reads one block, not the whole directory.
struct DirectoryIndex {
  std::uint64_t first_block = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_hash;  // hash, record offset
  std::size_t bytes() const { return by_hash.capacity() * sizeof(by_hash[0]); }
};

// A file of the disc, its sections read in turn.
class ImageFile : public Input {
 public:
  ImageFile(std::shared_ptr<Image> image, std::vector<Section> sections)
      : image_(std::move(image)), sections_(std::move(sections)) {}

  long read(char* data, std::size_t size) override {
    while (section_ < sections_.size() && offset_ >= sections_[section_].size) {
      ++section_;
      offset_ = 0;
    }
    if (section_ == sections_.size() || size == 0) return 0;
    const Section& section = sections_[section_];
    std::size_t chunk = std::min<std::size_t>({size, section.size - offset_, std::size_t{1} << 20});
    const std::uint64_t block = section.first_block + offset_ / block_size;
    const std::size_t at = offset_ % block_size;
    // Blocks lie one after the other only in a plain image; in raw sectors
    // each block's bytes are read on their own.
    if (image_->layout().stride != block_size) chunk = std::min(chunk, block_size - at);
    if (!image_->read(block, at, {reinterpret_cast<unsigned char*>(data), chunk})) return -1;
    offset_ += static_cast<std::uint32_t>(chunk);
    return static_cast<long>(chunk);
  }

 private:
  std::shared_ptr<Image> image_;
  std::vector<Section> sections_;
  std::size_t section_ = 0;
  std::uint32_t offset_ = 0;  // within the section
};

class ImageDrive : public Drive {
 public:
  ImageDrive(std::shared_ptr<Image> image, const iso9660::Volume& volume)
      : image_(std::move(image)),
        blocks_(std::min<std::uint64_t>(volume.blocks, image_->blocks())),
        root_{volume.root_extent, volume.root_size} {}

  bool exists(std::string_view path, Reach, int& error) override {
    Entry entry;
    bool found = false;
    error = walk(path, entry, found);
    return found;
  }

  int list(std::string_view path, Reach,
           const std::function<void(std::string_view)>& each) override {
    Entry entry;
    bool found = false;
    if (int error = walk(path, entry, found); error != 0) return error;
    if (!found) return ENOENT;
    if (!entry.directory) return ENOTDIR;
    const Directory dir{entry.first.first_block, entry.first.size};
    return scan(dir, [&](std::string_view name, std::uint32_t) { each(name); });
  }

  std::unique_ptr<Input> open(std::string_view path) override {
    Entry entry;
    bool found = false;
    if (int error = walk(path, entry, found); error != 0 || !found) {
      errno = error != 0 ? error : ENOENT;
      return nullptr;
    }
    if (entry.directory) {
      errno = EISDIR;
      return nullptr;
    }
    std::vector<Section> sections{entry.first};
    sections.insert(sections.end(), entry.more.begin(), entry.more.end());
    for (const Section& section : sections) {
      // Interleaved files are not read; a file beyond the image's end is
      // a damaged or cut image.
      if (entry.interleaved || section.end_block() > blocks_) {
        errno = EIO;
        return nullptr;
      }
    }
    return std::make_unique<ImageFile>(image_, std::move(sections));
  }

  std::unique_ptr<NewFile> create(std::string_view) override {
    errno = EROFS;
    return nullptr;
  }

  bool writable() const override { return false; }

 private:
  static constexpr std::size_t max_indexes = 64;

  // Finds `path`: `found` and `entry` where it names something. An errno
  // value where a directory on the way is damaged.
  int walk(std::string_view path, Entry& entry, bool& found) {
    found = false;
    entry = Entry{};
    entry.directory = true;
    entry.first = {root_.first_block, root_.size};
    // The directories walked: one that comes again is a loop in the
    // image, which no disc made by a mastering tool holds.
    std::vector<std::uint64_t> walked{root_.first_block};
    while (!path.empty()) {
      std::size_t slash = path.find('/');
      std::string_view name = path.substr(0, slash);
      path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
      if (!entry.directory || name.empty()) return 0;
      bool here = false;
      Entry next;
      if (int error = find({entry.first.first_block, entry.first.size}, name, next, here);
          error != 0 || !here) {
        return error;
      }
      if (next.directory) {
        if (std::find(walked.begin(), walked.end(), next.first.first_block) != walked.end()) {
          return EIO;
        }
        walked.push_back(next.first.first_block);
      }
      entry = std::move(next);
    }
    found = true;
    return 0;
  }

  // Finds `name` in `dir`, through its index where there is one.
  int find(const Directory& dir, std::string_view name, Entry& entry, bool& found) {
    found = false;
    const DirectoryIndex* index = indexed(dir);
    if (index == nullptr) {
      if (int error = index_directory(dir); error != 0) return error;
      index = indexed(dir);
    }
    if (index == nullptr) {
      // Too large to index: read whole for each lookup.
      std::uint32_t at = 0;
      bool seen = false;
      int error = scan(dir, [&](std::string_view each, std::uint32_t offset) {
        if (!seen && each == name) {
          seen = true;
          at = offset;
        }
      });
      if (error != 0 || !seen) return error;
      return entry_at(dir, at, name, entry, found);
    }
    const std::uint32_t hash = name_hash(name);
    auto range = std::equal_range(index->by_hash.begin(), index->by_hash.end(),
                                  std::pair<std::uint32_t, std::uint32_t>{hash, 0},
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
    // Offsets copied first: reading a block keeps the index where it is,
    // but not every caller needs to know that.
    std::vector<std::uint32_t> offsets;
    for (auto it = range.first; it != range.second; ++it) offsets.push_back(it->second);
    for (std::uint32_t offset : offsets) {
      if (int error = entry_at(dir, offset, name, entry, found); error != 0 || found) return error;
    }
    return 0;
  }

  int entry_at(const Directory& dir, std::uint32_t offset, std::string_view name, Entry& entry,
               bool& found) {
    std::uint32_t position = offset;
    bool end = false;
    std::string recorded;
    if (int error = next_entry(dir, position, recorded, entry, end); error != 0) return error;
    found = !end && recorded == name;
    return 0;
  }

  const DirectoryIndex* indexed(const Directory& dir) {
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
      if (indexes_[i].first_block == dir.first_block) {
        std::rotate(indexes_.begin(), indexes_.begin() + static_cast<std::ptrdiff_t>(i),
                    indexes_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return &indexes_.front();
      }
    }
    return nullptr;
  }

  // Reads `dir` whole, checking every record, and keeps its index where
  // it fits the budget.
  int index_directory(const Directory& dir) {
    DirectoryIndex fresh;
    fresh.first_block = dir.first_block;
    bool too_large = false;
    int error = scan(dir, [&](std::string_view name, std::uint32_t offset) {
      if (too_large) return;
      fresh.by_hash.emplace_back(name_hash(name), offset);
      if (fresh.bytes() > image_index_budget) {
        too_large = true;
        decltype(fresh.by_hash)().swap(fresh.by_hash);
      }
    });
    if (error != 0 || too_large) return error;
    std::sort(fresh.by_hash.begin(), fresh.by_hash.end());
    fresh.by_hash.shrink_to_fit();
    while (!indexes_.empty() &&
           (indexes_.size() >= max_indexes || index_bytes_ + fresh.bytes() > image_index_budget)) {
      index_bytes_ -= indexes_.back().bytes();
      indexes_.pop_back();
    }
    index_bytes_ += fresh.bytes();
    indexes_.insert(indexes_.begin(), std::move(fresh));
    return 0;
  }

  // Calls `each` with every name of `dir` and the offset of its record;
  // EIO, after some names perhaps, where a record is damaged.
  template <typename Each>
  int scan(const Directory& dir, Each&& each) {
    std::uint32_t position = 0;
    std::string name;
    Entry entry;
    for (;;) {
      const std::uint32_t offset = position;
      bool end = false;
      if (int error = next_entry(dir, position, name, entry, end); error != 0) return error;
      if (end) return 0;
      each(std::string_view(name), offset);
    }
  }

  // The record at `position` in `dir` or the first after it, past the
  // zero bytes that end a block's records; `end` after the last.
  int next_record(const Directory& dir, std::uint32_t& position, Record& record, bool& end) {
    end = false;
    if (dir.first_block + (std::uint64_t{dir.size} + block_size - 1) / block_size > blocks_) {
      return EIO;
    }
    while (position < dir.size) {
      const std::uint64_t block = dir.first_block + position / block_size;
      const std::size_t at = position % block_size;
      const unsigned char* bytes = blocks_read_.get(*image_, block);
      if (bytes == nullptr) return errno;
      // A record lies within one block, and within the directory.
      const std::size_t limit = std::min<std::uint64_t>(block_size, dir.size - (position - at));
      switch (iso9660::parse_record({bytes + at, limit - at}, record)) {
        case Parsed::damaged:
          return EIO;
        case Parsed::end_of_block:
          position = static_cast<std::uint32_t>(
              std::min<std::uint64_t>(dir.size, std::uint64_t{position} - at + block_size));
          continue;
        case Parsed::record:
          position += static_cast<std::uint32_t>(record.length);
          return 0;
      }
    }
    end = true;
    return 0;
  }

  // The next name of `dir` from `position` on, "." and ".." and
  // associated files passed over, the sections of a file joined.
  int next_entry(const Directory& dir, std::uint32_t& position, std::string& name, Entry& entry,
                 bool& end) {
    Record record;
    for (;;) {
      if (int error = next_record(dir, position, record, end); error != 0 || end) return error;
      if (!record.is_self_or_parent() && (record.flags & Record::associated) == 0) break;
    }
    std::optional<std::string_view> shown = iso9660::dos_name(record.name);
    if (!shown) return EIO;
    name.assign(*shown);
    const std::string recorded(record.name);
    entry = Entry{};
    entry.directory = record.is_directory();
    entry.interleaved = record.interleaved;
    entry.first = {std::uint64_t{record.extent} + record.attribute_blocks, record.size};
    if (entry.directory && (record.flags & Record::more_extents) != 0) return EIO;
    while ((record.flags & Record::more_extents) != 0) {
      // The sections of a file follow one another under the same name.
      bool last = false;
      if (int error = next_record(dir, position, record, last); error != 0) return error;
      if (last || record.name != recorded || record.is_directory()) return EIO;
      entry.interleaved = entry.interleaved || record.interleaved;
      entry.more.push_back({std::uint64_t{record.extent} + record.attribute_blocks, record.size});
    }
    return 0;
  }

  std::shared_ptr<Image> image_;
  std::uint64_t blocks_;  // of the volume, as far as the image holds it
  Directory root_;
  BlockCache blocks_read_;
  std::vector<DirectoryIndex> indexes_;  // the one used last first
  std::size_t index_bytes_ = 0;
};

std::unique_ptr<Drive> refuse(std::string& why, std::string reason, int error) {
  why = std::move(reason);
  errno = error;
  return nullptr;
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
  // The volume descriptors start at block 16; the first primary one holds
  // the tree DOS read, whatever supplementary ones (Joliet) come with it.
  constexpr std::uint64_t first_descriptor = 16, most_descriptors = 64;
  std::array<unsigned char, block_size> block{};
  for (std::uint64_t at = first_descriptor; at < first_descriptor + most_descriptors; ++at) {
    if (at >= image->blocks()) {
      // Cut within the descriptors: what there is of the first one shows
      // whether this was an ISO 9660 image.
      std::array<unsigned char, 6> start{};
      const std::uint64_t offset = chosen.start + at * chosen.stride + chosen.data_offset;
      const bool began =
          at > first_descriptor || (image->source().size() >= offset + start.size() &&
                                    image->source().read_at(offset, start) &&
                                    std::memcmp(start.data() + 1, "CD001", 5) == 0);
      if (!began) return refuse(why, "is not an ISO 9660 image", foreign_image);
      return refuse(why, "is cut short: it ends within its volume descriptors", EIO);
    }
    if (!image->read(at, 0, block)) {
      return refuse(why, "can't be read: " + error_text(errno), errno);
    }
    switch (iso9660::descriptor_kind(block)) {
      case iso9660::Descriptor::foreign:
        if (at == first_descriptor) return refuse(why, "is not an ISO 9660 image", foreign_image);
        return refuse(why, "is damaged: its volume descriptors end without a primary one", EIO);
      case iso9660::Descriptor::terminator:
        return refuse(why, "is an ISO 9660 image with no primary volume descriptor", EIO);
      case iso9660::Descriptor::other:
        continue;
      case iso9660::Descriptor::primary:
        break;
    }
    std::string problem;
    std::optional<iso9660::Volume> volume = iso9660::parse_primary(block, problem);
    if (!volume) return refuse(why, problem, EIO);
    if (volume->blocks > image->blocks()) {
      return refuse(why,
                    "is cut short: " + std::to_string(image->blocks()) + " of its " +
                        std::to_string(volume->blocks) + " sectors are there",
                    EIO);
    }
    return std::make_unique<ImageDrive>(std::move(image), *volume);
  }
  return refuse(why, "is damaged: its volume descriptors do not end", EIO);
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
