#include "quorvel/areas.h"

#include <charconv>
#include <cstring>
#include <system_error>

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
  // A plain scan for either blank: find_first_of asks its set once a
  // byte, for every line of the index.
  std::size_t split = 0;
  while (split < piece.size() && piece[split] != ' ' && piece[split] != '\t') ++split;
  if (split == piece.size()) split = std::string_view::npos;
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

AreaText shown_area_number(std::int32_t number) {
  AreaText shown;
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const std::size_t count = static_cast<std::size_t>(end - digits);
  // Zeros go after a minus sign, up to three characters in all.
  const std::size_t sign = number < 0 ? 1 : 0;
  const std::size_t zeros = count < 3 ? 3 - count : 0;
  std::memcpy(shown.text_, digits, sign);
  std::memset(shown.text_ + sign, '0', zeros);
  std::memcpy(shown.text_ + sign + zeros, digits + sign, count - sign);
  shown.size_ = count + zeros;
  return shown;
}

AreaText shown_area_name(std::int32_t number) {
  // "HC" and the number: no letter of a to z to raise.
  const AreaText shown_number = shown_area_number(number);
  AreaText name;
  name.text_[0] = 'H';
  name.text_[1] = 'C';
  std::memcpy(name.text_ + 2, shown_number.text_, shown_number.size_);
  name.size_ = shown_number.size_ + 2;
  return name;
}

std::string area_number(std::int32_t number) {
  return std::string(shown_area_number(number).view());
}

std::string area_name(std::int32_t number) {
  return std::string(shown_area_name(number).view());
}

std::string list_copy_path(std::string_view list_directory, std::int32_t number) {
  std::string path;
  append_list_copy_path(path, list_directory, number);
  return path;
}

void append_list_copy_path(std::string& path, std::string_view list_directory,
                           std::int32_t number) {
  const AreaText shown = shown_area_number(number);
  const std::string_view shown_number = shown.view();
  path.reserve(path.size() + list_directory.size() + shown_number.size() + 7);
  const std::size_t start = path.size();
  path += list_directory;
  if (path.size() == start || path.back() != '\\') path += '\\';
  path += "HC";
  path += shown_number;
  path += ".BBS";
}

std::string control_header(const DiscLabel& label) {
  return "% Areas file of Vandrosk.\n% " + label.title + " CDROM, " + label.date +
         ".\n% Created by Quorvel\n\n";
}

void append_area_block(std::string& block, std::string_view name, std::string_view description,
                       std::string_view download, std::string_view list_copy) {
  // Sized once: an area's block is made for every area of the run.
  constexpr std::string_view fixed =
      "Area \n        Access           Disgrace/S\n        FileInfo         "
      "\n        Download         \n        FileList         \nEnd Area\n\n";
  block.reserve(block.size() + fixed.size() + name.size() + description.size() + download.size() +
                list_copy.size());
  block += "Area ";
  block += name;
  block += "\n        Access           Disgrace/S\n        FileInfo         ";
  block += description;
  block += "\n        Download         ";
  block += download;
  block += "\n        FileList         ";
  block += list_copy;
  block += "\nEnd Area\n\n";
}

std::string area_block(std::string_view name, std::string_view description,
                       std::string_view download, std::string_view list_copy) {
  std::string block;
  append_area_block(block, name, description, download, list_copy);
  return block;
}

void append_progress_line(std::string& line, std::int32_t number, std::string_view drive,
                          std::string_view directory, std::string_view description) {
  const AreaText shown = shown_area_number(number);
  const std::string_view shown_number = shown.view();
  line.reserve(line.size() + shown_number.size() + drive.size() + directory.size() +
               description.size() + 8);
  line += '[';
  line += shown_number;
  line += "] ";
  line += drive;
  line += directory;
  line += " >> ";
  line += description;
  line += "\n";
}

std::string progress_line(std::int32_t number, std::string_view drive, std::string_view directory,
                          std::string_view description) {
  std::string line;
  append_progress_line(line, number, drive, directory, description);
  return line;
}

bool lost_its_backslashes(std::string_view typed) {
  return typed.size() > 2 && typed[1] == ':' &&
         typed.find_first_of("\\/") == std::string_view::npos;
}

