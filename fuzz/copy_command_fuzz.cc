// What an interpreter is handed: for any directory a disc's index may give,
// a command the kit would hand over is read by a DOS-style interpreter as
// exactly "copy", one source and one target, the source being the very
// text the kit built, naming a file on the drive argument's own drive, at
// or below it. The interpreter is modelled here as cmd.exe reads a
// command under /c: % and ! expansion, ^ escapes, quotes and the & | < >
// operators first, then copy's words, split at blanks , ; = VT FF and
// 0xFF, with + joining sources, /X switches and * ? wildcards; then the
// path as Windows takes it. The drive argument and the list directory,
// which the operator types, are made of plain letters here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dos/copy/copy.h"

namespace {

// Whether the interpreter's shell grammar leaves `line` as it is for copy
// to split: no expansion, escape, quote, other command or redirection.
bool plain_to_shell(std::string_view line) {
  return line.find_first_of("%!^\"&|<>") == std::string_view::npos;
}

bool is_copy_blank(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=' || c == '\v' || c == '\f' ||
         c == '\xff';
}

std::vector<std::string> copy_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (is_copy_blank(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Whether copy reads `word` as one plain file name: no join, switch,
// wildcard or control byte.
bool plain_operand(std::string_view word) {
  for (char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '+' || c == '/' || c == '*' || c == '?' || byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

// Whether Windows, taking `path` (which begins with `drive`), stays on
// that drive at or below it: no UNC or device prefix, no other drive or
// stream, no name Windows would trim, and no ".." above where `drive`
// leaves it.
bool stays_below(std::string_view path, std::string_view drive) {
  if (path.starts_with("\\\\")) return false;
  std::string_view rest = path.substr(drive.size());
  if (rest.find(':') != std::string_view::npos) return false;
  int depth = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("\\/");
    const std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (name == "..") {
      if (--depth < 0) return false;
    } else if (!name.empty() && name != ".") {
      // Windows trims a name's final dots and blanks: "..." may be "".
      if (name.back() == '.' || name.back() == ' ') return false;
      ++depth;
    }
  }
  return true;
}

// Plain letters from the fuzzer's bytes, for the operator's parts.
std::string letters(std::string_view bytes, std::size_t most) {
  std::string text;
  for (char c : bytes.substr(0, most))
    text += static_cast<char>('A' + static_cast<unsigned char>(c) % 26);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte chooses the drive letter and the length of a path of
  // the operator's after it; the rest is the disc's directory.
  const std::string drive = letters(bytes.substr(0, 1), 1) + ":" +
                            (data[0] % 3 == 0 ? "" : "\\" + letters(bytes.substr(1), data[0] % 5));
  const std::string_view directory = bytes.substr(1);
  const std::string source = drive + std::string(directory) + "\\files.bbs";
  const std::string beside = dos::name_beside("C:\\MAX\\CDAREAS\\HC001.BBS", data[0] % 100);
  const std::string command = "copy " + source + " " + beside;
  const dos::Specials specials{"%^&|<>\"", "command holds %, ^, &, |, <, > or \""};
  if (dos::command_refusal(command, specials) || dos::disc_directory_refusal(directory)) return 0;

  if (!plain_to_shell(command)) std::abort();
  const std::vector<std::string> words = copy_words(command);
  if (words.size() != 3 || words[0] != "copy" || words[1] != source || words[2] != beside) {
    std::abort();
  }
  if (!plain_operand(words[1]) || !stays_below(words[1], drive)) std::abort();
  return 0;
}
