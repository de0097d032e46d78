// What an image drive remembers of the directories it has read whole
// (directory.h's ScannedDirectory), by the kit's one policy for such
// memories (dos/io/recent.h): the 64 used last, their indexes within a
// budget (dos/io/budgets.h), so that a lookup reads a directory whole
// once and then a few of its blocks. Inside the disc folder only.
#pragma once

#include <cstddef>
#include <utility>

#include "dos/disc/blocks.h"
#include "dos/disc/directory.h"
#include "dos/io/budgets.h"
#include "dos/io/recent.h"

namespace dos::disc {

class DirectoryMemory {
 public:
  // `index_budget`: what the indexes of directories in no order may take
  // together; a directory whose index alone would take more is refused.
  explicit DirectoryMemory(std::size_t index_budget)
      : directories_(budget::image_directories, index_budget) {}

  // What is remembered of `dir`, now the one used last; nothing where it
  // has not been read whole lately. Good until the next read.
  const ScannedDirectory* recall(const Directory& dir) { return directories_.find(dir); }

  // What is remembered of `dir`, or what reading it whole now tells, kept
  // as the one used last: older directories make room. An errno value
  // where it cannot be read. Good until the next read.
  Result<const ScannedDirectory*> read(Image& image, BlockCache& cache, const Directory& dir) {
    if (const ScannedDirectory* kept = recall(dir)) return {kept};
    Result<ScannedDirectory> fresh =
        scan_whole(image, cache, dir, directories_.budget() / bytes_a_name);
    if (fresh.error != 0) return {nullptr, fresh.error};
    return {&directories_.add(dir, std::move(fresh.value))};
  }

  // The bytes the indexes kept take.
  std::size_t bytes() const { return directories_.bytes(); }

 private:
  // What an index takes for each name it holds.
  static constexpr std::size_t bytes_a_name =
      sizeof(decltype(ScannedDirectory::by_hash)::value_type);

  RecentlyUsed<Directory, ScannedDirectory> directories_;
};

}  // namespace dos::disc
