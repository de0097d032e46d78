// Names as the kit's own lines about a drive show them: the host path that
// DOSDRIVE_X gives, or the file a disc's cue sheet names. Such a name may
// hold any bytes, and the line goes to the operator's terminal as it is
// written, so a control character (a byte below 0x20, DEL, or one of the
// controls 0x80 to 0x9F) and a byte that is no part of a UTF-8 character
// show as \xNN, never as themselves: no name can move the cursor, clear the
// screen or ring the bell. So do the bidirectional controls (marks,
// embeddings, overrides and isolates), whose bytes would otherwise turn the
// rest of the line around on a terminal that honours them. A name of more than 80 characters shows
// its first 38 and its last 38 with "..." between them, so that it fits on a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

namespace shown {

constexpr std::size_t line_width = 80;
constexpr std::size_t kept_each_side = 38;
constexpr std::string_view cut_mark = "...";

// The bytes of the printable UTF-8 character at the start of `text`, or 0
// where it starts with a control character or with bytes that are no
// UTF-8: a truncated sequence, an overlong form, a surrogate, a code point
// past U+10FFFF. A bidirectional control counts as a control.
// Whether the code point turns the direction of the text after it: the
// marks U+200E, U+200F and U+061C, the embeddings and overrides U+202A to
// U+202E, the isolates U+2066 to U+2069.
constexpr bool turns_direction(char32_t code) {
  return code == 0x200E || code == 0x200F || code == 0x061C || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

inline std::size_t printable_character(std::string_view text) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    if (lead == 0xC2) low = 0xA0;  // U+0080 to U+009F are controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  char32_t code = lead & (0xFF >> (length + 1));
  for (std::size_t at = 1; at < length; ++at) {
    if (byte(at) < 0x80 || byte(at) > 0xBF) return 0;
    code = (code << 6) | (byte(at) & 0x3F);
  }
  return turns_direction(code) ? 0 : length;
}

}  // namespace shown

inline std::string shown_name(std::string_view name) {
  // Each character as it shows, and the columns it takes: a printable one
  // as it is, any other byte as \xNN.
  struct Shown {
    std::string text;
    std::size_t width;
  };
  std::vector<Shown> characters;
  std::size_t width = 0;
  while (!name.empty()) {
    std::size_t length = shown::printable_character(name);
    if (length > 0) {
      characters.push_back({std::string(name.substr(0, length)), 1});
    } else {
      static constexpr char hex[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(name[0]);
      characters.push_back({{'\\', 'x', hex[byte >> 4], hex[byte & 0xF]}, 4});
      length = 1;
    }
    width += characters.back().width;
    name.remove_prefix(length);
  }
  std::string line;
  if (width <= shown::line_width) {
    for (const Shown& character : characters) line += character.text;
    return line;
  }
  // As many characters as fit into the first and into the last stretch;
  // an escape is never cut.
  std::size_t front = 0, front_width = 0;
  while (front_width + characters[front].width <= shown::kept_each_side) {
    front_width += characters[front++].width;
  }
  std::size_t back = characters.size(), back_width = 0;
  while (back_width + characters[back - 1].width <= shown::kept_each_side) {
    back_width += characters[--back].width;
  }
  for (std::size_t at = 0; at < front; ++at) line += characters[at].text;
  line += shown::cut_mark;
  for (std::size_t at = back; at < characters.size(); ++at) line += characters[at].text;
  return line;
}

}  // namespace dos
