#include "dos/path.h"

#include <array>
#include <cerrno>

#include "dos/chars.h"
#include "dos/directory-cache.h"
#include "dos/process.h"
#include "dos/shown-name.h"

namespace dos {

DosPath parse_dos_path(std::string_view path) {
  path = until_nul(path);
  DosPath parsed;
  // Room for the names of most paths at once.
  parsed.names.reserve(8);
  if (path.size() >= 2 && path[1] == ':') {
    char letter = fold_case(path[0]);
    // A drive letter outside A to Z names no drive.
    parsed.drive = letter >= 'A' && letter <= 'Z' ? letter : '?';
    path.remove_prefix(2);
  }
  while (!path.empty()) {
    std::size_t end = path.find_first_of("\\/");
    std::string_view name = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!parsed.names.empty()) parsed.names.pop_back();
      continue;
    }
    parsed.names.push_back(name);
  }
  return parsed;
}

namespace {

// --- drives ----------------------------------------------------------------

struct DriveSlot {
  std::unique_ptr<Drive> drive;
  std::string host;      // what DOSDRIVE_X named when the drive was opened
  int failure = 0;       // why that could not be used
  bool mounted = false;  // put in place by mount_drive
};

// [0] is the current directory, [1] to [26] the drives A: to Z:.
std::array<DriveSlot, 27>& drive_slots() {
  static std::array<DriveSlot, 27> slots;
  return slots;
}

DirectoryCache& directories() {
  static DirectoryCache cache;
  return cache;
}

// The drive that `letter` names (0 for the current directory); null with
// an errno value in `error` where there is none. A drive that is mapped
// but cannot be used is reported once, naming what its variable gives.
Drive* drive_for(char letter, int& error) {
  error = ENOENT;
  if (letter == '?') return nullptr;
  DriveSlot& slot = drive_slots()[letter == 0 ? 0 : letter - 'A' + 1];
  if (slot.mounted) {
    error = 0;
    return slot.drive.get();
  }
  std::string host = ".";
  if (letter != 0) {
    char variable[] = "DOSDRIVE_?";
    variable[9] = letter;
    std::optional<std::string_view> value = env(variable);
    if (value && !value->empty()) {
      host = std::string(*value);
    } else if (std::optional<std::string> root = host_drive_root(letter)) {
      host = std::move(*root);
    } else {
      return nullptr;
    }
  }
  if (slot.host != host || (slot.drive == nullptr && slot.failure == 0)) {
    if (slot.drive != nullptr) directories().forget(*slot.drive);
    slot.host = host;
    // A folder, or an image file or device holding a disc.
    std::string why;
    slot.drive = open_host_drive(host, why);
    slot.failure = slot.drive == nullptr ? errno : 0;
    if (slot.drive == nullptr) {
      // Reported once: a failure without an errno value is kept as ENOENT.
      if (slot.failure == 0) slot.failure = ENOENT;
      std::string which = letter == 0
                              ? std::string("the current directory")
                              : std::string("drive ") + letter + ": (" + shown_name(host) + ")";
      err().write(std::string(program_name()) + ": " + which + " " + why + "\n");
    }
  }
  error = slot.failure;
  return slot.drive.get();
}

// --- the case rule ---------------------------------------------------------

struct Found {
  std::string path;
  bool exists = false;
  int error = 0;
};

Found failure(int error) {
  return Found{{}, false, error};
}

// The first variant of `upper` in directory `dir` ("" or ending in '/'),
// checked to be there still; "" when there is none.
std::string find_variant(Drive& drive, Reach reach, const std::string& dir, std::string_view upper,
                         int& error) {
  const std::string key = dir.empty() ? dir : dir.substr(0, dir.size() - 1);
  for (int pass = 0; pass < 2; ++pass) {
    std::string variant = directories().find_variant(drive, reach, key, upper, error);
    if (error != 0 || variant.empty()) return {};
    if (drive.exists(dir + variant, reach, error)) return variant;
    if (error != 0) return {};
    // Gone since the directory was read: read it again, once.
    directories().forget(drive, reach, key);
  }
  return {};
}

// The name in directory `dir` that `name` stands for, or "" when there is
// none in any case. Of the case variants of a name the upper-case one comes
// first in byte order: where it exists, as on most discs, no directory is
// read.
std::string find_in_any_case(Drive& drive, Reach reach, const std::string& dir,
                             std::string_view name, int& error) {
  std::string exact(name);
  if (drive.exists(dir + exact, reach, error)) return exact;
  if (error != 0) return {};
  std::string upper = upper_case(name);
  if (upper != exact) {
    if (drive.exists(dir + upper, reach, error)) return upper;
    if (error != 0) return {};
  }
  return find_variant(drive, reach, dir, upper, error);
}

// A DOS path's names laid over its drive as typed.
struct TypedPath {
  Drive* drive = nullptr;
  std::vector<std::string_view> names;
  std::string dir;    // the directories as typed, each with a slash
  std::string file;   // the directory and the last name as typed
  std::string upper;  // the directory and the last name in upper case
};

// False with an errno value in `error` where the path has no drive to lie
// on, or no name.
bool lay_over_drive(std::string_view dos_path, TypedPath& typed, int& error) {
  DosPath parsed = parse_dos_path(dos_path);
  typed.drive = drive_for(parsed.drive, error);
  if (typed.drive == nullptr) return false;
  if (parsed.names.empty()) {
    error = ENOENT;
    return false;
  }
  typed.names = std::move(parsed.names);
  for (std::size_t i = 0; i + 1 < typed.names.size(); ++i) {
    typed.dir.append(typed.names[i]).append("/");
  }
  const std::string_view last = typed.names.back();
  typed.file = typed.dir + std::string(last);
  typed.upper = typed.dir + upper_case(last);
  return true;
}

// Where the last name exists neither as typed nor in upper case in the
// directory as typed: its other variants there, where that directory
// exists, or else a walk from the root, name by name.
Found find_beyond_typed(const TypedPath& typed, Reach reach, Intent intent) {
  Drive& drive = *typed.drive;
  int error = 0;
  // A directory read lately was there then; its listing is taken as the
  // directory as it stands, as below.
  const std::string dir = typed.dir.empty() ? typed.dir : typed.dir.substr(0, typed.dir.size() - 1);
  const bool dir_as_typed = typed.names.size() == 1 || directories().knows(drive, reach, dir) ||
                            drive.exists(dir, reach, error);
  if (error != 0) return failure(error);
  if (dir_as_typed) {
    std::string variant =
        find_variant(drive, reach, typed.dir, typed.upper.substr(typed.dir.size()), error);
    if (error != 0) return failure(error);
    if (!variant.empty()) return Found{typed.dir + variant, true};
    if (intent == Intent::open) return failure(ENOENT);
    return Found{typed.file, false};
  }
  std::string path;
  for (std::size_t i = 0; i < typed.names.size(); ++i) {
    const bool last = i + 1 == typed.names.size();
    std::string found = find_in_any_case(drive, reach, path, typed.names[i], error);
    if (error != 0) return failure(error);
    if (found.empty()) {
      if (!last || intent == Intent::open) return failure(ENOENT);
      return Found{path + std::string(typed.names[i]), false};
    }
    path += found;
    if (last) return Found{std::move(path), true};
    path += '/';
  }
  return failure(ENOENT);
}

// A new file whose name, holding a lower-case letter, the directory cache
// learns of when the file is put in place.
class NamedOnCommit : public NewFile {
 public:
  NamedOnCommit(std::unique_ptr<NewFile> file, Drive& drive, std::string dir)
      : file_(std::move(file)), drive_(drive), dir_(std::move(dir)) {}
  bool write(const char* data, std::size_t size) override { return file_->write(data, size); }
  bool commit() override {
    if (!file_->commit()) return false;
    directories().forget(drive_, Reach::host, dir_);
    directories().forget(drive_, Reach::inside, dir_);
    return true;
  }
  void discard() override { file_->discard(); }