void append_executing_line(std::string& line, std::string_view directory,
                           std::string_view list_copy) {
  constexpr std::string_view fixed = "executing ``copy \\files.bbs ''\n";
  line.reserve(line.size() + fixed.size() + directory.size() + list_copy.size());
  line += "executing ``copy ";
  line += directory;
  line += "\\files.bbs ";
  line += list_copy;
  line += "''\n";
}

std::string executing_line(std::string_view directory, std::string_view list_copy) {
  std::string line;
  append_executing_line(line, directory, list_copy);
  return line;
}

Options parse_options(const std::vector<std::string_view>& words) {
  Options options;
  std::size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "--dry-run" || word == "-n") {
      options.preview = true;
    } else if (word == "--prune") {
      options.prune = true;
    } else if (word == "--strict") {
      options.strict = true;
    } else {
      break;
    }
  }
  options.arguments = i;
  return options;
}

DriveSlip drive_slip(std::string_view typed) {
  typed = dos::until_nul(typed);
  if (typed.empty()) return DriveSlip::none;
  const char first = dos::fold_case(typed[0]);
  const bool letter = first >= 'A' && first <= 'Z';
  if (letter && typed.size() >= 2 && typed[1] == ':') {
    const char last = typed.back();
    return typed.size() > 2 && (last == '\\' || last == '/') ? DriveSlip::trailing_separator
                                                             : DriveSlip::none;
  }
  if (letter && typed.size() == 1) return DriveSlip::no_colon;
  // A word of options is the kit's, or DOS's to read as a drive.
  return typed.front() == '-' ? DriveSlip::none : DriveSlip::host_path;
}

std::optional<std::int32_t> number_of_area(std::string_view name) {
  if (!name.starts_with("HC")) return std::nullopt;
  const std::string_view digits = name.substr(2);
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Only the name area_name() gives for it: "HC1" is no area's.
  if (shown_area_name(number).view() != name) return std::nullopt;
  return number;
}

namespace {

// The lines of an area block that name its paths, as area_block() writes
// them.
constexpr std::string_view download_key = "        Download         ";
constexpr std::string_view list_copy_key = "        FileList         ";
// What a header of the kit's own begins and ends with.
constexpr std::string_view header_start = "% Areas file of Vandrosk.\n% ";
constexpr std::string_view header_end = "\n% Created by Quorvel\n\n";
// A header longer than any label gives is no header of the kit's.
constexpr std::size_t most_header_bytes = 1024;

}  // namespace

const EarlierArea* EarlierControlFile::take(std::string_view line) {
  if (in_header_) {
    if (!line.starts_with("Area ")) {
      if (header_.size() + line.size() >= most_header_bytes) {
        kits_own_ = false;
      } else {
        header_.append(line).push_back('\n');
      }
      return nullptr;
    }
    in_header_ = false;
    if (!header_.starts_with(header_start) || !header_.ends_with(header_end)) kits_own_ = false;
  }
  if (line.starts_with("Area ")) {
    in_block_ = false;
    std::optional<std::int32_t> number = number_of_area(line.substr(5));
    if (!number) {
      kits_own_ = false;
      return nullptr;
    }
    // The block's paths are read into the room of the block before.
    in_block_ = true;
    block_.number = *number;
    block_.download.clear();
    block_.list_copy.clear();
    paths_ = 0;
  } else if (in_block_ && line.starts_with(download_key)) {
    block_.download.assign(line.substr(download_key.size()));
    paths_ |= 1;
  } else if (in_block_ && line.starts_with(list_copy_key)) {
    block_.list_copy.assign(line.substr(list_copy_key.size()));
    paths_ |= 2;
  } else if (in_block_ && line == "End Area") {
    in_block_ = false;
    // Every block the kit writes names both its paths.
    if (paths_ != 3) kits_own_ = false;
    // A run numbers its areas upwards, one by one.
    if (last_number_ && block_.number <= *last_number_) kits_own_ = false;
    last_number_ = block_.number;
    return &block_;
  }
  return nullptr;
}

}  // namespace quorvel
