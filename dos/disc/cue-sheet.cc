#include "dos/disc/cue-sheet.h"

#include <cstdint>
#include <optional>

#include "dos/text/text.h"

namespace dos {

namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// The next word of `line`, taken off it.
std::string_view next_word(std::string_view& line) {
  line = trim_blanks(line);
  std::size_t end = line.find_first_of(" \t");
  std::string_view word = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return word;
}

// "mm:ss:ff" as a count of 75ths of a second, the sectors of a CD.
std::optional<std::uint64_t> cue_time(std::string_view text) {
  std::uint64_t parts[3] = {0, 0, 0};
  std::size_t part = 0, digits = 0;
  for (char c : text) {
    if (c == ':') {
      if (digits == 0 || ++part > 2) return std::nullopt;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 4) {
      parts[part] = parts[part] * 10 + static_cast<std::uint64_t>(c - '0');
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  // A second has 75 sectors and a minute 60 seconds: more is no time.
  if (part != 2 || digits == 0 || parts[1] >= 60 || parts[2] >= 75) return std::nullopt;
  return (parts[0] * 60 + parts[1]) * 75 + parts[2];
}

// Whether an INDEX line's number is 1, in any number of digits ("01", "1").
bool is_index_one(std::string_view number) {
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  return number.find_first_not_of('0') == number.size() - 1 && number.back() == '1';
}

}  // namespace

CueSheet parse_cue_sheet(std::string_view text) {
  CueSheet sheet;
  int files = 0;
  bool have_track = false, in_chosen_track = false, have_start = false;
  std::string mode;
  // A UTF-8 byte order mark, as some editors write before the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    // CR alone, LF alone and CR LF each end a line: CR LF gives an empty
    // line between them, which holds no command.
    std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string_view command = next_word(line);
    if (equal_folded(command, "FILE")) {
      ++files;
      line = trim_blanks(line);
      if (!line.empty() && line.front() == '"') {
        std::size_t close = line.find('"', 1);
        sheet.file = std::string(
            line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      } else {
        // The file type is the last word; the blanks before it are not
        // the name's.
        std::size_t last_blank = line.find_last_of(" \t");
        sheet.file = std::string(trim_blanks(line.substr(0, last_blank)));
      }
    } else if (equal_folded(command, "TRACK")) {
      next_word(line);  // the track number
      std::string_view track_mode = next_word(line);
      in_chosen_track = false;
      if (!have_track && !equal_folded(track_mode, "AUDIO")) {
        have_track = in_chosen_track = true;
        mode = upper_case(track_mode);
      }
    } else if (equal_folded(command, "INDEX") && in_chosen_track && !have_start) {
      if (!is_index_one(next_word(line))) continue;
      std::optional<std::uint64_t> start = cue_time(next_word(line));
      if (!start) {
        sheet.problem = "is a cue sheet whose data track starts at no time it can read";
        return sheet;
      }
      sheet.layout.start = *start;
      have_start = true;
    }
  }
  if (files == 0 || sheet.file.empty()) {
    sheet.problem = "is a cue sheet naming no image file";
  } else if (files > 1) {
    sheet.problem = "is a cue sheet naming several files, which the kit does not read";
  } else if (sheet.file.find_first_of("/\\") != std::string::npos || sheet.file == "." ||
             sheet.file == "..") {
    sheet.problem = "is a cue sheet naming an image that does not lie beside it";
  } else if (!have_track) {
    sheet.problem = "is a cue sheet with no data track";
  } else if (mode == "MODE1/2048") {
    sheet.layout.stride = 2048;
  } else if (mode == "MODE1/2352") {
    sheet.layout.stride = iso9660::raw_sector_size;
    sheet.layout.data_offset = 16;
  } else if (mode == "MODE2/2352") {
    sheet.layout.stride = iso9660::raw_sector_size;
    sheet.layout.data_offset = 24;
  } else {
    sheet.problem =
        "is a cue sheet whose data track is " + shown_name(mode) + ", which the kit does not read";
  }
  sheet.layout.start *= sheet.layout.stride;
  return sheet;
}

}  // namespace dos
