// The character rules of DOS text that every part of the kit shares: case
// folding of a to z only, the six blanks, and texts that end at their first
// NUL as C strings do. No host dependency, so the programs' pure cores use
// it without the rest of the host layer.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// Folds a to z to A to Z, the only case folding DOS knows.
constexpr char fold_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool has_lower_case(std::string_view text) {
  for (char c : text) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

inline std::string upper_case(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = fold_case(c);
  return upper;
}

// Equal once a to z are folded on both sides.
constexpr bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && fold_case(a[i]) != fold_case(b[i])) return false;
  }
  return true;
}

// Space, tab, LF, VT, FF and CR; no byte from 0x80 up is a blank.
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text up to its first NUL.
constexpr std::string_view until_nul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace dos
