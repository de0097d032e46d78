// The process on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "dos/io/handle-win32.h"
#include "dos/process/process.h"
#include "dos/text/text.h"

namespace dos::host {

namespace {

// A console, written in characters (WriteConsoleW), never in bytes: DOS
// text as the characters the DOS console drew for its bytes, and host
// text, which is in the OEM code page as every host name the kit holds,
// as the characters of that code page. So neither the console's own code
// page nor its virtual-terminal processing ever sees a disc's bytes. DOS
// text goes out in pieces of a fixed size, so that a message needs no
// memory to be shown (out of memory is one).
class ConsoleOutput : public Terminal {
 public:
  explicit ConsoleOutput(DWORD standard) : standard_(standard) {}
  int write(const char* data, std::size_t size) override {
    std::array<wchar_t, 512> piece{};
    std::size_t filled = 0;
    for (std::size_t at = 0; at < size; ++at) {
      if (filled == piece.size()) {
        if (int error = write_characters(piece.data(), filled)) return error;
        filled = 0;
      }
      piece[filled++] =
          static_cast<wchar_t>(console::character(static_cast<unsigned char>(data[at])));
    }
    return write_characters(piece.data(), filled);
  }
  int write_host(const char* data, std::size_t size) override {
    const std::wstring characters = win32::wide_from_oem(std::string_view(data, size));
    return write_characters(characters.data(), characters.size());
  }

 private:
  int write_characters(const wchar_t* characters, std::size_t count) {
    HANDLE handle = GetStdHandle(standard_);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return EBADF;
    while (count > 0) {
      DWORD put = 0;
      const DWORD ask = count > 4096 ? 4096 : static_cast<DWORD>(count);
      if (!WriteConsoleW(handle, characters, ask, &put, nullptr)) return win32::last_error();
      if (put == 0) return EIO;
      characters += put;
      count -= put;
    }
    return 0;
  }

  DWORD standard_;
};

// Not _isatty, which takes NUL for a terminal: only a console has a mode.
bool is_console(DWORD standard) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(standard), &mode) != 0;
}

}  // namespace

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

Terminal* output_terminal() {
  static ConsoleOutput console(STD_OUTPUT_HANDLE);
  static Terminal* const shown = is_console(STD_OUTPUT_HANDLE) ? &console : nullptr;
  return shown;
}

Terminal* error_terminal() {
  static ConsoleOutput console(STD_ERROR_HANDLE);
  static Terminal* const shown = is_console(STD_ERROR_HANDLE) ? &console : nullptr;
  return shown;
}

bool standard_streams_shared() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (out == err) return true;
  // The file's identity, which a handle opened for writing only tells too.
  FILE_ID_INFO out_id{}, err_id{};
  if (GetFileInformationByHandleEx(out, FileIdInfo, &out_id, sizeof out_id) &&
      GetFileInformationByHandleEx(err, FileIdInfo, &err_id, sizeof err_id)) {
    return out_id.VolumeSerialNumber == err_id.VolumeSerialNumber &&
           std::memcmp(&out_id.FileId, &err_id.FileId, sizeof out_id.FileId) == 0;
  }
  // Two pipes do not tell whether they are one: taken as one, so that a
  // log read from a pipe keeps its order.
  return GetFileType(out) == FILE_TYPE_PIPE && GetFileType(err) == FILE_TYPE_PIPE;
}

void hold_interruptions() {
  // A Ctrl-C is the console's own on Windows, which ends the run as it
  // always has.
}

void end(int status) {
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace dos::host
