// Disc images as drives on Windows: the image file read at an offset
// through its handle, and the choice between a folder and an image by what
// the host path names.
#include <windows.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "dos/handle-win32.h"
#include "dos/iso9660.h"

namespace dos {

namespace {

// An image file, read where it is asked.
class HandleSource : public ImageSource {
 public:
  HandleSource(win32::Handle handle, std::uint64_t size)
      : handle_(std::move(handle)), size_(size) {}

  bool read_at(std::uint64_t offset, std::span<unsigned char> into) override {
    while (!into.empty()) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD ask =
          into.size() > INT_MAX ? static_cast<DWORD>(INT_MAX) : static_cast<DWORD>(into.size());
      DWORD got = 0;
      if (!ReadFile(handle_.get(), into.data(), ask, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return win32::fail_from_last_error();
      }
      // The end of the image before the bytes asked for: an image cut
      // since it was opened.
      if (got == 0) break;
      into = into.subspan(got);
      offset += got;
    }
    if (!into.empty()) errno = EIO;
    return into.empty();
  }

  std::uint64_t size() const override { return size_; }

 private:
  win32::Handle handle_;
  std::uint64_t size_;
};

// The size of the regular file a handle is open on, told by the handle
// itself: a pipe, a console, a device or a directory is none, whatever its
// name said.
std::optional<std::uint64_t> regular_file_size(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(file, &size)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Opens a regular file for reading as an image source; null with errno,
// not_a_file for anything else. Opening waits for nothing (a pipe's name
// is opened or refused at once, and a pipe's server may not act for the
// kit), and no byte is read before the handle's type is known.
std::unique_ptr<ImageSource> open_source(const std::string& host_path) {
  win32::Handle file(CreateFileA(
      host_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!file.valid()) {
    win32::fail_from_last_error();
    return nullptr;
  }
  std::optional<std::uint64_t> size = regular_file_size(file.get());
  if (!size) {
    errno = not_a_file;
    return nullptr;
  }
  return std::make_unique<HandleSource>(std::move(file), *size);
}

}  // namespace

std::unique_ptr<Drive> open_host_drive(const std::string& host_path, std::string& why) {
  DWORD attributes = GetFileAttributesA(host_path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return open_image_file(host_path, "\\/", open_source, why);
  }
  std::unique_ptr<Drive> drive = open_folder_drive(host_path);
  if (drive == nullptr) why = "can't be used: " + error_text(errno);
  return drive;
}

}  // namespace dos
