// The process on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "dos/host/host.h"
#include "dos/host/win32/handle-win32.h"
#include "dos/io/interruption.h"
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

// Set once the run's last step has begun: an interruption then waits for
// the end.
std::atomic<bool> interruptions_held{false};

// The run's own thread, which a console event's handler stops where it is
// before it undoes the run's files: the handler runs on a thread of its
// own, and the run would otherwise go on making a file the handler has
// just looked for. A file is held (interruption::hold_name) before it is
// made, so once the run's thread is stopped, every file it has or is
// making is held.
HANDLE run_thread = nullptr;

// A Ctrl-C, a Ctrl-Break or the console closing, on a thread of its own:
// the named files the run was writing are removed (each is shared for
// deletion, and goes once the process ends and closes it), the program's
// line is written, and the process ends as Windows ends a program
// interrupted from its console.

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  if (interruptions_held.load()) return TRUE;
  if (run_thread != nullptr) SuspendThread(run_thread);
  // The control file began to be put in place meanwhile: the run ends as
  // a whole one.
  if (interruptions_held.load()) {
    if (run_thread != nullptr) ResumeThread(run_thread);
    return TRUE;
  }
  for (std::size_t slot = 0; slot < interruption::most_names; ++slot) {
    if (const char* name = interruption::held_name(slot)) DeleteFileA(name);
  }
  char line[640];
  if (const std::size_t size = interruption::told(program_name(), line, sizeof line)) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(size), &written, nullptr);
  }
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

void start() {
  // The kit writes CR LF itself and reads every byte; the C library's own
  // text mode would do it a second time.
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
  // No dialog box for a drive without a disc or a fault: the error code.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Names on a disc, in its index and on the command line are bytes in
  // the DOS code page. The kit turns them into UTF-16 itself and calls only
  // the UTF-16 file functions; any byte-string file call the C library
  // makes reads them in the same code page.
  SetFileApisToOEM();
  // A run interrupted from its console removes what it was writing.
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread,
                  THREAD_SUSPEND_RESUME, FALSE, 0);
  SetConsoleCtrlHandler(on_console_event, TRUE);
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
  interruptions_held.store(true);
}

void end(int status) {
  ExitProcess(static_cast<UINT>(status));
}

namespace {

// A word as cmd.exe hands it on whole: bare, or in double quotes where it
// holds a blank or a character cmd.exe reads itself.
std::string console_word(std::string_view word) {
  if (!word.empty() && word.find_first_of(" \t&|<>^()\"") == std::string_view::npos) {
    return std::string(word);
  }
  return "\"" + std::string(word) + "\"";
}

}  // namespace

std::string help_lines(std::string_view program, const HelpExample& example) {
  std::string lines = "\nOn Windows";
  if (example.maps_drive && !example.words.empty()) {
    lines +=
        ", a drive is Windows's own, or a folder or disc image mapped by\n"
        "DOSDRIVE_<letter>:\n  set DOSDRIVE_" +
        upper_case(example.words.front()).substr(0, 1) + "=C:\\discs\\disc.iso\n";
  } else {
    lines += ":\n";
  }
  lines += "  " + std::string(program);
  for (const std::string& word : example.words) lines += " " + console_word(word);
  if (!example.redirection.empty()) lines += " " + example.redirection;
  lines += "\n" + example.options +
           "More: the pages in the kit's folder \"pages\": " + std::string(program) +
           ".1.html, and cdbbs-kit.7.html for the drives and DOS text.\n";
  return lines;
}

}  // namespace dos::host