 private:
  std::unique_ptr<NewFile> file_;
  Drive& drive_;
  std::string dir_;
};

}  // namespace

Location resolve(std::string_view dos_path, Intent intent) {
  TypedPath typed;
  int error = 0;
  if (!lay_over_drive(dos_path, typed, error)) return Location{nullptr, {}, false, error};
  const Reach reach = intent == Intent::open ? Reach::inside : Reach::host;
  // Most paths name their directories as the host has them: then the file
  // is found as typed or as its upper-case variant, the file the walk would
  // find, as the exact name wins at every step.
  for (const std::string* name : {&typed.file, &typed.upper}) {
    if (name == &typed.upper && typed.upper == typed.file) break;
    if (typed.drive->exists(*name, reach, error)) return Location{typed.drive, *name, true, 0};
    if (error != 0) return Location{nullptr, {}, false, error};
  }
  Found found = find_beyond_typed(typed, reach, intent);
  return Location{typed.drive, std::move(found.path), found.exists, found.error};
}

std::unique_ptr<Input> open_for_reading(std::string_view dos_path) {
  TypedPath typed;
  int error = 0;
  if (!lay_over_drive(dos_path, typed, error)) {
    errno = error;
    return nullptr;
  }
  Drive& drive = *typed.drive;
  // Files on a disc are named in upper case far more often than as typed:
  // where the typed name is not there, its upper-case variant is opened at
  // once, with no lookup before the open. A link to nothing is a name
  // still, and the one the case rule takes.
  const bool typed_exists = drive.exists(typed.file, Reach::inside, error);
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  if (typed_exists) return drive.open(typed.file);
  if (typed.upper != typed.file) {
    if (auto file = drive.open(typed.upper)) return file;
    if (errno != ENOENT && errno != ENOTDIR) return nullptr;
    if (drive.exists(typed.upper, Reach::inside, error) || error != 0) {
      errno = error != 0 ? error : ENOENT;
      return nullptr;
    }
  }
  Found found = find_beyond_typed(typed, Reach::inside, Intent::open);
  if (found.error != 0) {
    errno = found.error;
    return nullptr;
  }
  return drive.open(found.path);
}

