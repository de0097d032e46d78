// Files by handle on Windows, shared by the standard streams, the folder
// drive and disc images.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dos/io/file.h"
#include "dos/io/result.h"

namespace dos::win32 {

// Text between the kit's bytes, which are in the DOS (OEM) code page as
// every name on a disc is, and Windows's UTF-16. UTF-16 text becomes
// bytes only where the code page holds every character of it: nothing
// where it does not, never a look-alike ("best fit": a full-width letter
// for the plain one, a quote, a backslash).
std::wstring wide_from_oem(std::string_view text);
std::optional<std::string> oem_exactly(std::wstring_view text);

// The errno value for a Windows error code, as the kit reports failures.
int errno_for(DWORD error);
// The errno value for GetLastError().
int last_error();

// Like ReadFile and WriteFile, with the end of a pipe as the end of input
// and a pipe without a reader as a failed write (EPIPE).
Result<std::size_t> read_some(HANDLE handle, char* data, std::size_t size);
int write_all(HANDLE handle, const char* data, std::size_t size);

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // The errno value of a close that fails.
  int reset() {
    int error = 0;
    if (valid() && CloseHandle(handle_) == 0) error = last_error();
    handle_ = INVALID_HANDLE_VALUE;
    return error;
  }

 private:
  HANDLE handle_;
};

// The path Windows gives for what `handle` opened (\\?\X:\..., links,
// substituted drives and short names followed), in UTF-16, as Windows
// holds it: never through the code page, which may lack its characters.
// "" where it gives none.
std::wstring final_path(HANDLE handle);

// Opens `path` (a host path in the kit's text, or in UTF-16) only to look
// at what it is, links followed, without reading or writing it.
Handle open_to_look_at(std::string_view path);
Handle open_to_look_at(const std::wstring& path);

// What a file or folder is, whatever name it is reached by: its volume's
// serial number and its ID on that volume.
struct Identity {
  ULONGLONG volume = 0;
  FILE_ID_128 id{};
};
std::optional<Identity> identity_of(HANDLE handle);
bool same_file(const Identity& one, const Identity& other);

// Whether what `inner` opened is the folder `outer`, or lies below it:
// each folder on the way up from it, by the path Windows gives for it, is
// compared with `outer` by identity, so that no spelling (\\?\, \\.\,
// slashes, short names, a second drive letter, subst, a volume mounted on
// a folder) makes it another place.
bool lies_within(HANDLE inner, const Identity& outer);

// Whether a name is one that Windows reads as a device wherever it stands
// (CON, NUL, COM1, LPT¹ and the like, with or without an extension and
// before trailing blanks), compared in UTF-16 as Windows compares it.
bool is_device_name(std::wstring_view name);
// Whether the last name of a host path (in the kit's text) is one.
bool ends_in_device_name(std::string_view path);

class HandleInput : public Input {
 public:
  explicit HandleInput(Handle handle) : handle_(std::move(handle)) {}
  // A standard handle, looked up on each read and never closed.
  explicit HandleInput(DWORD standard) : standard_(standard) {}
  Result<std::size_t> read(char* data, std::size_t size) override;
  int rewind() override;

 private:
  Handle handle_;
  DWORD standard_ = 0;
};

// A standard handle as an output, looked up on each write.
class StandardOutput : public Output {
 public:
  explicit StandardOutput(DWORD standard) : standard_(standard) {}
  int write(const char* data, std::size_t size) override;

 private:
  DWORD standard_;
};

}  // namespace dos::win32
