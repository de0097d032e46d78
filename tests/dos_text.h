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

}  // namespace kit_test
