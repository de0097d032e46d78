// The pieces of an area control file and of the console lines that go
// with it, each built from plain text so that it can be tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/disclabel.h"

namespace quorvel {

// The index is read in pieces of at most this many characters.
constexpr std::size_t index_piece_limit = 511;
// Directories, descriptions, the index path and list copy paths hold at
// most this many characters: directories and descriptions are cut there,
// longer paths are refused.
constexpr std::size_t field_limit = 79;

// The starting area number: blanks skipped, one sign, the digits up to the
// first other character, taken modulo 65536 as a signed 16-bit value. Text
// that does not begin with a number gives 0.
std::int32_t parse_start_number(std::string_view text);

struct IndexLine {
  enum class Kind { skip, end, area } kind = Kind::skip;
  std::string_view directory;    // one trailing backslash removed
  std::string_view description;  // blanks at its start skipped
};

// Splits one piece of the index: an empty line is skipped, a line that
// begins with "---" ends the index, any other line makes an area.
IndexLine split_index_line(std::string_view piece);

// "%03li": at least three digits, zeros after a minus sign.
std::string area_number(std::int32_t number);
std::string area_name(std::int32_t number);
// An area's number or name as above, in room of its own: made for every
// area of a run, and looked at where it is made, with nothing allocated.
class AreaText {
 public:
  std::string_view view() const { return {text_, size_}; }

 private:
  friend AreaText shown_area_number(std::int32_t number);
  friend AreaText shown_area_name(std::int32_t number);
  char text_[16]{};  // "HC", a sign and ten digits at most
  std::size_t size_ = 0;
};
AreaText shown_area_number(std::int32_t number);
AreaText shown_area_name(std::int32_t number);
// The list directory, one backslash, and the area's "HCnnn.BBS".
std::string list_copy_path(std::string_view list_directory, std::int32_t number);
// The same, after what `path` holds: made in a buffer kept for the run.
void append_list_copy_path(std::string& path, std::string_view list_directory, std::int32_t number);

std::string control_header(const DiscLabel& label);
std::string area_block(std::string_view name, std::string_view description,
                       std::string_view download, std::string_view list_copy);
std::string progress_line(std::int32_t number, std::string_view drive, std::string_view directory,
                          std::string_view description);
// The same, added to the end of `out`: a run makes them into buffers it
// keeps, not a string of their own for every area.
void append_area_block(std::string& out, std::string_view name, std::string_view description,
                       std::string_view download, std::string_view list_copy);
void append_progress_line(std::string& out, std::int32_t number, std::string_view drive,
                          std::string_view directory, std::string_view description);
// Whether a list directory as typed holds a drive and colon but no
// backslash at all ("c:bbscd"), as a POSIX shell leaves "c:\bbs\cd"
// typed without quotes.
bool lost_its_backslashes(std::string_view typed);

std::string executing_line(std::string_view directory, std::string_view list_copy);
void append_executing_line(std::string& out, std::string_view directory,
                           std::string_view list_copy);

// The kit's own options, which stand before the arguments: a word that
// begins with "-" there, since no drive argument does.
struct Options {
  bool preview = false;       // --dry-run, -n: every check and line, nothing written
  bool prune = false;         // --prune: the earlier run's copies no longer named removed
  bool strict = false;        // --strict: status 2 where a list copy was not made
  std::size_t arguments = 0;  // where the arguments begin among the words
};
// Takes the kit's options from the front of `words` (the command line
// after the program name), up to the first word that is none of them,
// which DOS reads as the drive argument as ever; "--" ends them too.
Options parse_options(const std::vector<std::string_view>& words);

// The status a run ends with where the strict option asks for one of its
// own: some list copy was not made.
constexpr int status_copies_not_made = 2;

// How a drive argument was mistyped, where it was: a host folder given in
// place of a drive ("/media/cdrom", "."), a letter without its colon ("m"),
// or a drive that ends in a separator ("M:\"), which the index's
// directories, each beginning with a backslash, then follow with another.
enum class DriveSlip { none, host_path, no_colon, trailing_separator };
DriveSlip drive_slip(std::string_view typed);

// One area's block of a control file that an earlier run wrote.
struct EarlierArea {
  std::int32_t number = 0;  // from its name, "HC001"
  std::string download;     // its Download path
  std::string list_copy;    // its FileList path
};

// The area number that an area's name holds ("HC001", "HC-05"), where the
// name is one area_name() gives.
std::optional<std::int32_t> number_of_area(std::string_view name);

// Reads back, line by line, a control file that an earlier run wrote, so
// that a run knows which list copy held which area's list without holding
// the file: its header (the lines before its first block), then its
// blocks one at a time.
class EarlierControlFile {
 public:
  // Takes the file's next line, its line end removed; a block comes out
  // at its "End Area" line, held here until the next line is taken.
  const EarlierArea* take(std::string_view line);
  // The lines before the first block, each ended by "\n", as
  // control_header() gives them.
  const std::string& header() const { return header_; }
  // Whether everything taken so far is as the kit writes it: its header's
  // first and last lines, and blocks in rising order of their numbers.
  bool kits_own() const { return kits_own_; }

 private:
  std::string header_;
  bool in_header_ = true;
  bool kits_own_ = true;
  EarlierArea block_;      // the block being read, or the one last read
  bool in_block_ = false;  // whether a block is being read
  unsigned paths_ = 0;     // which of its two paths it has named
  std::optional<std::int32_t> last_number_;
};

}  // namespace quorvel
