// The header format: text in which #a and #d stand for the disc's title and
// date, and #* and #= for runs of a fill character measured on them.
//
//   \n              a line end; a backslash before any other character
//                   gives that character
//   #a  #d          the title, the date, exactly as the label holds them
//   #*<fill><count><lengths>]
//                   <count> + <lengths> fill characters
//   #=<fill><count><lengths>]
//                   <count> - half of <lengths>; the balance toggle picks
//                   the smaller half when set, the larger when clear, and
//                   flips, so that two balanced runs centre a text
//
// <count> is "+" or "-" and decimal digits (none counts as 0); <lengths> is
// any sequence of a (the title's length), d (the date's length) and #
// (nothing). Counts, sums and numbers of fill characters are signed 16-bit
// and wrap: +32768 is -32768 and +65539 is 3.
//
// A format that ends where a character must follow (after a backslash, a #,
// the * or = of a run, or inside a count or length list) is a format error at
// its end.
#pragma once

#include <optional>
#include <string_view>

#include "common/disclabel.h"
#include "dos/text/text.h"

// Where a header format went wrong: the rest of the format from the
// offending character, empty when the format ended too soon.
struct FormatError {
  std::string_view at;
};

// Writes the expansion of `format`, which ends at its first NUL, to `out` as
// it goes. `balance` is the balance toggle. On a format error, what came
// before the offending item has been written and nothing after it.
std::optional<FormatError> interpret_header(std::string_view format, const DiscLabel& label,
                                            bool& balance, dos::TextWriter& out);
