#include "quorvel/areas.h"

#include <charconv>

#include "dos/text/text.h"

namespace quorvel {

using dos::is_blank;

std::int32_t parse_start_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Unsigned 16-bit arithmetic wraps as the number's value does.
  std::uint16_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
  }
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

IndexLine split_index_line(std::string_view piece) {
  piece = dos::until_nul(piece);
  if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
  IndexLine line;
  if (piece.empty()) return line;
  if (piece.substr(0, 3) == "---") {
    line.kind = IndexLine::Kind::end;
    return line;
  }
  line.kind = IndexLine::Kind::area;
  std::size_t split = piece.find_first_of(" \t");
  std::string_view directory = piece.substr(0, split);
  if (!directory.empty() && directory.back() == '\\') directory.remove_suffix(1);
  line.directory = directory.substr(0, field_limit);
  if (split != std::string_view::npos) {
    std::string_view rest = piece.substr(split + 1);
    std::size_t start = 0;
    while (start < rest.size() && is_blank(rest[start])) ++start;
    line.description = rest.substr(start, field_limit);
  }
  return line;
}

std::string area_number(std::int32_t number) {
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  std::string text(digits, end);
  // Zeros go after a minus sign, up to three characters in all.
  if (text.size() < 3) text.insert(number < 0 ? 1 : 0, 3 - text.size(), '0');
  return text;
}

std::string area_name(std::int32_t number) {
  return dos::upper_case("HC" + area_number(number));
}

std::string list_copy_path(std::string_view list_directory, std::int32_t number) {
  std::string path(list_directory);
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + "HC" + area_number(number) + ".BBS";
}

std::string control_header(const DiscLabel& label) {
  return "% Areas file of Vandrosk.\n% " + label.title + " CDROM, " + label.date +
         ".\n% Created by Quorvel\n\n";
}

std::string area_block(std::string_view name, std::string_view description,
                       std::string_view download, std::string_view list_copy) {
  std::string block = "Area ";
  block += name;
  block += "\n        Access           Disgrace/S\n        FileInfo         ";
  block += description;
  block += "\n        Download         ";
  block += download;
  block += "\n        FileList         ";
  block += list_copy;
  block += "\nEnd Area\n\n";
  return block;
}

std::string progress_line(std::int32_t number, std::string_view drive, std::string_view directory,
                          std::string_view description) {
  std::string line = "[" + area_number(number) + "] ";
  line += drive;
  line += directory;
  line += " >> ";
  line += description;
  line += "\n";
  return line;
}

bool lost_its_backslashes(std::string_view typed) {
  return typed.size() > 2 && typed[1] == ':' &&
         typed.find_first_of("\\/") == std::string_view::npos;
}

std::string executing_line(std::string_view directory, std::string_view list_copy) {
  std::string line = "executing ``copy ";
  line += directory;
  line += "\\files.bbs ";
  line += list_copy;
  line += "''\n";
  return line;
}

}  // namespace quorvel
