// Starting the command interpreter on Windows.
#include <windows.h>

#include <cerrno>
#include <vector>

#include "dos/copy/copy.h"
#include "dos/host/host.h"
#include "dos/host/win32/handle-win32.h"
#include "dos/text/text.h"

namespace dos::host {

namespace {

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// X:\... or \\server\share\...: a path that names one file whatever the
// current directory and the current drive are.
bool is_full_path(std::wstring_view path) {
  if (path.size() >= 3 && path[1] == L':' && is_separator(path[2])) return true;
  return path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
}

std::wstring current_directory() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring directory(size, L'\0');
  size = size > 0 ? GetCurrentDirectoryW(size, directory.data()) : 0;
  directory.resize(size < directory.size() ? size : 0);
  return directory;
}

// The folders where a program named without a folder is looked for:
// Windows's system folder, its own folder, then each full path on PATH.
// Not the current directory nor a relative path on PATH, which lie
// wherever the run is started, a disc folder too.
std::vector<std::wstring> program_folders() {
  std::vector<std::wstring> folders;
  for (UINT(WINAPI * get)(LPWSTR, UINT) : {&GetSystemDirectoryW, &GetWindowsDirectoryW}) {
    std::wstring folder(MAX_PATH, L'\0');
    const UINT size = get(folder.data(), MAX_PATH);
    if (size == 0 || size >= MAX_PATH) continue;
    folder.resize(size);
    folders.push_back(std::move(folder));
  }
  DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(size, L'\0');
  size = size > 0 ? GetEnvironmentVariableW(L"PATH", path.data(), size) : 0;
  path.resize(size < path.size() ? size : 0);
  std::wstring_view rest = path;
  while (!rest.empty()) {
    const std::size_t end = rest.find(L';');
    std::wstring folder;
    for (wchar_t c : rest.substr(0, end)) {
      if (c != L'"') folder += c;
    }
    rest.remove_prefix(end == std::wstring_view::npos ? rest.size() : end + 1);
    if (is_full_path(folder)) folders.push_back(std::move(folder));
  }
  return folders;
}

// The root of the disc on drive `disc` as a full host path with its final
// backslash: X:\ for a drive letter, the current directory for none.
std::wstring disc_root(char disc) {
  if (disc >= 'A' && disc <= 'Z') return {wchar_t(disc), L':', L'\\'};
  std::wstring root = current_directory();
  if (!root.empty() && !is_separator(root.back())) root += L'\\';
  return root;
}

// Whether `path` names a batch file (.bat, .cmd), in Windows's case rule
// and with the trailing blanks and dots that Windows drops dropped.
bool is_batch_file(std::wstring_view path) {
  while (!path.empty() && (path.back() == L' ' || path.back() == L'.')) path.remove_suffix(1);
  for (std::wstring_view extension : {std::wstring_view(L".bat"), std::wstring_view(L".cmd")}) {
    if (path.size() <= extension.size()) continue;
    const std::wstring_view end = path.substr(path.size() - extension.size());
    if (CompareStringOrdinal(end.data(), static_cast<int>(end.size()), extension.data(),
                             static_cast<int>(extension.size()), TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

struct Program {
  std::wstring path;     // full, where it is started
  std::wstring through;  // the folder it was found in, for a name without one
  win32::Handle held;    // the program, held from its check to its last start
  std::string refusal;   // why it is not started, otherwise
};

Program refused(std::string why) {
  Program program;
  program.refusal = std::move(why);
  return program;
}

// The program that COMSPEC names, found where nothing the run is started
// in can stand in for it, and what it is.
Program find_program(const std::string& interpreter) {
  const std::wstring name = win32::wide_from_oem(interpreter);
  const std::string shown = "COMSPEC " + shown_name(interpreter);
  // A device name is a device in every folder: nothing is asked of it.
  if (win32::ends_in_device_name(interpreter)) {
    return refused(shown + " names a device, not a program");
  }
  // A batch file is no interpreter: DOS could not start one as COMMAND.COM,
  // and Windows would start it through a cmd.exe of its own choosing,
  // which would read the disc's bytes in the copy command a second time.
  const std::string batch_file = shown + " is a batch file, not a program: set COMSPEC to cmd.exe";
  if (is_batch_file(name)) return refused(batch_file);
  Program found;
  if (name.find_first_of(L"\\/:") == std::wstring::npos) {
    // As CreateProcess takes a name without an extension.
    const std::wstring file = name.find(L'.') == std::wstring::npos ? name + L".exe" : name;
    for (std::wstring& folder : program_folders()) {
      std::wstring candidate = folder;
      if (!is_separator(candidate.back())) candidate += L'\\';
      candidate += file;
      const DWORD attributes = GetFileAttributesW(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        found.path = std::move(candidate);
        found.through = std::move(folder);
        break;
      }
    }
    if (found.path.empty()) {
      return refused(shown +
                     " is not in Windows's folders or on PATH: set COMSPEC to its full path");
    }
  } else if (!is_full_path(name)) {
    return refused(shown + " is not a full path: set COMSPEC to its full path");
  } else {
    found.path = name;
  }
  // "..", "." and slashes taken away, as CreateProcess will.
  std::wstring full(32768, L'\0');
  const DWORD size =
      GetFullPathNameW(found.path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (size > 0 && size < full.size()) {
    full.resize(size);
    found.path = std::move(full);
  }
  // Held open without leave to rename or delete it, so that the program
  // checked is the one started. One that cannot be opened is left to
  // CreateProcess, whose error then says why.
  found.held = win32::Handle(CreateFileW(found.path.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (found.held.valid()) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(found.held.get()) != FILE_TYPE_DISK) {
      return refused(shown + " names a device, not a program");
    }
    if (GetFileInformationByHandle(found.held.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return refused(shown + " is a folder, not a program");
    }
    // What Windows opened, whatever the name said (a link to a batch file).
    if (is_batch_file(win32::final_path(found.held.get()))) return refused(batch_file);
  }
  return found;
}

// The program COMSPEC names, found once for the run: the one checked is
// the one started, and the folders are not searched again for each copy.
const Program& program_for(const std::string& interpreter) {
  static std::string found_for;
  static Program found;
  static bool looked = false;
  if (!looked || found_for != interpreter) {
    found = find_program(interpreter);
    found_for = interpreter;
    looked = true;
  }
  return found;
}

// Whether `path`, or what `held` holds, is the disc's root or lies below
// it, by what each is (see win32::lies_within), whatever the spelling.
bool on_disc(const win32::Handle& held, const std::wstring& path, const win32::Identity& root) {
  if (held.valid()) return win32::lies_within(held.get(), root);
  const win32::Handle opened = win32::open_to_look_at(path);
  return opened.valid() && win32::lies_within(opened.get(), root);
}

}  // namespace

std::optional<std::string> interpreter_refusal(const std::string& interpreter, char disc) {
  const Program& program = program_for(interpreter);
  if (program.path.empty()) return program.refusal;
  const std::string refusal = "COMSPEC " + shown_name(interpreter) + " lies on the disc";
  const win32::Handle root = win32::open_to_look_at(disc_root(disc));
  const std::optional<win32::Identity> root_identity =
      root.valid() ? win32::identity_of(root.get()) : std::nullopt;
  // A disc that cannot be looked at is not one to start a program beside.
  if (!root_identity) return refusal;
  // The program, and the folder on PATH it was found through.
  if (on_disc(program.held, program.path, *root_identity)) return refusal;
  if (!program.through.empty() && on_disc(win32::Handle(), program.through, *root_identity)) {
    return refusal;
  }
  return std::nullopt;
}

std::string path_for_interpreter(std::string_view /*typed*/, char drive,
                                 const std::string& resolved) {
  // cmd.exe keeps a current directory of its own on each drive, and takes
  // \X from the current drive's root: the kit's reading holds only for a
  // path from a root, the drive's or the current directory's.
  std::string names = resolved;
  for (char& c : names) {
    if (c == '/') c = '\\';
  }
  if (drive != 0) return std::string(1, drive) + ":\\" + names;
  std::optional<std::string> root = win32::oem_exactly(current_directory());
  if (!root || root->empty()) return {};
  if (root->back() != '\\') *root += '\\';
  return *root + names;
}

InterpreterRun run_interpreter(const std::string& interpreter, const std::string& command) {
  const Program& program = program_for(interpreter);
  if (program.path.empty()) return {ENOENT, false};
  // The program's own name comes first in its command line, quoted where
  // it holds a blank, as Windows starts programs. The command is the
  // disc's bytes in the DOS code page, as the file calls read them too.
  std::wstring line = program.path.find_first_of(L" \t") == std::wstring::npos
                          ? program.path
                          : L"\"" + program.path + L"\"";
  line += L" /c " + win32::wide_from_oem(command);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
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
