#include "strevik/header.h"

#include <cstdint>
#include <string>

#include "dos/text/text.h"

namespace {

// Counts, sums and numbers of fill characters wrap as 16-bit integers do.
std::int16_t wrap16(int value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::int16_t length16(const std::string& text) {
  return wrap16(static_cast<std::uint16_t>(text.size()));
}

// The format being read. Past its last character it reads as NUL, so that
// every test for an expected character also fails cleanly at the end.
struct Format {
  std::string_view text;
  std::size_t pos = 0;

  bool at_end() const { return pos >= text.size(); }
  char peek() const { return at_end() ? '\0' : text[pos]; }
  char take() { return at_end() ? '\0' : text[pos++]; }
  FormatError error() const { return FormatError{text.substr(pos)}; }
};

// Reads a run from its fill character to its "]" and writes it. The whole
// run is read before any of it is written.
std::optional<FormatError> run(Format& format, bool balanced, const DiscLabel& label, bool& balance,
                               dos::TextWriter& out) {
  if (format.at_end()) return format.error();
  char fill = format.take();

  char sign = format.peek();
  if (sign != '+' && sign != '-') return format.error();
  format.take();
  std::int16_t count = 0;
  while (format.peek() >= '0' && format.peek() <= '9') {
    count = wrap16(count * 10 + (format.take() - '0'));
  }
  if (sign == '-') count = wrap16(-count);

  std::int16_t sum = 0;
  for (char c = format.peek(); c != ']'; format.take(), c = format.peek()) {
    if (c == 'a') {
      sum = wrap16(sum + length16(label.title));
    } else if (c == 'd') {
      sum = wrap16(sum + length16(label.date));
    } else if (c != '#') {
      return format.error();
    }
  }
  format.take();

  std::int16_t number = 0;
  if (balanced) {
    // Truncating 16-bit halves: the smaller of an odd sum while the toggle
    // is set, the larger while it is clear.
    auto half = static_cast<std::int16_t>(balance ? sum / 2 : wrap16(sum + 1) / 2);
    balance = !balance;
    number = wrap16(count - half);
  } else {
    number = wrap16(count + sum);
  }
  if (number > 0) out.write(std::string(static_cast<std::size_t>(number), fill));
  return std::nullopt;
}

}  // namespace

std::optional<FormatError> interpret_header(std::string_view format_text, const DiscLabel& label,
                                            bool& balance, dos::TextWriter& out) {
  Format format{dos::until_nul(format_text)};
  while (!format.at_end()) {
    // Plain text up to the next backslash or # goes out in one piece.
    std::size_t special = format.text.find_first_of("\\#", format.pos);
    if (special == std::string_view::npos) special = format.text.size();
    if (special > format.pos) {
      out.write(format.text.substr(format.pos, special - format.pos));
      format.pos = special;
      continue;
    }

    if (format.take() == '\\') {
      if (format.at_end()) return format.error();
      char escaped = format.take();
      out.put(escaped == 'n' ? '\n' : escaped);
      continue;
    }

    switch (format.peek()) {
      case 'a':
        format.take();
        out.write(label.title);
        break;
      case 'd':
        format.take();
        out.write(label.date);
        break;
      case '*':
      case '=': {
        bool balanced = format.take() == '=';
        if (auto error = run(format, balanced, label, balance, out)) return error;
        break;
      }
      default:
        return format.error();
    }
  }
  return std::nullopt;
}
