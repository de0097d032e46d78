// The process on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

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
  // Names on a disc, in its index and on the command line are bytes in
  // the DOS code page, and the file calls take them so.
  SetFileApisToOEM();
}

namespace {

// Ends the run where a text the operator gave holds a character that the
// DOS code page cannot hold: any byte in its place would be another
// character than the one typed.
[[noreturn]] void lacking_in_code_page(const std::string& what) {
  report(what + " holds a character that code page " + std::to_string(GetOEMCP()) + " lacks");
  end_process(1);
}

}  // namespace

std::vector<std::string> arguments(int /*argc*/, char** /*argv*/) {
  // Windows hands over one text, which the program splits as DOS did.
  // The program's own name is skipped before the text is converted: it is
  // the host's path, in whatever characters the folder has.
  const std::wstring_view line = GetCommandLineW();
  std::optional<std::string> tail = win32::oem_exactly(line.substr(program_name_end(line)));
  if (!tail) lacking_in_code_page("the command line");
  return split_command_tail(*tail);
}

std::optional<std::string_view> env(const char* name) {
  // In the DOS code page too, since the values name host paths. Each
  // value is kept where the view returned points, until it is asked for
  // again and has changed.
  static std::map<std::string, std::string, std::less<>> values;
  const std::wstring wide_name = win32::wide_from_oem(name);
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    // A variable set and empty has a size of 1, for its NUL.
    values.erase(std::string(name));
    return std::nullopt;
  }
  std::wstring wide(size, L'\0');
  size = GetEnvironmentVariableW(wide_name.c_str(), wide.data(), size);
  wide.resize(size);
  std::optional<std::string> value = win32::oem_exactly(wide);
  if (!value) lacking_in_code_page(name);
  std::string& kept = values[name];
  if (kept != *value) kept = std::move(*value);
  return std::string_view(kept);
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
