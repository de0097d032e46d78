// The ECMA-119 decoder by itself, on descriptor blocks and directory
// records made in memory: what each field decodes to, and the damage for
// which a descriptor or a record is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dos/disc/iso9660.h"
#include "hand_image.h"

namespace {

namespace iso9660 = dos::iso9660;
using kit_test::HandImage;

std::span<const unsigned char> bytes_of(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// The primary volume descriptor of a volume of `blocks` blocks whose root
// directory is block 18, one block long.
std::string primary_descriptor(std::uint32_t blocks = 24) {
  return HandImage(blocks).bytes().substr(16 * 2048, 2048);
}

// Where the root directory's record lies in the primary descriptor.
constexpr std::size_t root_record = 156;

TEST(Ecma119, DescriptorKindsByTypeAndIdentifier) {
  struct Case {
    const char* name;
    std::string block;
    iso9660::VolumeDescriptor kind;
  } cases[] = {
      {"primary", std::string("\1CD001\1", 7), iso9660::VolumeDescriptor::primary},
      {"set terminator",
       std::string("\xFF"
                   "CD001\1",
                   7),
       iso9660::VolumeDescriptor::terminator},
      {"supplementary", std::string("\2CD001\1", 7), iso9660::VolumeDescriptor::other},
      {"boot record", std::string("\0CD001\1", 7), iso9660::VolumeDescriptor::other},
      {"another identifier", std::string("\1CD002\1", 7), iso9660::VolumeDescriptor::foreign},
      {"a block too short to tell", std::string("\1CD001", 6), iso9660::VolumeDescriptor::foreign},
  };
  for (const auto& c : cases)
    EXPECT_EQ(iso9660::descriptor_kind(bytes_of(c.block)), c.kind) << c.name;
}

TEST(Ecma119, PrimaryDescriptorDecodedOrRefusedWithItsReason) {
  const std::string outside = "is damaged: its root directory lies outside the volume";
  const std::string disagrees = "is damaged: its volume descriptor disagrees with itself";
  const std::string not_root = "is damaged: its root directory record is not one";
  const std::string not_iso = "is not an ISO 9660 image";
  struct Case {
    const char* name;
    void (*change)(std::string&);
    std::uint64_t counted_from;
    // Blocks, root extent and root size, where it is read.
    std::tuple<std::uint64_t, std::uint32_t, std::uint32_t> volume;
    std::string problem;  // where it is refused
  } cases[] = {
      {"as made", [](std::string&) {}, 0, {24, 18, 2048}, ""},
      {"root after an extended attribute record of two blocks",
       [](std::string& d) { d[root_record + 1] = 2; },
       0,
       {24, 20, 2048},
       ""},
      {"root ending at the volume's last block",
       [](std::string& d) {
         HandImage::both32(&d[root_record + 2], 20);
         HandImage::both32(&d[root_record + 10], 4 * 2048);
       },
       0,
       {24, 20, 4 * 2048},
       ""},
      {"root one byte past the volume",
       [](std::string& d) {
         HandImage::both32(&d[root_record + 2], 20);
         HandImage::both32(&d[root_record + 10], 4 * 2048 + 1);
       },
       0,
       {},
       outside},
      {"root extent past the volume",
       [](std::string& d) { HandImage::both32(&d[root_record + 2], 24); },
       0,
       {},
       outside},
      {"root of no bytes",
       [](std::string& d) { HandImage::both32(&d[root_record + 10], 0); },
       0,
       {},
       outside},
      // A later session at block 1000, its root at 1018: its volume space
      // size counted from the session's start, or from the disc's.
      {"session's size, counted from the session",
       [](std::string& d) { HandImage::both32(&d[root_record + 2], 1018); },
       1000,
       {1024, 1018, 2048},
       ""},
      {"session's size, counted from block 0",
       [](std::string& d) { HandImage::both32(&d[root_record + 2], 1018); },
       0,
       {},
       outside},
      {"disc's size, counted from block 0",
       [](std::string& d) {
         HandImage::both32(&d[80], 1024);
         HandImage::both32(&d[root_record + 2], 1018);
       },
       0,
       {1024, 1018, 2048},
       ""},
      {"disc's size, counted from the session",
       [](std::string& d) {
         HandImage::both32(&d[80], 1024);
         HandImage::both32(&d[root_record + 2], 1018);
       },
       1000,
       {2024, 1018, 2048},
       ""},
      {"a supplementary descriptor", [](std::string& d) { d[0] = 2; }, 0, {}, not_iso},
      {"another identifier", [](std::string& d) { d[5] = '2'; }, 0, {}, not_iso},
      {"descriptor version 2", [](std::string& d) { d[6] = 2; }, 0, {}, not_iso},
      {"a block cut short", [](std::string& d) { d.pop_back(); }, 0, {}, not_iso},
      {"volume space size, big-endian copy differs",
       [](std::string& d) { d[87] = 1; },
       0,
       {},
       disagrees},
      {"block size, big-endian copy differs", [](std::string& d) { d[131] = 1; }, 0, {}, disagrees},
      {"blocks of 512 bytes",
       [](std::string& d) {
         d[128] = 0x00;
         d[129] = 0x02;
         d[130] = 0x02;
         d[131] = 0x00;
       },
       0,
       {},
       "has blocks of 512 bytes; only 2048-byte blocks are read"},
      {"root that is not a directory",
       [](std::string& d) { d[root_record + 25] = 0; },
       0,
       {},
       not_root},
      {"root named as the parent",
       [](std::string& d) { d[root_record + 33] = 1; },
       0,
       {},
       not_root},
      {"root record of 36 bytes", [](std::string& d) { d[root_record] = 36; }, 0, {}, not_root},
      {"root extent, big-endian copy differs",
       [](std::string& d) { d[root_record + 9] = 1; },
       0,
       {},
       not_root},
  };
  for (const auto& c : cases) {
    std::string block = primary_descriptor();
    c.change(block);
    std::string problem;
    const std::optional<iso9660::Volume> volume =
        iso9660::parse_primary(bytes_of(block), problem, c.counted_from);
    if (c.problem.empty()) {
      ASSERT_TRUE(volume) << c.name << ": " << problem;
      EXPECT_EQ(std::make_tuple(volume->blocks, volume->root_extent, volume->root_size), c.volume)
          << c.name;
    } else {
      EXPECT_FALSE(volume) << c.name;
      EXPECT_EQ(problem, c.problem) << c.name;
    }
  }
}

// One record as a mastering tool writes it, cut out of a directory block.
std::string record_of(const std::string& name, std::uint32_t extent, std::uint32_t size,
                      std::uint8_t flags) {
  HandImage image;
  image.add(HandImage::root_block, name, extent, size, flags);
  const char* at = image.block(HandImage::root_block) + 68;  // after "." and ".."
  return {at, static_cast<unsigned char>(at[0])};
}

TEST(Ecma119, RecordFieldsDecodedOrTheRecordRefused) {
  using Parsed = iso9660::Parsed;
  struct Case {
    const char* name;
    void (*change)(std::string&);
    Parsed parsed;
    // Where it is a record: its length, extent, size, extended attribute
    // blocks, flags, interleaving and name.
    std::tuple<std::size_t, std::uint32_t, std::uint32_t, int, int, bool, std::string_view> fields;
  } cases[] = {
      // The next record's bytes after it are not its own.
      {"a file",
       [](std::string& r) { r += record_of("NEXT", 1, 1, 0); },
       Parsed::record,
       {46, 25, 70000, 0, 0, false, "README.TXT;1"}},
      {"after an extended attribute record",
       [](std::string& r) { r[1] = 3; },
       Parsed::record,
       {46, 25, 70000, 3, 0, false, "README.TXT;1"}},
      {"hidden, a directory, of more extents",
       [](std::string& r) { r[25] = static_cast<char>(0x83); },
       Parsed::record,
       {46, 25, 70000, 0, 0x83, false, "README.TXT;1"}},
      {"interleaved by its file unit size",
       [](std::string& r) { r[26] = 1; },
       Parsed::record,
       {46, 25, 70000, 0, 0, true, "README.TXT;1"}},
      {"interleaved by its gap",
       [](std::string& r) { r[27] = 1; },
       Parsed::record,
       {46, 25, 70000, 0, 0, true, "README.TXT;1"}},
      {"a name taking the padding byte too",
       [](std::string& r) { r[32] = 13; },
       Parsed::record,
       {46, 25, 70000, 0, 0, false, std::string_view("README.TXT;1\0", 13)}},
      {"nothing left in the block", [](std::string& r) { r.clear(); }, Parsed::end_of_block, {}},
      {"a length of 0", [](std::string& r) { r[0] = 0; }, Parsed::end_of_block, {}},
      {"a length of 33", [](std::string& r) { r[0] = 33; }, Parsed::damaged, {}},
      {"running past the block", [](std::string& r) { r.pop_back(); }, Parsed::damaged, {}},
      {"a name of no bytes", [](std::string& r) { r[32] = 0; }, Parsed::damaged, {}},
      {"a name running past its record", [](std::string& r) { r[32] = 14; }, Parsed::damaged, {}},
      {"extent, big-endian copy differs", [](std::string& r) { r[9] = 26; }, Parsed::damaged, {}},
      {"extent, little-endian copy differs",
       [](std::string& r) { r[2] = 26; },
       Parsed::damaged,
       {}},
      {"size, big-endian copy differs", [](std::string& r) { r[17] = 1; }, Parsed::damaged, {}},
  };
  for (const auto& c : cases) {
    std::string bytes = record_of("README.TXT;1", 25, 70000, 0);
    c.change(bytes);
    iso9660::Record record;
    ASSERT_EQ(iso9660::parse_record(bytes_of(bytes), record), c.parsed) << c.name;
    if (c.parsed != Parsed::record) continue;
    EXPECT_EQ(
        std::make_tuple(record.length, record.extent, record.size, int{record.attribute_blocks},
                        int{record.flags}, record.interleaved, record.name),
        c.fields)
        << c.name;
  }
}

TEST(Ecma119, RecordsFollowOneAnotherToTheEndOfTheirBlock) {
  HandImage image;
  image.directory(HandImage::root_block, {{"A;1", 20, 1, 0}, {"BB", 21, 2, 0x02}});
  const std::string block = image.bytes().substr(HandImage::root_block * 2048, 2048);
  std::span<const unsigned char> rest = bytes_of(block);
  std::vector<std::string> seen;
  iso9660::Record record;
  while (iso9660::parse_record(rest, record) == iso9660::Parsed::record) {
    seen.push_back(std::string(record.name) +
                   (record.is_self_or_parent() ? " (self or parent)" : "") +
                   (record.is_directory() ? " dir" : ""));
    rest = rest.subspan(record.length);
  }
  EXPECT_EQ(iso9660::parse_record(rest, record), iso9660::Parsed::end_of_block);
  EXPECT_EQ(seen, (std::vector<std::string>{std::string(1, '\0') + " (self or parent) dir",
                                            std::string(1, '\1') + " (self or parent) dir", "A;1",
                                            "BB dir"}));
}

TEST(Ecma119, NamesAsDosShowedThem) {
  const std::optional<std::string_view> none;
  struct Case {
    std::string recorded;
    std::optional<std::string_view> shown;
  } cases[] = {
      {"README.TXT;1", "README.TXT"},
      {"README.;1", "README"},
      {"README.", "README"},
      {"README", "README"},
      {"A..;1", "A."},  // one trailing dot dropped, not every one
      {"A;1;2", "A"},
      {"NAME;", "NAME"},
      {"A B;1", "A B"},
      {"\xE9T\xE9;1", "\xE9T\xE9"},  // bytes above 127 are not control characters
      {"", none},
      {";1", none},
      {".;1", none},
      {"..;1", none},
      {"...", none},
      {std::string(1, '\0'), none},
      {std::string(1, '\1'), none},
      {"A\x1F;1", none},
      {"A/B;1", none},
      {"A\\B;1", none},
  };
  for (const auto& c : cases) EXPECT_EQ(iso9660::dos_name(c.recorded), c.shown) << c.recorded;
}

TEST(Ecma119, OrderKeysAndTheTwoOrders) {
  // The key keeps a trailing dot, as the mastering tool sorted it.
  EXPECT_EQ(iso9660::order_key("README.;1"), "README.");
  EXPECT_EQ(iso9660::order_key("A.B;1;2"), "A.B");
  EXPECT_EQ(iso9660::order_key("A.B"), "A.B");
  EXPECT_EQ(iso9660::order_key(";1"), "");
  struct Case {
    std::string_view a, b;
    int in_bytes, dots_first;  // the sign of the comparison in each order
  } cases[] = {
      {"A.B", "A.B", 0, 0},
      {"A", "B", -1, -1},
      {"A", "A.B", -1, -1},  // an end before "."
      {"README.", "README.TXT", -1, -1},
      {"A.B", "A0", -1, -1},
      {"A-B", "A.B", -1, 1},  // "." below every other character
      {"A B", "A.B", -1, 1},
      {"A!", "A.", -1, 1},
      {"AB", "A.B", 1, 1},
      {"\xE9", "A", 1, 1},  // bytes compared unsigned
      {"A\xE9", "A.", 1, 1},
  };
  auto sign = [](int value) { return (value > 0) - (value < 0); };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(iso9660::compare(iso9660::Order::bytes, c.a, c.b)), c.in_bytes)
        << c.a << " " << c.b;
    EXPECT_EQ(sign(iso9660::compare(iso9660::Order::bytes, c.b, c.a)), -c.in_bytes)
        << c.b << " " << c.a;
    EXPECT_EQ(sign(iso9660::compare(iso9660::Order::dots_first, c.a, c.b)), c.dots_first)
        << c.a << " " << c.b;
    EXPECT_EQ(sign(iso9660::compare(iso9660::Order::dots_first, c.b, c.a)), -c.dots_first)
        << c.b << " " << c.a;
  }
}

