// DOS text as the DOS console drew it, for the operator's terminal.
//
// The DOS console drew every byte as a character of code page 437 and
// acted on five: BEL rang, BS, TAB, LF and CR moved the cursor. So the
// bytes below 0x20 other than those five, and DEL, showed as glyphs (ESC
// as a left arrow), NUL as a blank, and 0x80 to 0xFF as the code page's
// letters, box-drawing and signs. A terminal is sent the same characters
// in its own code set, so that no byte of a disc reaches it as a control
// sequence. Redirected output never passes through here: it stays bytes.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dos::console {

// The code sets a terminal is written in: UTF-8, which holds every
// character the DOS console drew, or else ASCII, the part that every other
// code set a terminal uses shares.
enum class CodeSet { utf8, ascii };

// The character the DOS console showed for `byte`, as a Unicode code
// point; for the five bytes it acted on, the byte itself.
char16_t character(unsigned char byte);

// Whether the console acted on `byte` rather than drawing it.
constexpr bool acted_on(unsigned char byte) {
  return byte == 0x07 || byte == 0x08 || byte == 0x09 || byte == 0x0A || byte == 0x0D;
}

// What a terminal of `code_set` is sent for `byte`: one character (in
// ASCII, a '?' for one that ASCII lacks and a space for the code page's
// blank 0xFF), or one of the five bytes the console acted on.
struct Drawn {
  std::array<char, 3> bytes{};
  std::size_t size = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};
Drawn drawn(unsigned char byte, CodeSet code_set);

// The kit's host text (a host path as shown_name shows it: printable UTF-8,
// and \xNN for any other byte) for a terminal of `code_set`: as it is in
// UTF-8; in ASCII, each byte from 0x80 up as \xNN too, so that no byte the
// terminal cannot show reaches it. Host text is never drawn as DOS text.
std::string host_text(std::string_view shown, CodeSet code_set);

// The code set of a locale name as LC_ALL, LC_CTYPE or LANG give it,
// language[_territory][.codeset][@modifier]: UTF-8 where its code set is
// UTF-8 (in any case, with or without the hyphen), ASCII for every other
// one and where it names none ("C", "POSIX", unset).
CodeSet code_set_of_locale(std::string_view locale);

// The locale that governs characters, as POSIX picks it: the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty; "" where none is.
std::string_view character_locale(std::optional<std::string_view> lc_all,
                                  std::optional<std::string_view> lc_ctype,
                                  std::optional<std::string_view> lang);

}  // namespace dos::console
