// The operator's files on Windows. Windows has no unnamed files: every new
// file has a name beside its target until it is moved over it.
#include <windows.h>

#include <cerrno>
#include <optional>
#include <string>

#include "dos/host/host.h"
#include "dos/host/win32/handle-win32.h"
#include "dos/replace/replace.h"
#include "dos/text/text.h"

namespace dos::host {

namespace {

using win32::Handle;

using win32::wide_from_oem;

// `path` made full by Windows's own rules, in UTF-16; "" where it cannot be.
std::wstring full_path_of(const std::string& path) {
  const std::wstring wide = wide_from_oem(path);
  std::wstring full(MAX_PATH, L'\0');
  // A longer path is asked for again with the room Windows says it needs.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD size =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) return {};
    if (size < full.size()) {
      full.resize(size);
      return full;
    }
    full.resize(size);
  }
  return {};
}

// The file a link at `path` leads to; `path` itself where it is no link,
// and where the path Windows gives for it has characters that the code
// page lacks (Windows then follows the link itself, and the link is
// replaced by the new file). Asked of every file that exists, not only of
// a reparse point: Wine shows a POSIX symbolic link as the file it leads
// to.
std::string follow_links(const std::string& path) {
  const Handle opened = win32::open_to_look_at(path);
  if (!opened.valid()) return path;
  const std::wstring found = win32::final_path(opened.get());
  const std::wstring full = full_path_of(path);
  if (found.empty() || full.empty()) return path;
  // The same file by the name asked for: kept in the form it was asked in.
  std::wstring plain = found;
  if (plain.starts_with(L"\\\\?\\UNC\\")) {
    plain = L"\\\\" + plain.substr(8);
  } else if (plain.starts_with(L"\\\\?\\")) {
    plain.erase(0, 4);
  }
  if (CompareStringOrdinal(plain.data(), static_cast<int>(plain.size()), full.data(),
                           static_cast<int>(full.size()), TRUE) == CSTR_EQUAL) {
    return path;
  }
  std::optional<std::string> spelled = win32::oem_exactly(found);
  return spelled ? *spelled : path;
}

class HandleFile : public WrittenFile {
 public:
  explicit HandleFile(Handle handle) : handle_(std::move(handle)) {}
  int write(const char* data, std::size_t size) override {
    return win32::write_all(handle_.get(), data, size);
  }
  // Opened to be shared with no one but for deletion: while its writer
  // lives, no other run can open it, which is the lock; a run removes it
  // only where its process is gone (remove_abandoned).
  int lock() override { return 0; }
  int close() override { return handle_.reset(); }
  int link_as(const std::string&) override { return ENOTSUP; }
  int put_over(const std::string&, const std::function<std::string()>&) override { return ENOTSUP; }

 private:
  Handle handle_;
};

}  // namespace

std::string_view path_separators() {
  return "\\/";
}

long process_id() {
  return static_cast<long>(GetCurrentProcessId());
}

std::string absolute_path(const std::string& path) {
  // A path the code page cannot spell (a current directory named in other
  // characters) stays as it was: it still names the same place to Windows.
  std::optional<std::string> full = win32::oem_exactly(full_path_of(path));
  return full && !full->empty() ? *full : path;
}

std::optional<bool> whether_within(const std::string& inner, const std::string& outer) {
  // By what each is, not by how it is spelled.
  const Handle outer_opened = win32::open_to_look_at(outer);
  const Handle inner_opened = win32::open_to_look_at(inner);
  if (!outer_opened.valid() || !inner_opened.valid()) return false;
  const std::optional<win32::Identity> outer_identity = win32::identity_of(outer_opened.get());
  return outer_identity && win32::lies_within(inner_opened.get(), *outer_identity);
}

Result<std::string> hold_directory(const std::string&) {
  return {.error = ENOTSUP};
}

Result<Target> look_at(const std::string& path) {
  Target target{follow_links(path)};
  DWORD attributes = GetFileAttributesW(wide_from_oem(target.path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {std::move(target)};
    return {.error = win32::errno_for(error)};
  }
  target.exists = true;
  target.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A read-only file is not replaced, as a POSIX host refuses it.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) target.refused = EACCES;
  return {std::move(target)};
}

int write_refused(const std::string& path) {
  Result<Target> found = look_at(path);
  return found.ok() ? found.value.refused : found.error;
}

Result<std::unique_ptr<WrittenFile>> create_new(const std::string& path, const Target&) {
  // Shared for deletion alone, so that an interrupted run can remove it
  // while it is open; no other run can open it while its writer lives.
  Handle file(CreateFileW(wide_from_oem(path).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return {.error = win32::last_error()};
  return {std::make_unique<HandleFile>(std::move(file))};
}

Result<std::unique_ptr<WrittenFile>> create_unnamed(const std::string&, const Target&) {
  return {.error = ENOTSUP};
}

int rename_over(const std::string& from, const std::string& to) {
  if (MoveFileExW(wide_from_oem(from).c_str(), wide_from_oem(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return win32::last_error();
}

int remove_file(const std::string& path) {
  return DeleteFileW(wide_from_oem(path).c_str()) ? 0 : win32::last_error();
}

void list_names(const std::string& directory, const std::function<void(std::string_view)>& each) {
  WIN32_FIND_DATAA found{};
  std::string pattern = directory;
  if (!pattern.empty() && pattern.find_last_of("\\/") != pattern.size() - 1) pattern += '\\';
  HANDLE search = FindFirstFileA((pattern + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string_view name = found.cFileName;
    if (name != "." && name != "..") each(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

int remove_abandoned(const std::string& path, long process) {
  HANDLE running = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process));
  if (running != nullptr) {
    const bool alive = WaitForSingleObject(running, 0) == WAIT_TIMEOUT;
    CloseHandle(running);
    if (alive) return EBUSY;
  } else if (GetLastError() == ERROR_ACCESS_DENIED) {
    return EBUSY;
  }
  // A file its writer still has open is shared with no one: the removal
  // fails with a sharing violation.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win32::last_error();
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return EBUSY;
  return DeleteFileA(path.c_str()) ? 0 : win32::last_error();
}

}  // namespace dos::host
