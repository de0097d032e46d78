// tolmasc's matcher and record builder: three arguments and an index line
// split from the input at NUL bytes. The record is always 96 bytes, and the
// full directory list's record of the rest of the input, taken as one index
// line, is 96 bytes or none.
#include <string_view>

#include "tolmasc/listline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view part[4];
  for (auto& p : part) {
    std::size_t nul = rest.find('\0');
    p = rest.substr(0, nul);
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
  }
  std::string_view line = part[3].substr(0, tolmasc::line_limit);
  std::string_view key = tolmasc::area_key(part[2]);
  std::string_view description;
  if (!key.empty() && tolmasc::line_matches(line, key)) {
    description = tolmasc::description(line, key.size());
    if (description.size() > tolmasc::description_limit) __builtin_trap();
  }
  std::string index_path = tolmasc::path_column(part[0]);
  std::string cd_path = tolmasc::cd_path_column(part[1], part[2]);
  if (index_path.size() > tolmasc::path_limit || cd_path.size() > tolmasc::path_limit) {
    __builtin_trap();
  }
  std::string record = tolmasc::record(index_path, cd_path, description);
  if (record.size() != tolmasc::record_size || record.back() != tolmasc::record_end) {
    __builtin_trap();
  }
  const std::string listed = tolmasc::directory_list_record(rest, part[0], part[1]);
  if (!listed.empty() &&
      (listed.size() != tolmasc::record_size || listed.back() != tolmasc::record_end)) {
    __builtin_trap();
  }
  return 0;
}
