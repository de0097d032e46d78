// The case rule's memory: for directories read lately, the names that hold
// a lower-case letter, so that a name typed in another case is found
// without reading its directory again each time.
//
// The directories are kept by the kit's one policy for such memories
// (dos/io/recent.h): the one used longest ago is given up first. Upper-
// case names are found by trying them, so a directory of upper-case names
// costs nothing here however many it holds. The names of all directories
// together stay within a fixed budget (dos/io/budgets.h): a directory too
// large for it is read again for each lookup instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/disc/drive.h"
#include "dos/io/budgets.h"
#include "dos/io/io.h"
#include "dos/io/recent.h"

namespace dos {

class DirectoryCache {
 public:
  // The first in byte order of the names in directory `dir` whose upper-
  // case form is `upper`, other than `upper` itself; "" when there is none.
  Result<std::string> find_variant(Drive& drive, Reach reach, const DriveNames& dir,
                                   std::string_view upper);

  // Whether `dir` was read lately: it was there then, and is taken to be
  // there still.
  bool has_listing(const Drive& drive, Reach reach, const DriveNames& dir) const;

  // Drops the listing of `dir`, which has changed.
  void forget(const Drive& drive, Reach reach, const DriveNames& dir);
  // Drops every listing of `drive`.
  void forget(const Drive& drive);

  // The bytes the listings now take.
  std::size_t bytes() const { return listings_.bytes(); }

 private:
  // Which directory a listing is of, as kept and as looked up.
  struct Of {
    const Drive* drive = nullptr;
    Reach reach = Reach::inside;
    std::string_view dir;
  };
  struct Key {
    const Drive* drive = nullptr;
    Reach reach = Reach::inside;
    std::string dir;
    bool operator==(const Of& of) const {
      return drive == of.drive && reach == of.reach && dir == of.dir;
    }
  };
  struct Listing {
    std::vector<char> names;            // each followed by a NUL; grown exactly as asked
    std::vector<std::uint32_t> sorted;  // offsets into `names`, by folded form, then bytes
    bool too_large = false;             // searched by reading it, not indexed
    std::size_t bytes() const {
      return names.capacity() + sorted.capacity() * sizeof(std::uint32_t);
    }
  };

  // Reads `dir` into a new listing, kept as the one used last; `found`
  // gets the variant of `upper` seen on the way.
  int load(Drive& drive, Reach reach, const DriveNames& dir, std::string_view upper,
           std::string& found);
  static std::string lookup(const Listing& listing, std::string_view upper);

  RecentlyUsed<Key, Listing> listings_{budget::listed_directories, budget::listing_bytes};
};

}  // namespace dos
