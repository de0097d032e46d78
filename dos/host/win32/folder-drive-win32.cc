// A host folder as a drive, on Windows.
//
// Reading stays inside the folder: the path is opened name by name from the
// root, each name by the handle of the directory above it (NtCreateFile
// with a root directory), never by a path looked up again, and any reparse
// point on the way (a symbolic link, a junction, a mount point) is taken as
// a name that is not there, as are names Windows would read as something
// else than a name in that directory: "." and "..", a name holding ':' (a
// stream) or a wildcard, one ending in a dot or a blank, which Windows
// drops, and the device names (CON, NUL, COM1 and so on, with or without an
// extension). The root stays open for as long as the drive, and each
// directory on the way for as long as what was opened below it, without
// leave to delete or rename it. Each name is opened without following a
// reparse point and checked by its handle: no reparse point, on the root's
// volume, and the entry its directory lists for that name (no reparse
// point; where the volume's IDs are stable, the same file ID): Wine follows
// a POSIX symbolic link to a directory on opening, but lists it as a
// reparse point. Each name opened must also be where the names put it, by
// the path Windows gives for its handle: a link the host follows without
// showing it (Wine's view of a POSIX symbolic link to a file) is refused
// as well, though only as of the moment that path is asked for. Writing is
// the operator's side, with host paths and links followed as usual.
#include <windows.h>
#include <winternl.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "dos/drives/drives.h"
#include "dos/drives/folder-drive.h"
#include "dos/host/host.h"
#include "dos/host/win32/handle-win32.h"
#include "dos/text/text.h"

