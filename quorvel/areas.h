// The pieces of an area control file and of the console lines that go
// with it, each built from plain text so that it can be tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
// The list directory, one backslash, and the area's "HCnnn.BBS".
std::string list_copy_path(std::string_view list_directory, std::int32_t number);

std::string control_header(const DiscLabel& label);
std::string area_block(std::string_view name, std::string_view description,
                       std::string_view download, std::string_view list_copy);
std::string progress_line(std::int32_t number, std::string_view drive, std::string_view directory,
                          std::string_view description);
// Whether a list directory as typed holds a drive and colon but no
// backslash at all ("c:bbscd"), as a POSIX shell leaves "c:\bbs\cd"
// typed without quotes.
bool lost_its_backslashes(std::string_view typed);

std::string executing_line(std::string_view directory, std::string_view list_copy);

}  // namespace quorvel
