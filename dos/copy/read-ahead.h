// Lists read ahead of their copies. On a disc every long move of a CD-ROM
// drive's head costs 80 to 150 ms, and a run that looks each list up (its
// directory near the disc's start) and then reads it (somewhere after)
// moves the head twice an area. Here the lists of a window of areas are
// looked up first, in the order of their directories' places on the disc;
// then, as the copies come to them, as many lists as the budget holds are
// read into memory in the order of their own places: one sweep forward
// over the directories, and one over each batch of lists.
//
// Nothing is reported here: a list that could not be opened or read is
// handed on with its failure, to fail at its turn as it would have. A
// drive whose files have no places (a host folder) is not read ahead, nor
// is anything on it opened before its turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/drives/drive-table.h"
#include "dos/drives/path.h"
#include "dos/io/budgets.h"
#include "dos/io/io.h"

namespace dos {

// Memory asked of the host as malloc asks, not through new: the kit's
// new_handler ends the process where new finds no memory, and a list not
// held ahead is only read at its turn.
struct FreeMemory {
  void operator()(void* memory) const { std::free(memory); }
};
using HostMemory = std::unique_ptr<char, FreeMemory>;

// A list opened before its copy's turn, or why it could not be opened.
using OpenedSource = Result<std::unique_ptr<Input>>;

// What a window may hold. `bytes`: the lists' bytes held at once; a list
// larger than that is read at its turn, alone. `sources`: the areas in a
// window, each holding its list opened but not read beside the caller's
// own line of it. `held`: what those areas may take of memory, as
// held_area_bytes counts them: a window whose areas take more is looked
// up in parts, each within it.
struct ReadAheadBudget {
  std::size_t bytes = budget::read_ahead_bytes;
  std::size_t sources = budget::read_ahead_areas;
  std::size_t held = budget::read_ahead_window_bytes;
};

// What an area held in a window takes of memory beside its list's bytes,
// `text` being the bytes of the text its records hold (its lines and
// paths, as the caller keeps them).
constexpr std::size_t held_area_bytes(std::size_t text) {
  return budget::read_ahead_area_bytes + text;
}

class ReadAhead {
 public:
  // Reads ahead on drive `drive` of `drives` ('M'), where its files have
  // places, and `planned`: where the copies are the built-in one's, which
  // alone takes its source from here.
  ReadAhead(DriveTable& drives, char drive, bool planned, const ReadAheadBudget& budget = {});

  // How many areas a window holds: one where nothing is read ahead, so
  // that the index is read as the copies come to it.
  std::size_t window() const { return planned_ ? budget_.sources : 1; }
  // What a window's areas may take, as held_area_bytes counts them: the
  // caller ends its window there too.
  std::size_t window_bytes() const { return budget_.held; }

  // Opens the window's sources that lie on a disc, in the order of their
  // directories' places on it, each in the directory found for its place;
  // their lists are read as take() comes to them. The sources outlive the
  // window; one not to be read ahead is null.
  void read(const std::vector<const DosPath*>& sources);

  // The window's source `i`, to be taken once, for its copy: its bytes
  // held, opened to be read at its turn, or why it could not be opened.
  // Nothing where it is to be opened at its turn.
  std::optional<OpenedSource> take(std::size_t i);

 private:
  // Whether drive `letter` is one whose files have places.
  bool on_disc(char letter);
  // The directory of the first `levels` names of `source` as found on its
  // disc, each found once a part of a window looked up: the lists of a
  // window share their parents. Nothing where it cannot be found.
  const std::optional<FoundDirectory>& directory_of(const DosPath& source, std::size_t levels);
  // Opens the window's sources from `from` on, as many as the budget's
  // `held` bytes hold (one at least), in the order of their places.
  void look_up(std::size_t from);
  // Reads the lists from the window's source `from` on, in the index's
  // order, that the budget holds together, in the order of their places.
  void read_batch(std::size_t from);
  // A list of a batch: where it lies on the disc, and its source's index.
  struct PlacedSource {
    std::uint64_t place;
    std::size_t source;
  };
  void read_in_order(std::vector<PlacedSource>& batch);

  DriveTable& drives_;
  ReadAheadBudget budget_;
  bool planned_ = false;
  std::vector<const DosPath*> sources_;
  std::vector<std::optional<OpenedSource>> opened_;
  std::vector<PlacedSource> batch_;                 // read_batch's lists, their room kept
  HostMemory headroom_;                             // held while a batch is read
  std::size_t batch_end_ = 0;                       // the first source after those read ahead
  std::size_t looked_up_end_ = 0;                   // the first source not yet looked up
  std::vector<std::pair<char, bool>> drives_seen_;  // letter, on_disc
  std::map<DriveNames, std::optional<FoundDirectory>> directories_;
  // The entry of directories_ directory_of gave last; null once they go.
  const std::pair<const DriveNames, std::optional<FoundDirectory>>* last_asked_ = nullptr;
  DriveNames typed_buffer_;  // directory_of's path, its buffer kept
};

}  // namespace dos