namespace dos {

namespace {

using win32::Handle;
using win32::last_error;

// --- names Windows reads as something else ----------------------------------

bool is_device_name(std::string_view name) {
  // Compared as Windows compares them, in UTF-16: the superscript digits
  // are other bytes in each DOS code page, or none.
  return win32::is_device_name(win32::wide_from_oem(name));
}

// Whether the host would read `name` as another name inside a longer path
// than at a path's end: Windows drops a trailing blank or dot from the
// last name only.
bool changes_inside_a_path(std::string_view name) {
  return !name.empty() && (name.back() == ' ' || name.back() == '.');
}

// Whether `a` and `b` are one name in Windows's case rule.
bool equal_in_windows_case(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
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

// Not declared by mingw-w64's winternl.h; ntdll has it on every Windows.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apc_routine,
                                               PVOID apc_context, PIO_STATUS_BLOCK io,
                                               PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS information_class,
                                               BOOLEAN single_entry, PUNICODE_STRING file_name,
                                               BOOLEAN restart_scan);

constexpr NTSTATUS status_no_more_files = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS status_no_such_device = static_cast<NTSTATUS>(0xC000000E);

int errno_for_status(NTSTATUS status) {
  // What opening a POSIX socket gives under Wine.
  if (status == status_no_such_device) return not_a_file;
  // errno_for gives ENOTDIR for a name below something that is not a
  // directory (ERROR_DIRECTORY).
  return win32::errno_for(RtlNtStatusToDosError(status));
}

// The longest name in a directory, in UTF-16 units.
constexpr std::size_t max_name = 255;

UNICODE_STRING counted(std::wstring& text) {
  const auto bytes = static_cast<USHORT>(text.size() * sizeof(wchar_t));
  return {bytes, bytes, text.data()};
}

// What a directory on the way is opened for: to open names in it and to
// list it.
constexpr ACCESS_MASK directory_access =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Opens `name`, one name, in the directory that `parent` holds, by that
// handle: nothing above it is looked up by its path again, so a directory
// on the way swapped for a link meanwhile is never followed. A reparse
// point is opened itself, not followed. Every share mode but delete, so
// that what is open is not renamed or removed meanwhile. "" opens the
// parent itself again.
int open_relative(HANDLE parent, std::wstring name, ACCESS_MASK access, ULONG options,
                  Handle& opened) {
  // No file system holds a longer name, and a listing has room for no more.
  if (name.size() > max_name) return ENAMETOOLONG;
  UNICODE_STRING object = counted(name);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status =
      NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                   FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                   options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                       FILE_SYNCHRONOUS_IO_NONALERT,
                   nullptr, 0);
  if (!NT_SUCCESS(status)) return errno_for_status(status);
  opened = Handle(handle);
  return 0;
}

// The entry that directory `parent` lists for `name`: its attributes and,
// where the file system gives it in a listing, its file ID. Asked once of
// each handle, since Windows keeps the first name a handle is asked for.
struct Entry {
  ULONG attributes = 0;
  std::optional<LONGLONG> id;
};
int listed_entry(HANDLE parent, std::wstring name, Entry& entry) {
  UNICODE_STRING mask = counted(name);
  // Room for one entry with the longest name.
  alignas(LONGLONG)
      std::array<unsigned char, sizeof(FILE_ID_BOTH_DIR_INFORMATION) + max_name * sizeof(wchar_t)>
          buffer{};
  const auto query = [&](FILE_INFORMATION_CLASS information) {
    IO_STATUS_BLOCK io{};
    return NtQueryDirectoryFile(parent, nullptr, nullptr, nullptr, &io, buffer.data(),
                                static_cast<ULONG>(buffer.size()), information, TRUE, &mask, TRUE);
  };
  NTSTATUS status = query(FileIdBothDirectoryInformation);
  if (NT_SUCCESS(status)) {
    FILE_ID_BOTH_DIR_INFORMATION found{};
    std::memcpy(&found, buffer.data(), sizeof found);
    entry.attributes = found.FileAttributes;
    entry.id = found.FileId.QuadPart;
    return 0;
  }
  // A file system that lists no IDs still lists attributes.
  constexpr NTSTATUS invalid_info_class = static_cast<NTSTATUS>(0xC0000003);
  constexpr NTSTATUS invalid_parameter = static_cast<NTSTATUS>(0xC000000D);
  constexpr NTSTATUS not_supported = static_cast<NTSTATUS>(0xC00000BB);
  if (status != invalid_info_class && status != invalid_parameter && status != not_supported) {
    return errno_for_status(status);
  }
  status = query(FileDirectoryInformation);
  if (!NT_SUCCESS(status)) return errno_for_status(status);
  FILE_DIRECTORY_INFORMATION found{};
  std::memcpy(&found, buffer.data(), offsetof(FILE_DIRECTORY_INFORMATION, FileName));
  entry.attributes = found.FileAttributes;
  return 0;
}

// What the root's volume is: its serial number, which every name below
// must share, and whether its file IDs are the same in a listing and by
// handle (a volume that opens files by ID, or NTFS; not FAT, say, nor a
// CD-ROM's file system, whose IDs are not promised to agree).
struct Volume {
  DWORD serial = 0;
  bool ids_are_stable = false;
};

struct Opened {
  Handle last;                     // the last name, opened with the access asked for
  DWORD attributes = 0;            // of the last name
  std::vector<Handle> on_the_way;  // the directories above it, held open
};

// Opens `path` below the folder that `root` holds, name by name, each by
// the handle of the directory above it: ENOENT for a name refused.
// `access` is what the last name is opened for. Each name opened is
// checked by its handle: no reparse point, on the root's volume, and the
// very entry its directory lists for that name (the same file ID, no
// reparse point), where a host that follows a link on opening (Wine, for
// a POSIX symbolic link to a directory) gives the ID of what it led to.
// `root_final` is the root's path as Windows names it: the path Windows
// gives for each name must lie where the names put it, too.
int open_name_by_name(HANDLE root, const Volume& volume, const std::wstring& root_final,
                      const DriveNames& path, ACCESS_MASK access, Opened& opened) {
  const std::vector<std::string_view> names(path.begin(), path.end());
  // A handle of its own for the root, which this walk lists once.
  Handle directory;
  if (int error =
          open_relative(root, L"", names.empty() ? access | directory_access : directory_access,
                        FILE_DIRECTORY_FILE, directory)) {
    return error;
  }
  std::wstring expected = root_final;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    if (!is_plain_name(names[i])) return ENOENT;
    const std::wstring name = win32::wide_from_oem(names[i]);
    Handle step;
    if (int error = open_relative(directory.get(), name, last ? access : directory_access,
                                  last ? 0 : FILE_DIRECTORY_FILE, step)) {
      return error;
    }
    // A pipe or a device has no file information to give.
    if (GetFileType(step.get()) != FILE_TYPE_DISK) return not_a_file;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(step.get(), &info)) return last_error();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ENOENT;
    if (info.dwVolumeSerialNumber != volume.serial) return ENOENT;
    Entry entry;
    if (int error = listed_entry(directory.get(), name, entry)) {
      return error == EIO ? error : ENOENT;
    }
    const LONGLONG id = (static_cast<LONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ENOENT;
    if (volume.ids_are_stable && entry.id && *entry.id != id) return ENOENT;
    // Windows's case rule, not DOS's: its own name may differ in case.
    expected.append(L"\\").append(name);
    if (!equal_in_windows_case(win32::final_path(step.get()), expected)) return ENOENT;
    if (last) {
      opened.last = std::move(step);
      opened.attributes = info.dwFileAttributes;
      opened.on_the_way.push_back(std::move(directory));
      return 0;
    }
    opened.on_the_way.push_back(std::move(directory));
    directory = std::move(step);
  }
  // The root itself.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(directory.get(), &info)) return last_error();
  opened.last = std::move(directory);
  opened.attributes = info.dwFileAttributes;
  return 0;
}