TEST(Ecma119, SectorLayoutFromAnImageFilesFirstBytes) {
  const std::string sync = std::string(1, '\0') + std::string(10, '\xFF') + std::string(1, '\0');
  auto raw = [&](char mode) {
    return sync + std::string("\0\2\0", 3) + mode + std::string(8, 'x');
  };
  struct Case {
    const char* name;
    std::string first;
    std::tuple<std::uint64_t, std::uint32_t, std::uint32_t> layout;  // start, stride, data offset
    std::string problem;
  } cases[] = {
      {"plain sectors", std::string(16, '\0'), {0, 2048, 0}, ""},
      {"raw Mode 1", raw(1), {0, 2352, 16}, ""},
      {"raw Mode 2", raw(2), {0, 2352, 24}, ""},
      {"raw Mode 0",
       raw(0),
       {},
       "is a raw CD image whose first sector is of mode 0, which holds no data"},
      {"raw mode 3",
       raw(3),
       {},
       "is a raw CD image whose first sector is of mode 3, which holds no data"},
      {"a sync pattern one byte off",
       std::string(1, '\0') + std::string(11, '\xFF') + std::string("\0\2\0\1", 4),
       {0, 2048, 0},
       ""},
      {"a file shorter than a sector's header", raw(1).substr(0, 15), {0, 2048, 0}, ""},
  };
  for (const auto& c : cases) {
    std::string problem;
    const std::optional<dos::SectorLayout> layout =
        iso9660::detect_layout(bytes_of(c.first), problem);
    if (c.problem.empty()) {
      ASSERT_TRUE(layout) << c.name << ": " << problem;
      EXPECT_EQ(std::make_tuple(layout->start, layout->stride, layout->data_offset), c.layout)
          << c.name;
    } else {
      EXPECT_FALSE(layout) << c.name;
      EXPECT_EQ(problem, c.problem) << c.name;
    }
  }
}

}  // namespace
