#include "dos/text/console-text.h"

namespace dos::console {

namespace {

// 0x00 to 0x1F as the console showed them: NUL as a blank, the five bytes
// it acted on as themselves, every other one as its glyph.
constexpr std::array<char16_t, 0x20> below_space = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x0007,  // 00 NUL ☺☻♥♦♣♠ BEL
    0x0008, 0x0009, 0x000A, 0x2642, 0x2640, 0x000D, 0x266B, 0x263C,  // 08 BS TAB LF ♂♀ CR ♫☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10 ►◄↕‼¶§▬↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18 ↑↓→←∟↔▲▼
};

// 0x80 to 0xFF: code page 437.
constexpr std::array<char16_t, 0x80> code_page_437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80 Çüéâäàåç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88 êëèïîìÄÅ
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90 ÉæÆôöòûù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98 ÿÖÜ¢£¥₧ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0 áíóúñÑªº
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8 ¿⌐¬½¼¡«»
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0 ░▒▓│┤╡╢╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8 ╕╣║╗╝╜╛┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0 └┴┬├─┼╞╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8 ╚╔╩╦╠═╬╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0 ╨╤╥╙╘╒╓╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8 ╪┘┌█▄▌▐▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0 αßΓπΣσµτ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8 ΦΘΩδ∞φε∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0 ≡±≥≤⌠⌡÷≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8 °∙·√ⁿ²■ NBSP
};

constexpr char16_t house = 0x2302;  // DEL
constexpr char16_t no_break_space = 0x00A0;

}  // namespace

char16_t character(unsigned char byte) {
  if (byte < 0x20) return below_space[byte];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return house;
  return code_page_437[byte - 0x80];
}

Drawn drawn(unsigned char byte, CodeSet code_set) {
  const char16_t shown = character(byte);
  Drawn out;
  const auto put = [&](unsigned value) { out.bytes[out.size++] = static_cast<char>(value); };
  if (shown < 0x80) {
    put(shown);
  } else if (code_set == CodeSet::ascii) {
    put(shown == no_break_space ? ' ' : '?');
  } else if (shown < 0x800) {
    put(0xC0 | (shown >> 6));
    put(0x80 | (shown & 0x3F));
  } else {
    put(0xE0 | (shown >> 12));
    put(0x80 | ((shown >> 6) & 0x3F));
    put(0x80 | (shown & 0x3F));
  }
  return out;
}

std::string host_text(std::string_view shown, CodeSet code_set) {
  if (code_set == CodeSet::utf8) return std::string(shown);
  static constexpr std::string_view hex = "0123456789abcdef";
  std::string text;
  for (char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
    }
  }
  return text;
}

CodeSet code_set_of_locale(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return CodeSet::ascii;
  std::string_view code_set = locale.substr(dot + 1);
  code_set = code_set.substr(0, code_set.find('@'));
  // "UTF-8", "utf8", "Utf-8" and the like.
  std::string_view wanted = "utf8";
  for (char c : code_set) {
    if (c == '-') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (wanted.empty() || c != wanted.front()) return CodeSet::ascii;
    wanted.remove_prefix(1);
  }
  return wanted.empty() ? CodeSet::utf8 : CodeSet::ascii;
}

std::string_view character_locale(std::optional<std::string_view> lc_all,
                                  std::optional<std::string_view> lc_ctype,
                                  std::optional<std::string_view> lang) {
  for (const std::optional<std::string_view>& value : {lc_all, lc_ctype, lang}) {
    if (value && !value->empty()) return *value;
  }
  return {};
}

}  // namespace dos::console
