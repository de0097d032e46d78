#include "dos/copy/copy-command.h"

#include <cstdio>

namespace dos {

namespace {

// What no interpreter may find in the disc's part of a command: cmd.exe's
// shell grammar (% ^ & | < > " !), its copy's joins, switches, blanks and
// wildcards (+ / , ; = * ?), and a colon, which names another drive or a
// stream.
constexpr std::string_view not_in_disc_directory = "%^&|<>\"!+/,;=*?:";

bool is_refused_byte(unsigned char c) {
  // Control bytes, a blank (which the index never leaves in a directory)
  // and DEL; 0xFF is a blank to cmd.exe.
  return c <= 0x20 || c == 0x7F || c == 0xFF;
}

// Why the names of `directory`, taken from where it starts, are not plain:
// a ".." that goes above that start, or a name that Windows would trim of
// its final dot.
std::optional<std::string> names_refusal(std::string_view directory) {
  int depth = 0;
  while (!directory.empty()) {
    const std::size_t end = directory.find('\\');
    const std::string_view name = directory.substr(0, end);
    directory.remove_prefix(end == std::string_view::npos ? directory.size() : end + 1);
    if (name == "..") {
      if (--depth < 0) return "directory climbs above the drive";
    } else if (name == "." || name.empty()) {
      continue;
    } else if (name.back() == '.') {
      return "directory holds a name ending in a dot";
    } else {
      ++depth;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> disc_directory_refusal(std::string_view directory) {
  for (char c : directory) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_refused_byte(byte)) {
      char shown[32];
      std::snprintf(shown, sizeof shown, "directory holds byte 0x%02X", byte);
      return shown;
    }
    if (not_in_disc_directory.find(c) != std::string_view::npos) {
      return std::string("directory holds ") + c;
    }
  }
  // \\host\share, \\?\C:\ and \\.\ name places off the drive.
  if (directory.starts_with("\\\\")) return "directory starts with \\\\";
  return names_refusal(directory);
}

std::optional<std::string> command_refusal(std::string_view command, const Specials& specials) {
  if (command.size() > max_interpreter_command) return "command longer than 123 characters";
  if (command.find_first_of(specials.characters) != std::string_view::npos) return specials.named;
  return std::nullopt;
}

std::string name_beside(std::string_view target, int attempt) {
  const std::size_t name_start = target.find_last_of("\\/:") + 1;
  const std::size_t dot = target.find('.', name_start);
  std::string beside(target.substr(0, dot));
  char extension[8];
  std::snprintf(extension, sizeof extension, attempt == 0 ? ".$$$" : ".$%02d", attempt % 100);
  return beside + extension;
}

}  // namespace dos
