// Text as the kit writes it, for expected outputs.
#pragma once

#include <string>
#include <string_view>

namespace kit_test {

// Text with every LF turned into CR LF.
inline std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Standard error without the lines that say where a DOS path lies on the
// host ("quorvel: M:\A\files.bbs is /srv/...: reason") and without the
// closing count of list copies not made, for tests about what else is
// written; the tests of those lines look at them whole.
inline std::string without_place_lines(std::string_view err) {
  std::string kept;
  while (!err.empty()) {
    std::size_t end = err.find('\n');
    end = end == std::string_view::npos ? err.size() : end + 1;
    const std::string_view line = err.substr(0, end);
    err.remove_prefix(end);
    std::size_t colon = line.find(": ");
    const std::string_view rest = colon == std::string_view::npos ? "" : line.substr(colon + 2);
    const bool place = rest.size() > 3 && rest[1] == ':' && rest[2] == '\\' &&
                       rest.find(" is ") != std::string_view::npos;
    const bool count = rest.ends_with(" list copies not made\r\n");
    if (!place && !count) kept += line;
  }
  return kept;
}

}  // namespace kit_test