std::unique_ptr<NewFile> create_file(std::string_view dos_path) {
  Location target = resolve(dos_path, Intent::create);
  if (!target.ok()) {
    errno = target.error;
    return nullptr;
  }
  if (!target.drive->writable()) {
    errno = EROFS;
    return nullptr;
  }
  std::unique_ptr<NewFile> file = target.drive->create(target.path);
  if (file == nullptr || target.exists) return file;
  std::size_t slash = target.path.rfind('/');
  std::string_view name = std::string_view(target.path).substr(slash + 1);
  if (!has_lower_case(name)) return file;
  std::string dir = slash == std::string::npos ? std::string() : target.path.substr(0, slash);
  return std::make_unique<NamedOnCommit>(std::move(file), *target.drive, std::move(dir));
}

std::unique_ptr<TextReader> open_text(std::string_view dos_path) {
  std::unique_ptr<Input> input = open_for_reading(dos_path);
  if (input == nullptr) return nullptr;
  return std::make_unique<TextReader>(std::move(input));
}

std::unique_ptr<TextFile> create_text(std::string_view dos_path) {
  std::unique_ptr<NewFile> file = create_file(dos_path);
  if (file == nullptr) return nullptr;
  return std::make_unique<TextFile>(std::move(file), std::string(dos_path), report_write_failure);
}

void forget_drives() {
  for (DriveSlot& slot : drive_slots()) {
    if (slot.drive != nullptr) directories().forget(*slot.drive);
    slot = DriveSlot{};
  }
}

void mount_drive(char letter, std::unique_ptr<Drive> drive) {
  letter = fold_case(letter);
  if (letter < 'A' || letter > 'Z') return;
  DriveSlot& slot = drive_slots()[letter - 'A' + 1];
  if (slot.drive != nullptr) directories().forget(*slot.drive);
  slot = DriveSlot{std::move(drive), {}, 0, true};
}

}  // namespace dos
