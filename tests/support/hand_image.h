// ISO 9660 images built block by block in memory, for the records that no
// mastering tool writes: files of several extents, loops, garbage.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dos/disc/disc.h"

namespace kit_test {

class HandImage {
 public:
  static constexpr std::uint32_t root_block = 18;

  // A volume of `blocks` blocks whose root directory is one block at
  // block 18, holding "." and "..".
  explicit HandImage(std::uint32_t blocks = 24) : bytes_(std::size_t{blocks} * 2048, '\0') {
    char* primary = block(16);
    primary[0] = 1;
    std::memcpy(primary + 1, "CD001", 5);
    primary[6] = 1;
    both32(primary + 80, blocks);
    primary[128] = 0x00;  // 2048, little- then big-endian
    primary[129] = 0x08;
    primary[130] = 0x08;
    primary[131] = 0x00;
    write_record(primary + 156, std::string(1, '\0'), root_block, 2048, 0x02);
    char* end = block(17);
    end[0] = static_cast<char>(255);
    std::memcpy(end + 1, "CD001", 5);
    end[6] = 1;
    directory(root_block);
  }

  // Starts directory `at` with its "." record; ".." points at the root.
  void directory(std::uint32_t at) {
    next_[at] = 0;
    add(at, std::string(1, '\0'), at, 2048, 0x02);
    add(at, std::string(1, '\1'), root_block, 2048, 0x02);
  }

  // Adds a record to directory block `dir`.
  void add(std::uint32_t dir, const std::string& name, std::uint32_t extent, std::uint32_t size,
           std::uint8_t flags) {
    std::size_t& at = next_[dir];
    at += write_record(block(dir) + at, name, extent, size, flags);
  }

  // A record of a directory laid out whole.
  struct Entry {
    std::string name;
    std::uint32_t extent = 0, size = 0;
    std::uint8_t flags = 0;
  };

  // Lays out directory `at` from "." and ".." and `entries` in the order
  // given, packed block after block as a mastering tool packs them, and
  // returns its size: whole blocks, or 0 where the image ends before it.
  // The root's own record is set to match.
  std::uint32_t directory(std::uint32_t at, const std::vector<Entry>& entries) {
    auto each_record = [&](auto&& put) {
      put(std::string(1, '\0'), at, 0, 0x02);
      put(std::string(1, '\1'), root_block, 0, 0x02);
      for (const Entry& entry : entries) put(entry.name, entry.extent, entry.size, entry.flags);
    };
    // Where each record goes: the next block where it would pass this one.
    std::size_t offset = std::size_t{at} * 2048;
    auto place = [&](const std::string& name) {
      const std::size_t length = record_length(name);
      if (offset % 2048 + length > 2048) offset += 2048 - offset % 2048;
      offset += length;
      return offset - length;
    };
    each_record([&](const std::string& name, auto...) { place(name); });
    const auto size = static_cast<std::uint32_t>((offset + 2047) / 2048 * 2048 - at * 2048);
    if (std::size_t{at} * 2048 + size > bytes_.size()) return 0;  // it does not fit
    offset = std::size_t{at} * 2048;
    each_record([&](const std::string& name, std::uint32_t extent, std::uint32_t own_size,
                    std::uint8_t flags) {
      const bool self_or_parent = name.size() == 1 && name[0] < 2;
      if (self_or_parent) own_size = name[0] == 0 || at == root_block ? size : 2048;
      write_record(bytes_.data() + place(name), name, extent, own_size, flags);
    });
    if (at == root_block) both32(block(16) + 156 + 10, size);
    return size;
  }

  // The root of a disc of three areas, A, B and C, whose directories are
  // blocks 20 to 22, beside the label at block 23 and \_BBS at block 19.
  void three_area_root() {
    directory(root_block, {{"A", 20, 2048, 0x02},
                           {"B", 21, 2048, 0x02},
                           {"C", 22, 2048, 0x02},
                           {"CDROM.CFG;1", 23, 43},
                           {"_BBS", 19, 2048, 0x02}});
  }

