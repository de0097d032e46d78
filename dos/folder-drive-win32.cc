// A host folder as a drive, on Windows.
//
// Reading stays inside the folder: the path is opened name by name from the
// root, and any reparse point on the way (a symbolic link, a junction, a
// mount point) is taken as a name that is not there, as are names Windows
// would read as something else than a name in that directory: "." and "..",
// a name holding ':' (a stream) or a wildcard, one ending in a dot or a
// blank, which Windows drops, and the device names (CON, NUL, COM1 and so
// on, with or without an extension). Each directory on the way stays open,
// without leave to delete or rename it, until the last is opened, so that
// none is swapped for a link meanwhile; the last name is opened without
// following a reparse point and checked on the handle. Each name opened
// must also be where the names put it, by the path Windows gives for its
// handle: a link the host follows without showing it as a reparse point
// (Wine's view of a POSIX symbolic link) is refused as well. Writing is the
// operator's side, with host paths and links followed as usual.
#include <windows.h>

#include <cerrno>
#include <vector>

#include "dos/chars.h"
#include "dos/folder-drive.h"
#include "dos/handle-win32.h"

namespace dos {

namespace {

using win32::Handle;
using win32::last_error;

// --- names Windows reads as something else ----------------------------------

bool is_device_name(std::string_view name) {
  // The device names hold under any extension and before trailing blanks.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  // Compared as Windows compares them, in UTF-16: the superscript digits
  // are other bytes in each DOS code page, or none.
  std::wstring upper = win32::wide_from_oem(base);
  for (wchar_t& c : upper) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"}) {
    if (upper == device) return true;
  }
  if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) {
    // COM0 to COM9 and LPT0 to LPT9, and COM¹ to LPT³.
    const wchar_t digit = upper[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
  }
  return false;
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(":*?\"<>|\\") != std::string_view::npos) return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  return !is_device_name(name);
}

// --- reading inside the folder ---------------------------------------------

