#include "dos/io/handle-win32.h"

#include <cerrno>
#include <climits>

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

std::string final_path(HANDLE handle) {
  std::string path(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD size = GetFinalPathNameByHandleA(handle, path.data(), static_cast<DWORD>(path.size()),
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
