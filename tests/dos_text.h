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

}  // namespace kit_test
