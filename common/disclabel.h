// The disc label: the title and date that a disc's \cdrom.cfg gives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dos/text/text.h"

struct DiscLabel {
  std::string title;
  std::string date;
};

// Lines of the label file are read in pieces of at most this many
// characters, each examined as a line of its own.
constexpr std::size_t label_piece_limit = 77;

// The longest a field gets: what a piece leaves after the shorter key and
// the quote that opens the value.
constexpr std::size_t label_value_limit =
    label_piece_limit - std::string_view("DISC_DATE\"").size();

// "%c:\cdrom.cfg" from the first character of the drive argument; an empty
// argument gives an empty path.
std::string label_path(std::string_view drive_argument);

// Takes one piece of the label file into `label`: a piece that starts with
// DISC_TITLE or DISC_DATE, in any case, sets that field to what stands
// between its first double quote and the next (or the end of the piece).
void apply_label_line(std::string_view piece, DiscLabel& label);

// Reads every piece of a label file; a read error ends the reading.
void read_label(dos::TextReader& reader, DiscLabel& label);

// The process's one disc label, filled by read_disc_label.
extern DiscLabel disc_label;

// Reads the label of the drive named by `drive_argument`. Where the file
// cannot be opened or read to its end, writes `open_error`, the path and a
// line end to standard error and ends the process with status 1.
void read_disc_label(std::string_view drive_argument, std::string_view open_error);
