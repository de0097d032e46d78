#include "tolmasc/listline.h"

#include <algorithm>

#include "dos/text/text.h"

namespace tolmasc {

namespace {

using dos::is_blank;
using dos::until_nul;

void pad(std::string& into, std::string_view text, std::size_t width) {
  into.append(text);
  if (text.size() < width) into.append(width - text.size(), ' ');
}

}  // namespace

std::string path_column(std::string_view text) {
  std::string_view column = until_nul(text).substr(0, path_limit);
  if (column.ends_with("\\\\")) column.remove_suffix(2);
  return std::string(column);
}

std::string cd_path_column(std::string_view drive, std::string_view area_path) {
  std::string joined(until_nul(drive));
  joined.append(until_nul(area_path));
  return path_column(joined);
}

std::string_view area_key(std::string_view area_path) {
  return until_nul(area_path).substr(0, area_key_limit);
}

bool line_matches(std::string_view line, std::string_view key) {
  // The key holds no NUL, so a NUL within the line's first characters,
  // where its C string would end, never compares equal.
  return line.size() >= key.size() && dos::equal_folded(line.substr(0, key.size()), key);
}

std::string_view description(std::string_view line, std::size_t key_length) {
  std::string_view text = until_nul(line);
  std::string_view rest = text.substr(std::min(key_length, text.size()));
  std::size_t start = 0;
  while (start < rest.size() && is_blank(rest[start])) ++start;
  return rest.substr(start, description_limit);
}

std::string record(std::string_view index_path, std::string_view cd_path,
                   std::string_view description) {
  std::string line;
  line.reserve(record_size);
  pad(line, index_path, path_limit);
  pad(line, cd_path, path_limit);
  pad(line, description, description_limit);
  line.push_back(record_end);
  return line;
}

std::string directory_list_record(std::string_view line, std::string_view list_copy,
                                  std::string_view drive) {
  // tolmasc reads at most line_limit characters of the line; the area
  // path is taken from all of it, as a shell splits the whole line.
  line = until_nul(line);
  const std::string_view area_path = line.substr(0, line.find_first_of(" \t"));
  const std::string_view key = area_key(area_path);
  const std::string_view read = line.substr(0, line_limit);
  if (key.empty() || !line_matches(read, key)) return {};
  const std::string_view text = description(read, key.size());
  if (text.empty()) return {};
  return record(path_column(list_copy), cd_path_column(drive, area_path), text);
}

}  // namespace tolmasc
