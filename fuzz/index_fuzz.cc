// The index-line splitter and the starting-number parser.
#include <string_view>

#include "quorvel/areas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quorvel::IndexLine line = quorvel::split_index_line(text.substr(0, quorvel::index_piece_limit));
  if (line.kind == quorvel::IndexLine::Kind::area) {
    if (line.directory.size() > quorvel::field_limit) __builtin_trap();
    if (line.description.size() > quorvel::field_limit) __builtin_trap();
    if (line.directory.find_first_of(" \t") != std::string_view::npos) __builtin_trap();
  } else if (!line.directory.empty() || !line.description.empty()) {
    __builtin_trap();
  }
  std::int32_t start = quorvel::parse_start_number(text);
  if (start < -32768 || start > 32767) __builtin_trap();
  if (quorvel::area_name(start).size() > 15) __builtin_trap();
  return 0;
}
