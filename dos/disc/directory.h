// A directory's records and their search, over an Image and a BlockCache
// and nothing else: no drive, no memory of other directories. Inside the
// disc folder only (and its tests). Every record read is checked; a
// directory that fails any check is damage (EIO) as a whole.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/disc/blocks.h"
#include "dos/disc/iso9660.h"
#include "dos/io/io.h"

namespace dos::disc {

// A directory on the disc: where its records lie.
using Directory = Section;

// The data of a file or directory that `record` gives: after its extended
// attribute record, where it has one.
Section section_of(const iso9660::Record& record);

// One record read from a directory, the end of its records, or an errno
// value where neither can be read. Its name is a view into a block of the
// cache it was read through, good until the next read.
enum class Read { record, end };
struct Step {
  Read kind = Read::end;
  int error = 0;         // why it failed, where it did
  std::uint32_t at = 0;  // where the record starts
  iso9660::Record record;
  std::uint32_t next() const { return at + static_cast<std::uint32_t>(record.length); }
};

// The record of `dir` at `from`, or the first after it, past the zero
// bytes that end a block's records. A record lies within one block and
// within the directory, which lies within the volume; anything else is
// damage (EIO).
Step read_record(Image& image, BlockCache& cache, const Directory& dir, std::uint32_t from);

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
                                  std::uint32_t position, std::string_view recorded);

// A name found in a directory: a directory, or a file whose first extent
// is `first` and whose further extents, where `more`, follow its record.
struct Entry {
  bool directory = false;
  bool interleaved = false;
  bool more = false;
  Section first;
  Directory in;            // the directory that holds it
  std::uint32_t at = 0;    // where its record starts
  std::uint32_t next = 0;  // where the record after its own starts
  std::string recorded;    // its name as recorded, which each extent repeats
};

// What a lookup gives: an errno value where a directory on the way cannot
// be read, else the entry where the name is there.
using Lookup = Result<std::optional<Entry>>;

// Reads every record of `dir`, checking each, and calls `each` with the
// name DOS gave each file or directory and the offset of its record: "."
// and "..", associated files and the further extents of a file are passed
// over. The extents of a file must follow one another under the same name,
// and end; a directory has one. Gives an errno value where a record is
// damaged, else the orders its records keep where a search may rely on
// them (every block after the first starts with a record to compare), as
// a set of iso9660::Order values.
using EachName = std::function<void(std::string_view shown, std::uint32_t at)>;
Result<unsigned> scan(Image& image, BlockCache& cache, const Directory& dir, const EachName& each);

// A directory in order of this many names or fewer is indexed as it is
// read whole: an area's own directory and the set above it hold a few
// names each, and a lookup there by its index reads one record, where a
// search reads several (and twice as many for a name that is not there).
constexpr std::size_t indexed_names_in_order = 256;

// What reading a directory whole tells: that its records are sound, the
// order they keep, and for one that keeps none, where each name's record
// lies, by a hash of the name, or that it holds too many names to index
// and is refused. A directory in order of a few names has the same index
// beside (in_order_index): at most indexed_names_in_order names, 2 KB,
// which the budget of indexes leaves out (64 directories take 128 KB).
struct ScannedDirectory {
  iso9660::Order::Kind order = iso9660::Order::unordered;
  bool refused = false;
  bool indexed_in_order = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_hash;  // hash, record offset
  std::vector<std::pair<std::uint32_t, std::uint32_t>> in_order_index;
  std::size_t bytes() const { return by_hash.capacity() * sizeof(by_hash[0]); }
};

// Reads `dir` whole, checking every record and the order of their names;
// a directory in no order is read again for its index, or refused where
// it holds more than `most_indexed` names. One in order of a few names is
// indexed in the same reading.
Result<ScannedDirectory> scan_whole(Image& image, BlockCache& cache, const Directory& dir,
                                    std::size_t most_indexed);

// Finds `name` in `dir`, read whole as `scanned` tells: through its index
// where it has one, else by a search of its records; directory_too_large
// where it was refused. The first record of the name wins, as a reading
// from the start finds it. `after`: as for search().
Lookup find(Image& image, BlockCache& cache, const Directory& dir, const ScannedDirectory& scanned,
            std::string_view name, std::optional<std::uint32_t> after = std::nullopt);

// The offset of the first record of `dir` whose key is `key`, in a
// directory whose records keep `order`: a binary search over the first
// records of its blocks finds the last block that starts before `key`,
// and the record is in that block or starts the next. Nothing where no
// file or directory has that key. Every record read is checked; one that
// is not where the directory held it when it was read whole is damage.
// `after`: where a record of `dir` starts, as an earlier lookup found one
// (the areas of a set are looked up one after another): where that record
// lies in the block the search reads and its key sorts before `key`, no
// record before it can have `key`, and the reading of the block starts
// there. Anything else at `after` is passed over, and the block read whole.
using Position = Result<std::optional<std::uint32_t>>;
Position search(Image& image, BlockCache& cache, const Directory& dir, iso9660::Order::Kind order,
                std::string_view key, std::optional<std::uint32_t> after = std::nullopt);

}  // namespace dos::disc
