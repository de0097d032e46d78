// Starting the command interpreter on Windows.
#include <windows.h>

#include "dos/handle-win32.h"
#include "dos/interp.h"

namespace dos::host {

int run_interpreter(const std::string& interpreter, const std::string& command) {
  // The interpreter's own name comes first in its command line, quoted
  // where it holds a blank, as Windows starts programs.
  std::string line = interpreter.find_first_of(" \t") == std::string::npos
                         ? interpreter
                         : "\"" + interpreter + "\"";
  line += " /c " + command;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &started)) {
    return win32::errno_for(GetLastError());
  }
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  CloseHandle(started.hProcess);
  return 0;
}

Specials interpreter_specials() {
  // cmd.exe also expands %NAME% under /c, escapes with ^, chains with &
  // and quotes with ".
  return {"%^&|<>\"", "command holds %, ^, &, |, <, > or \""};
}

bool interpreter_sees_mapped_drives() {
  return false;
}

}  // namespace dos::host