// Opens `host` (a full host path) without following a reparse point, for
// attributes and with `access`; directories too. Every share mode but
// delete, so that what is open is not renamed or removed meanwhile.
Handle open_no_follow(const std::string& host, DWORD access) {
  return Handle(CreateFileA(host.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

struct Opened {
  Handle last;                     // the last name, opened with the access asked for
  DWORD attributes = 0;            // of the last name
  std::string host;                // its host path
  std::vector<Handle> on_the_way;  // the directories above it, held open
};

// Opens `path` below `root` (ending in a backslash) name by name: ENOENT
// for a name refused. `access` is what the last name is opened for.
int open_name_by_name(const std::string& root, const std::string& root_final, std::string_view path,
                      DWORD access, Opened& opened) {
  std::string host = root;
  std::string expected = root_final;
  std::vector<std::string_view> names;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    names.push_back(path.substr(0, slash));
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  for (std::size_t i = 0; i <= names.size(); ++i) {
    const bool last = i == names.size();
    if (i > 0) {
      if (!is_plain_name(names[i - 1])) return ENOENT;
      host.append(names[i - 1]);
    }
    Handle step = open_no_follow(host, last ? access : FILE_READ_ATTRIBUTES);
    if (!step.valid()) {
      DWORD error = GetLastError();
      // A name below something that is not a directory.
      if (error == ERROR_DIRECTORY) return ENOTDIR;
      // ERROR_NO_SUCH_DEVICE, which mingw-w64 does not name: what opening a
      // POSIX socket gives under Wine.
      constexpr DWORD no_such_device = 433;
      if (error == no_such_device) return not_a_file;
      return win32::errno_for(error);
    }
    // A pipe or a device has no file information to give.
    if (GetFileType(step.get()) != FILE_TYPE_DISK) return not_a_file;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(step.get(), &info)) return last_error();
    // The root itself may be a link the operator chose; below it none is.
    if (i > 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ENOENT;
    if (i > 0) {
      // Windows's case rule, not DOS's: its own name may differ in case.
      expected.append("\\").append(names[i - 1]);
      if (!equal_folded(win32::final_path(step.get()), expected)) return ENOENT;
    }
    if (last) {
      opened.last = std::move(step);
      opened.attributes = info.dwFileAttributes;
      opened.host = std::move(host);
      return 0;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
    opened.on_the_way.push_back(std::move(step));
    if (i > 0 || host.back() != '\\') host += '\\';
  }
  return ENOENT;
}

// The names in directory `host` (a host path ending in a backslash).
int list_directory(const std::string& host, const std::function<void(std::string_view)>& each) {
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((host + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : win32::errno_for(error);
  }
  int result = 0;
  for (;;) {
    std::string_view name = found.cFileName;
    if (name != "." && name != "..") each(name);
    if (!FindNextFileA(search, &found)) {
      DWORD error = GetLastError();
      if (error != ERROR_NO_MORE_FILES) result = win32::errno_for(error);
      break;
    }
  }
  FindClose(search);
  return result;
}

// --- the operator's side ----------------------------------------------------

// Opens a regular file by its host path, links followed as Windows follows
// them.
Result<std::unique_ptr<Input>> open_on_host(const std::string& host) {
  Handle file(CreateFileA(host.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return {.error = last_error()};
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return {.error = not_a_file};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return {.error = last_error()};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {.error = EISDIR};
  return {std::make_unique<win32::HandleInput>(std::move(file))};
}

// --- the drive ---------------------------------------------------------------

class WindowsFolderDrive : public FolderDrive {
 public:
  WindowsFolderDrive(std::string host_root, std::string root_final)
      : host_root_(std::move(host_root)), root_final_(std::move(root_final)) {}

  Result<bool> exists(std::string_view path, Reach reach) override {
    int error = 0;
    if (reach == Reach::host) {
      if (GetFileAttributesA(host_path(path).c_str()) != INVALID_FILE_ATTRIBUTES) return {true};
      error = last_error();
    } else {
      Opened opened;
      error = open_name_by_name(host_root_, root_final_, path, FILE_READ_ATTRIBUTES, opened);
      if (error == 0) return {true};
    }
    if (error == ENOENT || error == ENOTDIR) return {false};
    return {false, error};
  }

  int list(std::string_view path, Reach reach,
           const std::function<void(std::string_view)>& each) override {
    if (reach == Reach::host) {
      std::string dir = host_path(path);
      if (dir.back() != '\\') dir += '\\';
      return list_directory(dir, each);
    }
    Opened opened;
    if (int error =
            open_name_by_name(host_root_, root_final_, path, FILE_READ_ATTRIBUTES, opened)) {
      return error;
    }
    if ((opened.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
    // The directory and all above it stay open while it is listed.
    std::string dir = opened.host;
    if (dir.back() != '\\') dir += '\\';
    return list_directory(dir, each);
  }

  Result<std::unique_ptr<Input>> open(std::string_view path, Reach reach) override {
    if (reach == Reach::host) return open_on_host(host_path(path));
    Opened opened;
    if (int error = open_name_by_name(host_root_, root_final_, path, GENERIC_READ, opened)) {
      return {.error = error};
    }
    if ((opened.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {.error = EISDIR};
    return {std::make_unique<win32::HandleInput>(std::move(opened.last))};
  }

 private:
  std::string host_path(std::string_view path) const override {
    std::string host = host_root_ + std::string(path);
    for (char& c : host) {
      if (c == '/') c = '\\';
    }
    return host;
  }

  std::string host_root_;   // with its final backslash
  std::string root_final_;  // the root as Windows names it, without one
};

}  // namespace

Result<std::unique_ptr<Drive>> open_folder_drive(const std::string& host_path,
                                                 Confinement /*confinement*/) {
  // Windows has no lookup kept beneath a folder: every drive opens names one by one.
  std::string host_root = host_path;
  for (char& c : host_root) {
    if (c == '/') c = '\\';
  }
  DWORD attributes = GetFileAttributesA(host_root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {.error = last_error()};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {.error = ENOTDIR};
  if (host_root.back() != '\\') host_root += '\\';
  Handle root = open_no_follow(host_root, FILE_READ_ATTRIBUTES);
  std::string root_final = root.valid() ? win32::final_path(root.get()) : std::string();
  if (root_final.empty()) return {.error = last_error()};
  if (root_final.back() == '\\') root_final.pop_back();
  return {std::make_unique<WindowsFolderDrive>(std::move(host_root), std::move(root_final))};
}

std::optional<std::string> host_drive_root(char letter) {
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  if ((GetLogicalDrives() & (DWORD{1} << (letter - 'A'))) == 0) return std::nullopt;
  return std::string(1, letter) + ":\\";
}

}  // namespace dos
