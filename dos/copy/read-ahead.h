// Lists read ahead of their copies. On a disc every long move of a CD-ROM
// drive's head costs 80 to 150 ms, and a run that looks each list up (its
// directory near the disc's start) and then reads it (somewhere after)
// moves the head twice an area. Here the lists of a window of areas are
// looked up first, then read into memory in the order of their places on
// the disc, one sweep forward; each copy takes its list at its turn.
//
// Nothing is reported here: a list that could not be opened or read is
// handed on with its failure, to fail at its turn as it would have. Files
// whose place costs nothing to reach (a host folder's) are not read ahead:
// the first opened is handed on, the rest are opened at their turn.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/io/io.h"

namespace dos {

// A list opened before its copy's turn, or why it could not be opened.
using OpenedSource = Result<std::unique_ptr<Input>>;

// What one window may hold: its lists' bytes at once, and its areas. A
// list larger than what is left of the bytes is held opened and read at
// its turn; each list opened and not yet copied holds about 4 KB.
struct ReadAheadBudget {
  std::size_t bytes = std::size_t{16} << 20;
  std::size_t sources = 512;
};

class ReadAhead {
 public:
  // `planned`: whether the copies are the built-in one's, which alone
  // takes its source from here.
  explicit ReadAhead(bool planned, ReadAheadBudget budget = {});

  // How many areas a window holds.
  std::size_t window() const { return budget_.sources; }

  // Opens the window's sources (DOS paths) and reads those that lie on a
  // disc in the order of their places on it, within the budget.
  void read(std::span<const std::string> sources);

  // The window's source `i`, to be taken once, for its copy: its bytes
  // held, opened to be read at its turn, or why it could not be opened.
  // Nothing where it is to be opened at its turn.
  std::optional<OpenedSource> take(std::size_t i);

 private:
  // Whether `source` lies on a drive whose files have places.
  bool on_disc(std::string_view source);
  void read_in_order(std::vector<std::size_t> on_disc);

  ReadAheadBudget budget_;
  bool planned_;
  std::vector<std::optional<OpenedSource>> opened_;
  std::vector<char> chunk_;
  std::vector<std::pair<char, bool>> drives_seen_;  // letter, on_disc
};

}  // namespace dos