// The names in the directory that `directory` holds, listed by its handle.
// A name the DOS code page cannot hold is left out: no DOS path names it.
int list_directory(HANDLE directory, const std::function<void(std::string_view)>& each) {
  alignas(LONGLONG) std::array<unsigned char, 16384> buffer{};
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtQueryDirectoryFile(directory, nullptr, nullptr, nullptr, &io,
                                                 buffer.data(), static_cast<ULONG>(buffer.size()),
                                                 FileNamesInformation, FALSE, nullptr, restart);
    if (status == status_no_more_files) return 0;
    if (!NT_SUCCESS(status)) return errno_for_status(status);
    for (std::size_t at = 0;;) {
      FILE_NAMES_INFORMATION entry{};
      std::memcpy(&entry, buffer.data() + at, offsetof(FILE_NAMES_INFORMATION, FileName));
      const std::size_t length = entry.FileNameLength / sizeof(wchar_t);
      std::wstring wide(length, L'\0');
      std::memcpy(wide.data(), buffer.data() + at + offsetof(FILE_NAMES_INFORMATION, FileName),
                  length * sizeof(wchar_t));
      if (wide != L"." && wide != L"..") {
        if (std::optional<std::string> name = win32::oem_exactly(wide)) each(*name);
      }
      if (entry.NextEntryOffset == 0) break;
      at += entry.NextEntryOffset;
    }
  }
}

// A file read through the folder, with the directories on its way held
// open for as long as it is, so that none of them is renamed or replaced
// meanwhile.
class HeldFile : public win32::HandleInput {
 public:
  explicit HeldFile(Opened opened)
      : HandleInput(std::move(opened.last)), on_the_way_(std::move(opened.on_the_way)) {}

 private:
  std::vector<Handle> on_the_way_;
};

// --- the operator's side ----------------------------------------------------

// The names in directory `host` (a host path ending in a backslash),
// listed in UTF-16: a name the DOS code page cannot hold is left out, as
// on the disc's side, never taken for a look-alike.
int list_host_directory(const std::string& host,
                        const std::function<void(std::string_view)>& each) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(win32::wide_from_oem(host + "*").c_str(), FindExInfoBasic,
                                   &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : win32::errno_for(error);
  }
  int result = 0;
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      if (std::optional<std::string> spelled = win32::oem_exactly(name)) each(*spelled);
    }
    if (!FindNextFileW(search, &found)) {
      DWORD error = GetLastError();
      if (error != ERROR_NO_MORE_FILES) result = win32::errno_for(error);
      break;
    }
  }
  FindClose(search);
  return result;
}

