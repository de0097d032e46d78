// Text as the kit writes it, for expected outputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Every byte from 0x00 to 0xFF, in order, as the DOS console showed it, in
// UTF-8: NUL as a blank, BEL, BS, TAB, LF and CR as themselves, the other
// control bytes and DEL as their glyphs, 0x80 to 0xFF as code page 437.
inline const std::string every_byte_as_drawn =
    " ☺☻♥♦♣♠\a\b\t\n♂♀\r♫☼"
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"
    "⌂"
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// Every byte from 0x00 to 0xFF, in order.
inline std::string every_byte() {
  std::string bytes;
  for (int byte = 0; byte <= 0xFF; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

// DOS text as the DOS console showed it, in UTF-8, each byte looked up in
// every_byte_as_drawn.
inline std::string as_drawn(std::string_view text) {
  std::vector<std::string_view> drawn;
  std::string_view rest = every_byte_as_drawn;
  while (!rest.empty()) {
    const auto lead = static_cast<unsigned char>(rest.front());
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    drawn.push_back(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  std::string shown;
  for (char byte : text) shown += drawn.at(static_cast<unsigned char>(byte));
  return shown;
}

}  // namespace kit_test
