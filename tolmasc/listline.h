// The directory-list record of one file area: three fixed-width columns,
// the index file path, the area's path on the CD-ROM and the area's
// description, followed by the byte 0x01.
//
// Texts are taken up to their first NUL, as the C strings they are on DOS.
// Nothing here reads or writes a stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolmasc {

// Each of the two path columns holds at most this many characters.
constexpr std::size_t path_limit = 30;
// At most this many characters of the area path are compared.
constexpr std::size_t area_key_limit = 35;
// The description holds at most this many characters.
constexpr std::size_t description_limit = 35;
// An index line holds at most this many characters; the rest of a longer
// line is skipped.
constexpr std::size_t line_limit = 199;
// The record: 30 + 30 + 35 characters and the byte 0x01.
constexpr std::size_t record_size = 96;
constexpr char record_end = 0x01;

// A path column: `text` cut after 30 characters; then, once, two trailing
// backslashes are removed (of three, one stays).
std::string path_column(std::string_view text);

// The CD path column: the drive as typed, immediately followed by the whole
// area path, made a path column.
std::string cd_path_column(std::string_view drive, std::string_view area_path);

// The part of the area path that index lines are compared with: its first
// 35 characters. Empty when there is no area path to look for.
std::string_view area_key(std::string_view area_path);

// Whether an index line (line end removed) begins with `key`, a to z folded
// on both sides and every other byte compared exactly. A line shorter than
// the key does not match.
bool line_matches(std::string_view line, std::string_view key);

// The description in a matching index line: what follows its first
// `key_length` characters, the blanks at its start skipped, those at its end
// kept, cut after 35 characters. It may be empty.
std::string_view description(std::string_view line, std::size_t key_length);

// The record: each column padded with spaces on the right to its width (a
// longer text is kept whole), then the byte 0x01; no line end. The texts are
// copied as they are, so a percent sign in them stays a percent sign.
std::string record(std::string_view index_path, std::string_view cd_path,
                   std::string_view description);

// One area's record in the full directory list (DIRLIST.BBS): what tolmasc
// prints when handed `line` alone on standard input (an index line, its line
// end removed), the line up to its first space or tab as the area path, and
// `list_copy` and `drive` as its other arguments. Empty where tolmasc would
// print nothing: the line has no area path (it starts with a blank) or no
// description.
std::string directory_list_record(std::string_view line, std::string_view list_copy,
                                  std::string_view drive);

}  // namespace tolmasc