// Opens a regular file by its host path, links followed as Windows follows
// them.
Result<std::unique_ptr<Input>> open_on_host(const std::string& host) {
  Handle file(CreateFileW(win32::wide_from_oem(host).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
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
  WindowsFolderDrive(std::string host_root, Handle root, Volume volume, std::wstring root_final)
      : host_root_(std::move(host_root)),
        root_(std::move(root)),
        volume_(volume),
        root_final_(std::move(root_final)) {}

  Result<bool> exists(const DriveNames& path, Reach reach) override {
    int error = 0;
    if (reach == Reach::host) {
      if (GetFileAttributesW(win32::wide_from_oem(host_path(path)).c_str()) !=
          INVALID_FILE_ATTRIBUTES) {
        return {true};
      }
      error = last_error();
    } else {
      Opened opened;
      error =
          open_name_by_name(root_.get(), volume_, root_final_, path, FILE_READ_ATTRIBUTES, opened);
      if (error == 0) return {true};
    }
    if (error == ENOENT || error == ENOTDIR) return {false};
    return {false, error};
  }

  int list(const DriveNames& path, Reach reach,
           const std::function<void(std::string_view)>& each) override {
    if (reach == Reach::host) {
      std::string dir = host_path(path);
      if (dir.back() != '\\') dir += '\\';
      return list_host_directory(dir, each);
    }
    Opened opened;
    if (int error =
            open_name_by_name(root_.get(), volume_, root_final_, path, directory_access, opened)) {
      return error;
    }
    if ((opened.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
    // The directory and all above it stay open while it is listed.
    return list_directory(opened.last.get(), each);
  }

  // The folder the copies are made in is the one checked: a name on the
  // way that Windows reads as another once a file's name follows it is
  // refused, not checked as the other.
  int check_folder_for_writing(const DriveNames& path) override {
    for (std::string_view name : path) {
      if (changes_inside_a_path(name)) return name_changed_inside_path;
    }
    return FolderDrive::check_folder_for_writing(path);
  }

  Result<std::unique_ptr<Input>> open(const DriveNames& path, Reach reach) override {
    if (reach == Reach::host) return open_on_host(host_path(path));
    Opened opened;
    if (int error =
            open_name_by_name(root_.get(), volume_, root_final_, path, FILE_GENERIC_READ, opened)) {
      return {.error = error};
    }
    if ((opened.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {.error = EISDIR};
    return {std::make_unique<HeldFile>(std::move(opened))};
  }

 private:
  std::string host_path(const DriveNames& path) const override {
    std::string host = host_root_;
    for (auto name = path.begin(); name != path.end(); ++name) {
      host += *name;
      if (!name.last()) host += '\\';
    }
    return host;
  }

  std::string host_root_;    // with its final backslash
  Handle root_;              // the root, held open for as long as the drive is
  Volume volume_;            // its volume
  std::wstring root_final_;  // the root as Windows names it, without one
};

}  // namespace

namespace host {

Result<std::unique_ptr<Drive>> open_folder_drive(const std::string& host_path,
                                                 Confinement /*confinement*/) {
  // Windows has no lookup kept beneath a folder: every drive opens names one by one.
  std::string host_root = host_path;
  for (char& c : host_root) {
    if (c == '/') c = '\\';
  }
  // A device name is a device wherever it stands, and nothing is asked of it.
  if (win32::ends_in_device_name(host_root)) return {.error = names_a_device};
  const std::wstring wide_root = win32::wide_from_oem(host_root);
  DWORD attributes = GetFileAttributesW(wide_root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {.error = last_error()};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {.error = ENOTDIR};
  if (host_root.back() != '\\') host_root += '\\';
  // The root may be a link the operator chose: it is followed, once.
  Handle root(CreateFileW(win32::wide_from_oem(host_root).c_str(), directory_access,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!root.valid()) return {.error = last_error()};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(root.get(), &info)) return {.error = last_error()};
  Volume volume{info.dwVolumeSerialNumber};
  DWORD flags = 0;
  std::array<wchar_t, MAX_PATH + 1> file_system{};
  if (GetVolumeInformationByHandleW(root.get(), nullptr, 0, nullptr, nullptr, &flags,
                                    file_system.data(), static_cast<DWORD>(file_system.size()))) {
    // NTFS, and what Wine names so: a host folder, whose IDs are its inodes.
    volume.ids_are_stable = (flags & FILE_SUPPORTS_OPEN_BY_FILE_ID) != 0 ||
                            std::wstring_view(file_system.data()) == L"NTFS";
  }
  std::wstring root_final = win32::final_path(root.get());
  if (root_final.empty()) return {.error = last_error()};
  if (root_final.back() == '\\') root_final.pop_back();
  return {std::make_unique<WindowsFolderDrive>(std::move(host_root), std::move(root), volume,
                                               std::move(root_final))};
}

std::optional<std::string> drive_root(char letter) {
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  if ((GetLogicalDrives() & (DWORD{1} << (letter - 'A'))) == 0) return std::nullopt;
  return std::string(1, letter) + ":\\";
}

}  // namespace host

}  // namespace dos
