#include "dos/host/win32/handle-win32.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace dos::win32 {

std::wstring wide_from_oem(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  // No code page gives more UTF-16 units than it has bytes.
  const int made = MultiByteToWideChar(CP_OEMCP, 0, text.data(), size, wide.data(), size);
  wide.resize(static_cast<std::size_t>(made > 0 ? made : 0));
  return wide;
}

std::optional<std::string> oem_exactly(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  // A character the code page lacks becomes its default character and
  // sets the flag; a lone surrogate does too.
  BOOL lacking = FALSE;
  const int needed = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr,
                                         0, nullptr, &lacking);
  if (needed <= 0 || lacking) return std::nullopt;
  std::string oem(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), size, oem.data(), needed,
                      nullptr, &lacking);
  if (lacking) return std::nullopt;
  return oem;
}

std::wstring final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD size = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0) return {};
    if (size < path.size()) {
      path.resize(size);
      return path;
    }
    path.resize(size + 1);
  }
  return {};
}

Handle open_to_look_at(const std::wstring& path) {
  return Handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

Handle open_to_look_at(std::string_view path) {
  return open_to_look_at(wide_from_oem(path));
}

namespace {

// How much of a final path is its volume's root, its last backslash
// included: \\?\X:\, \\?\UNC\server\share\ or \\?\Volume{...}\.
std::size_t root_length(std::wstring_view path) {
  std::size_t start = 4;  // after \\?\ ; the names after it are the root's
  std::size_t names = 1;
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    start = 8;
    names = 2;
  }
  std::size_t at = start;
  for (std::size_t i = 0; i < names; ++i) {
    const std::size_t slash = path.find(L'\\', at);
    if (slash == std::wstring_view::npos) return path.size();
    at = slash + 1;
  }
  return at;
}

}  // namespace

bool ends_in_device_name(std::string_view path) {
  const std::size_t last = path.find_last_of("\\/:");
  return is_device_name(wide_from_oem(path.substr(last == std::string_view::npos ? 0 : last + 1)));
}

std::optional<Identity> identity_of(HANDLE handle) {
  Identity identity;
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    identity.volume = id.VolumeSerialNumber;
    identity.id = id.FileId;
    return identity;
  }
  // A file system that gives no 128-bit ID still gives its 64-bit index.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  identity.volume = info.dwVolumeSerialNumber;
  const ULONGLONG index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  std::memcpy(identity.id.Identifier, &index, sizeof index);
  return identity;
}

bool same_file(const Identity& one, const Identity& other) {
  return one.volume == other.volume &&
         std::memcmp(one.id.Identifier, other.id.Identifier, sizeof one.id.Identifier) == 0;
}

bool lies_within(HANDLE inner, const Identity& outer) {
  const std::optional<Identity> itself = identity_of(inner);
  if (itself && same_file(*itself, outer)) return true;
  std::wstring path = final_path(inner);
  if (path.empty()) return false;
  const std::size_t root = root_length(path);
  // Up one folder at a time to the volume's root, each opened by the path
  // Windows gave: a folder that cannot be opened is passed over.
  while (path.size() > root) {
    const std::size_t slash = path.find_last_of(L'\\', path.size() - 2);
    if (slash == std::wstring::npos || slash + 1 < root) break;
    path.resize(slash + 1 == root ? root : slash);
    const Handle folder = open_to_look_at(path);
    if (!folder.valid()) continue;
    const std::optional<Identity> found = identity_of(folder.get());
    if (found && same_file(*found, outer)) return true;
  }
  return false;
}

bool is_device_name(std::wstring_view name) {
  // The device names hold under any extension and before trailing blanks.
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  std::wstring upper(base);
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

int errno_for(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_BAD_EXE_FORMAT:
      return ENOEXEC;
    default:
      return EIO;
  }
}

int last_error() {
  return errno_for(GetLastError());
}

Result<std::size_t> read_some(HANDLE handle, char* data, std::size_t size) {
  DWORD got = 0;
  const DWORD ask = size > INT_MAX ? static_cast<DWORD>(INT_MAX) : static_cast<DWORD>(size);
  if (ReadFile(handle, data, ask, &got, nullptr)) return {got};
  // The other end of a pipe closed: the end of the input.
  if (GetLastError() == ERROR_BROKEN_PIPE) return {0};
  return {.error = last_error()};
}

int write_all(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD put = 0;
    const DWORD ask = size > INT_MAX ? static_cast<DWORD>(INT_MAX) : static_cast<DWORD>(size);
    if (!WriteFile(handle, data, ask, &put, nullptr)) return last_error();
    if (put == 0) return ENOSPC;
    data += put;
    size -= put;
  }
  return 0;
}

Result<std::size_t> HandleInput::read(char* data, std::size_t size) {
  HANDLE handle = standard_ != 0 ? GetStdHandle(standard_) : handle_.get();
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {.error = EBADF};
  return read_some(handle, data, size);
}

int HandleInput::rewind() {
  if (standard_ != 0) return ESPIPE;
  LARGE_INTEGER start{};
  return SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN) ? 0 : last_error();
}

int StandardOutput::write(const char* data, std::size_t size) {
  HANDLE handle = GetStdHandle(standard_);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return EBADF;
  return write_all(handle, data, size);
}

}  // namespace dos::win32
