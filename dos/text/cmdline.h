// The command line as DOS hands it to a program: one text, which the
// program splits into words itself. Windows hands its programs the same
// kind of text; a POSIX shell splits it before the program starts.
#pragma once

#include <cstddef>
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

// Where the program's own name ends in a whole Windows command line: at
// the first blank outside double quotes, which may stand around any part
// of it. In bytes or in UTF-16, which Windows hands over: the tail after
// it is what a program converts to its code page.
template <typename Char>
std::size_t program_name_end(std::basic_string_view<Char> line) {
  std::size_t end = 0;
  for (bool quoted = false; end < line.size(); ++end) {
    if (line[end] == Char('"')) {
      quoted = !quoted;
    } else if (!quoted && (line[end] == Char(' ') || line[end] == Char('\t'))) {
      break;
    }
  }
  return end;
}

// The words after the program's own name in a whole Windows command line.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace dos
