// The process on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "dos/cmdline.h"
#include "dos/handle-win32.h"
#include "dos/process.h"

namespace dos::host {

void start() {
  // The kit writes CR LF itself and reads every byte; the C library's own
  // text mode would do it a second time.
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
  // No dialog box for a drive without a disc or a fault: the error code.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::string> arguments(int /*argc*/, char** /*argv*/) {
  // Windows hands over one text, which the program splits as DOS did.
  return split_command_line(GetCommandLineA());
}

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

Input& standard_input() {
  static win32::HandleInput input(STD_INPUT_HANDLE);
  return input;
}

Output& standard_output() {
  static win32::StandardOutput output(STD_OUTPUT_HANDLE);
  return output;
}

Output& standard_error() {
  static win32::StandardOutput output(STD_ERROR_HANDLE);
  return output;
}

bool output_is_console() {
  // Not _isatty, which takes NUL for a terminal: only a console has a mode.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void end(int status) {
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace dos::host
