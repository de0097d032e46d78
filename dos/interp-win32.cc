// Starting the command interpreter on Windows.
#include <windows.h>

#include "dos/handle-win32.h"
#include "dos/interp.h"

namespace dos::host {

InterpreterRun run_interpreter(const std::string& interpreter, const std::string& command) {
  // The interpreter's own name comes first in its command line, quoted
  // where it holds a blank, as Windows starts programs. The names are the
  // disc's bytes in the DOS code page, as the file calls read them too.
  std::string line = interpreter.find_first_of(" \t") == std::string::npos
                         ? interpreter
                         : "\"" + interpreter + "\"";
  line += " /c " + command;
  std::wstring program = win32::wide_from_oem(interpreter);
  std::wstring wide_line = win32::wide_from_oem(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), wide_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &started)) {
    return {win32::last_error(), false};
  }
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 1;
  if (!GetExitCodeProcess(started.hProcess, &status)) status = 1;
  CloseHandle(started.hProcess);
  return {0, status == 0};
}

Specials interpreter_specials() {
  // cmd.exe also expands %NAME% under /c, escapes with ^, chains with &
  // and quotes with ".
  return {"%^&|<>\"", "command holds %, ^, &, |, <, > or \""};
}

bool interpreter_sees_mapped_drives() {
  return false;
}

bool comspec_is_the_operators() {
  // Windows sets COMSPEC for every program.
  return false;
}

}  // namespace dos::host
