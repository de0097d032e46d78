// Disc images on Windows: the image file read at an offset through its
// handle.
#include <windows.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "dos/disc/image-source.h"
#include "dos/host/host.h"
#include "dos/host/win32/handle-win32.h"
#include "dos/io/io.h"

namespace dos {

namespace {

// An image file, read where it is asked.
class HandleSource : public ImageSource {
 public:
  HandleSource(win32::Handle handle, std::uint64_t size, const BY_HANDLE_FILE_INFORMATION& opened)
      : handle_(std::move(handle)), size_(size), opened_(opened), opened_change_(change_time()) {}

  std::uint64_t size() const override { return size_; }

  bool same_disc() override { return !changed_; }
  // A file written in place since it was opened shows another size, write
  // time or change time (which a write that puts the write time back
  // still moves).
  bool same_image() override {
    BY_HANDLE_FILE_INFORMATION now{};
    if (!changed_ &&
        (!GetFileInformationByHandle(handle_.get(), &now) ||
         now.nFileSizeHigh != opened_.nFileSizeHigh || now.nFileSizeLow != opened_.nFileSizeLow ||
         now.ftLastWriteTime.dwLowDateTime != opened_.ftLastWriteTime.dwLowDateTime ||
         now.ftLastWriteTime.dwHighDateTime != opened_.ftLastWriteTime.dwHighDateTime ||
         change_time() != opened_change_)) {
      changed_ = true;
    }
    return !changed_;
  }

 protected:
  Result<std::size_t> read_some_at(std::uint64_t offset, std::span<unsigned char> into) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD ask =
        into.size() > INT_MAX ? static_cast<DWORD>(INT_MAX) : static_cast<DWORD>(into.size());
    DWORD got = 0;
    if (ReadFile(handle_.get(), into.data(), ask, &got, &at)) return {got};
    if (GetLastError() == ERROR_HANDLE_EOF) return {0};
    return {0, win32::last_error()};
  }

 private:
  // The file's change time; 0 where the file system does not tell it.
  LONGLONG change_time() const {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &basic, sizeof basic)) return 0;
    return basic.ChangeTime.QuadPart;
  }

  win32::Handle handle_;
  std::uint64_t size_;
  BY_HANDLE_FILE_INFORMATION opened_;
  LONGLONG opened_change_;
  bool changed_ = false;
};

// The size of the regular file a handle is open on, told by the handle
// itself, with the rest it tells in `info`: a pipe, a console, a device or
// a directory is none, whatever its name said.
std::optional<std::uint64_t> regular_file_size(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(file, &size)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace

namespace host {

// Only the name's attributes are looked at here: what the name is comes
// from the handle open_image_source opens. A device name is not asked
// about at all (the folder drive refuses it with its own line).
bool opens_as_image(const std::string& host_path) {
  if (win32::ends_in_device_name(host_path)) return false;
  DWORD attributes = GetFileAttributesW(win32::wide_from_oem(host_path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opening waits for nothing (a pipe's name is opened or refused at once,
// and a pipe's server may not act for the kit), and no byte is read before
// the handle's type is known.
Result<std::unique_ptr<ImageSource>> open_image_source(const std::string& host_path) {
  win32::Handle file(CreateFileW(
      win32::wide_from_oem(host_path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!file.valid()) return {.error = win32::last_error()};
  BY_HANDLE_FILE_INFORMATION info{};
  std::optional<std::uint64_t> size = regular_file_size(file.get(), info);
  if (!size) return {.error = not_a_file};
  return {std::make_unique<HandleSource>(std::move(file), *size, info)};
}

}  // namespace host

}  // namespace dos
