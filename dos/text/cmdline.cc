#include "dos/text/cmdline.h"

#include "dos/text/chars.h"

namespace dos {

std::vector<std::string> split_command_tail(std::string_view tail) {
  tail = until_nul(tail);
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  auto end_word = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '\\' && i + 1 < tail.size() && tail[i + 1] == '"') {
      word += '"';
      ++i;
    } else if (c == '"') {
      // Opening or closing, a quote ends the word that stands before it.
      end_word();
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      end_word();
    } else {
      word += c;
    }
  }
  end_word();
  return words;
}

std::vector<std::string> split_command_line(std::string_view line) {
  line = until_nul(line);
  return split_command_tail(line.substr(program_name_end(line)));
}

}  // namespace dos