  void fill(std::uint32_t at, const std::string& data) {
    bytes_.replace(at * 2048, data.size(), data);
  }
  char* block(std::uint32_t at) { return bytes_.data() + std::size_t{at} * 2048; }
  const std::string& bytes() const { return bytes_; }

  // `value` as ISO 9660 records it: little-endian, then big-endian.
  static void both32(char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      at[i] = static_cast<char>(value >> (8 * i));
      at[7 - i] = static_cast<char>(value >> (8 * i));
    }
  }

 private:
  // A record's length: 33 bytes and its name, padded to an even length.
  static std::size_t record_length(const std::string& name) {
    return 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0);
  }
  static std::size_t write_record(char* at, const std::string& name, std::uint32_t extent,
                                  std::uint32_t size, std::uint8_t flags) {
    const std::size_t length = record_length(name);
    at[0] = static_cast<char>(length);
    both32(at + 2, extent);
    both32(at + 10, size);
    at[25] = static_cast<char>(flags);
    at[28] = 1;  // volume sequence number, both-endian 16 bits
    at[31] = 1;
    at[32] = static_cast<char>(name.size());
    std::memcpy(at + 33, name.data(), name.size());
    return length;
  }

  std::string bytes_;
  std::size_t next_[64] = {};
};

// Image bytes held in memory; reads from `fail_from` on fail with EIO, as
// a scratched disc would, and `changed` tells of another disc put in.
class MemorySource : public dos::ImageSource {
 public:
  explicit MemorySource(std::string bytes,
                        std::uint64_t fail_from = std::numeric_limits<std::uint64_t>::max())
      : bytes_(std::move(bytes)), fail_from_(fail_from) {}
  dos::Result<std::size_t> read_some_at(std::uint64_t offset,
                                        std::span<unsigned char> into) override {
    if (++reads == change_at) {
      bytes_ = next;
      changed = true;
    }
    if (offset > bytes_.size() || into.size() > bytes_.size() - offset ||
        offset + into.size() > fail_from_) {
      return {0, EIO};
    }
    std::memcpy(into.data(), bytes_.data() + offset, into.size());
    return {into.size()};
  }
  std::uint64_t size() const override { return bytes_.size(); }
  bool same_disc() override { return !changed; }
  std::uint64_t last_session() const override { return session; }

  long reads = 0;             // reads made
  bool changed = false;       // another disc is in the drive now
  std::uint64_t session = 0;  // where the last session begins, as a drive tells
  // From read `change_at` on, the disc is another, of the bytes `next`: a
  // disc changed in the middle of what the drive was doing.
  long change_at = 0;
  std::string next;

 private:
  std::string bytes_;
  std::uint64_t fail_from_;
};

// The 2,048-byte blocks of a plain image wrapped in raw 2,352-byte
// sectors of mode 1 or 2 (Form 1), as a CD rip holds them; a last block
// cut short is padded with zeros.
inline std::string raw_sectors(const std::string& plain, int mode) {
  std::string raw;
  for (std::size_t block = 0; block * 2048 < plain.size(); ++block) {
    std::string sector(2352, '\0');
    for (int i = 1; i <= 10; ++i) sector[static_cast<std::size_t>(i)] = '\xFF';
    const std::size_t address = block + 150;  // the two seconds before sector 0
    auto bcd = [](std::size_t n) { return static_cast<char>((n / 10) << 4 | (n % 10)); };
    sector[12] = bcd(address / 75 / 60);
    sector[13] = bcd(address / 75 % 60);
    sector[14] = bcd(address % 75);
    sector[15] = static_cast<char>(mode);
    const std::size_t data = mode == 1 ? 16 : 24;
    const std::string bytes = plain.substr(block * 2048, 2048);
    sector.replace(data, bytes.size(), bytes);
    raw += sector;
  }
  return raw;
}

}  // namespace kit_test
