// The command-line splitter: no word is empty or longer than the input
// allows, and the words written out again, quoted where they hold a blank
// and every quote escaped, split back into the same words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dos/text/text.h"

namespace {

// The words as a command tail; false where one cannot be written (a word
// with a blank that ends in a backslash, which would escape its closing
// quote).
bool join(const std::vector<std::string>& words, std::string& tail) {
  for (const std::string& word : words) {
    const bool blank = word.find_first_of(" \t") != std::string::npos;
    if (blank && word.back() == '\\') return false;
    tail += ' ';
    if (blank) tail += '"';
    for (char c : word) {
      if (c == '"') tail += '\\';
      tail += c;
    }
    if (blank) tail += '"';
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = dos::split_command_tail(text);
  std::size_t bytes = 0;
  for (const std::string& word : words) {
    if (word.empty() || word.find('\0') != std::string::npos) std::abort();
    bytes += word.size();
  }
  if (bytes > text.size()) std::abort();
  std::string tail;
  if (join(words, tail) && dos::split_command_tail(tail) != words) std::abort();
  for (const std::string& word : dos::split_command_line(text)) {
    if (word.empty()) std::abort();
  }
  return 0;
}
