// The command line as DOS hands it to a program: one text, which the
// program splits into words itself. Windows hands its programs the same
// kind of text; a POSIX shell splits it before the program starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Splits a command tail into words: runs of spaces and tabs separate
// words; a double quote opens a stretch up to the next quote or the end,
// which is one word, blanks and all, and it also ends the word before it;
// a backslash before a quote makes it a plain quote that neither opens nor
// closes a stretch. No word is empty. Read up to the first NUL.
std::vector<std::string> split_command_tail(std::string_view tail);

// The words after the program's own name in a whole Windows command line:
// the name runs up to the first blank outside double quotes, which may
// stand around any part of it.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace dos
