#include "dos/drives/path.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

#include "dos/drives/directory-cache.h"
#include "dos/process/process.h"
#include "dos/replace/replace.h"
#include "dos/text/text.h"

namespace dos {

DosPath parse_dos_path(std::string_view path) {
  DosPath parsed;
  parsed.text = std::string(path);
  path = until_nul(path);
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
    parsed.names.emplace_back(name);
  }
  return parsed;
}

FirstTries first_tries(std::string typed) {
  FirstTries tries;
  tries.names[1] = upper_case(typed);
  tries.count = tries.names[1] == typed ? 1 : 2;
  tries.names[0] = std::move(typed);
  return tries;
}

std::string typed_drive_path(const DosPath& parsed) {
  std::string path;
  for (const std::string& name : parsed.names) {
    if (!path.empty()) path += '/';
    path += name;
  }
  return path;
}

namespace {

// --- the case rule ---------------------------------------------------------

// A name found, "" where there is none.
using Name = Result<std::string>;
using OpenedFile = Result<std::unique_ptr<Input>>;

// The first variant of `upper` in directory `dir` ("" or ending in '/'),
// checked to be there still.
Name find_variant_still_there(DirectoryCache& listings, Drive& drive, Reach reach,
                              const std::string& dir, std::string_view upper) {
  const std::string key = dir.empty() ? dir : dir.substr(0, dir.size() - 1);
  for (int pass = 0; pass < 2; ++pass) {
    Name variant = listings.find_variant(drive, reach, key, upper);
    if (!variant.ok() || variant.value.empty()) return variant;
    Result<bool> there = drive.exists(dir + variant.value, reach);
    if (!there.ok()) return {.error = there.error};
    if (there.value) return variant;
    // Gone since the directory was read: read it again, once.
    listings.forget(drive, reach, key);
  }
  return {};
}

// The name in directory `dir` that `name` stands for. Of the case variants
// of a name the upper-case one comes first in byte order: where it exists,
// as on most discs, no directory is read.
Name find_in_any_case(DirectoryCache& listings, Drive& drive, Reach reach, const std::string& dir,
                      std::string_view name) {
  FirstTries tries = first_tries(std::string(name));
  for (std::size_t i = 0; i < tries.count; ++i) {
    Result<bool> there = drive.exists(dir + tries.names[i], reach);
    if (!there.ok()) return {.error = there.error};
    if (there.value) return {std::move(tries.names[i])};
  }
  return find_variant_still_there(listings, drive, reach, dir, tries.names[1]);
}

// A DOS path's names laid over its drive as typed.
struct TypedPath {
  Drive* drive = nullptr;
  DirectoryCache* listings = nullptr;  // the listings the case rule keeps
  const std::vector<std::string>* names = nullptr;
  std::string dir;  // the directories as typed, each with a slash
  FirstTries last;  // the last name as the case rule tries it first
  // The directory and the last name, as tried `i`th.
  std::string path(std::size_t i) const { return dir + last.names[i]; }
};

// ENOENT where the path has no name; the drive's own error where it has
// no drive to lie on.
Result<TypedPath> lay_over_drive(DriveTable& drives, const DosPath& parsed) {
  Result<Drive*> drive = drives.drive(parsed.drive);
  if (!drive.ok()) return {.error = drive.error};
  if (parsed.names.empty()) return {.error = ENOENT};
  TypedPath typed;
  typed.drive = drive.value;
  typed.listings = &drives.directories();
  typed.names = &parsed.names;
  for (std::size_t i = 0; i + 1 < parsed.names.size(); ++i) {
    typed.dir.append(parsed.names[i]).append("/");
  }
  typed.last = first_tries(parsed.names.back());
  return {std::move(typed)};
}

Location failure(int error) {
  return Location{nullptr, {}, false, error};
}

// Where the last name exists neither as typed nor in upper case in the
// directory as typed: its other variants there, where that directory
// exists, or else the names found one by one from the root.
Location find_beyond_typed(const TypedPath& typed, Reach reach, Intent intent) {
  Drive& drive = *typed.drive;
  DirectoryCache& listings = *typed.listings;
  // A directory read lately was there then; its listing is taken as the
  // directory as it stands, as below.
  const std::string dir = typed.dir.empty() ? typed.dir : typed.dir.substr(0, typed.dir.size() - 1);
  bool dir_as_typed = typed.names->size() == 1 || listings.has_listing(drive, reach, dir);
  if (!dir_as_typed) {
    Result<bool> there = drive.exists(dir, reach);
    if (!there.ok()) return failure(there.error);
    dir_as_typed = there.value;
  }
  if (dir_as_typed) {
    Name variant = find_variant_still_there(listings, drive, reach, typed.dir, typed.last.names[1]);
    if (!variant.ok()) return failure(variant.error);
    if (!variant.value.empty()) return Location{&drive, typed.dir + variant.value, true};
    if (intent != Intent::create) return failure(ENOENT);
    return Location{&drive, typed.path(0), false};
  }
  std::string path;
  const std::vector<std::string>& names = *typed.names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    Name found = find_in_any_case(listings, drive, reach, path, names[i]);
    if (!found.ok()) return failure(found.error);
    if (found.value.empty()) {
      if (!last || intent != Intent::create) return failure(ENOENT);
      return Location{&drive, path + names[i], false};
    }
    path += found.value;
    if (last) return Location{&drive, std::move(path), true};
    path += '/';
  }
  return failure(ENOENT);
}

// The directories of an exact path below a drive's root, "" at the root.
std::string directory_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Forgets the listings of `dir`, from either side, once its names may
// have changed.
void forget_listings(DirectoryCache& listings, Drive& drive, const std::string& dir) {
  listings.forget(drive, Reach::host, dir);
  listings.forget(drive, Reach::inside, dir);
}

// A new file whose name holds a lower-case letter, which no listing read
// before it was put in place holds: once it is, its directory's listings
// are forgotten, so that the case rule finds it.
class ForgetsListingsOnCommit : public NewFile {
 public:
  ForgetsListingsOnCommit(std::unique_ptr<NewFile> file, DirectoryCache& listings, Drive& drive,
                          std::string dir)
      : file_(std::move(file)), listings_(listings), drive_(drive), dir_(std::move(dir)) {}
  int write(const char* data, std::size_t size) override { return file_->write(data, size); }
  int commit() override {
    if (int error = file_->commit()) return error;
    forget_listings(listings_, drive_, dir_);
    return 0;
  }
  void discard() override { file_->discard(); }

 private:
  std::unique_ptr<NewFile> file_;
  DirectoryCache& listings_;
  Drive& drive_;
  std::string dir_;
};

}  // namespace

Location resolve(const DosPath& dos_path, Intent intent, DriveTable& drives) {
  Result<TypedPath> laid = lay_over_drive(drives, dos_path);
  if (!laid.ok()) return failure(laid.error);
  const TypedPath& typed = laid.value;
  const Reach reach = intent == Intent::open ? Reach::inside : Reach::host;
  // Most paths name their directories as the host has them: then the file
  // is found as typed or as its upper-case variant, the file the names
  // found one by one would give, as the exact name wins at every step.
  for (std::size_t i = 0; i < typed.last.count; ++i) {
    std::string path = typed.path(i);
    Result<bool> there = typed.drive->exists(path, reach);
    if (!there.ok()) return failure(there.error);
    if (there.value) return Location{typed.drive, std::move(path), true};
  }
  return find_beyond_typed(typed, reach, intent);
}

Location resolve_in_directory_of(const DosPath& dos_path, const DosPath& near_path,
                                 const Location& near, DriveTable& drives) {
  const std::vector<std::string>& names = dos_path.names;
  const std::vector<std::string>& near_names = near_path.names;
  const bool same_directory = near.ok() && !names.empty() && dos_path.drive == near_path.drive &&
                              names.size() == near_names.size() &&
                              std::equal(names.begin(), names.end() - 1, near_names.begin());
  if (!same_directory) return resolve(dos_path, Intent::create, drives);
  // The names found for the directory, as resolve() would find them again
  // for any name typed in it.
  std::string dir = directory_part(near.path);
  if (!dir.empty()) dir += '/';
  Name found = find_in_any_case(drives.directories(), *near.drive, Reach::host, dir, names.back());
  if (!found.ok()) return failure(found.error);
  if (found.value.empty()) return Location{near.drive, dir + std::string(names.back()), false};
  return Location{near.drive, dir + found.value, true};
}

namespace {

// Opens `typed` for reading; its directory, where `directory` is given, as
// found there.
Result<std::unique_ptr<Input>> open_typed(const TypedPath& typed, const FoundDirectory* directory) {
  Drive& drive = *typed.drive;
  // Most discs hold no links: the name as the case rule tries it first is
  // opened at once, with no lookup before it and no link allowed on the
  // way, which also tells that no link to nothing stands under the name.
  // Only where a link is on the way (ELOOP) is each name looked up before
  // it is opened, as below.
  auto absent = [](int error) { return error == ENOENT || error == ENOTDIR; };
  Result<std::unique_ptr<Input>> file{.error = ENOENT};
  for (std::size_t i = 0; i < typed.last.count && absent(file.error); ++i) {
    file = directory != nullptr ? drive.open_in(*directory, typed.last.names[i], Reach::no_links)
                                : drive.open(typed.path(i), Reach::no_links);
  }
  if (file.error != ELOOP && !absent(file.error)) return file;
  if (file.error == ELOOP) {
    // A link to nothing is a name still, and the one the case rule takes:
    // the first name tried that is there is opened, or none.
    for (std::size_t i = 0; i < typed.last.count; ++i) {
      const std::string path = typed.path(i);
      if (i > 0) {
        file = drive.open(path, Reach::inside);
        if (!absent(file.error)) return file;
      }
      Result<bool> there = drive.exists(path, Reach::inside);
      if (!there.ok()) return {.error = there.error};
      if (there.value)
        return i == 0 ? drive.open(path, Reach::inside) : OpenedFile{.error = ENOENT};
    }
  }
  // Neither name is there: its other case variants, where there are any.
  Location found = find_beyond_typed(typed, Reach::inside, Intent::open);
  if (!found.ok()) return {.error = found.error};
  return drive.open(found.path, Reach::inside);
}

}  // namespace

Result<std::unique_ptr<Input>> open_for_reading(const DosPath& dos_path, DriveTable& drives) {
  Result<TypedPath> laid = lay_over_drive(drives, dos_path);
  if (!laid.ok()) return {.error = laid.error};
  return open_typed(laid.value, nullptr);
}

Result<std::unique_ptr<Input>> open_for_reading(const DosPath& dos_path,
                                                const FoundDirectory& directory,
                                                DriveTable& drives) {
  Result<TypedPath> laid = lay_over_drive(drives, dos_path);
  if (!laid.ok()) return {.error = laid.error};
  return open_typed(laid.value, &directory);
}

Result<OpenedAt> open_with_no_links(const DosPath& dos_path, DriveTable& drives) {
  Result<TypedPath> laid = lay_over_drive(drives, dos_path);
  if (!laid.ok()) return {.error = laid.error};
  const TypedPath& typed = laid.value;
  // The names the case rule tries first, opened at once: where one is a
  // file, or fails as more than absent, it is the name resolve() finds.
  // Past a link, or where neither is there, the names are found first.
  for (std::size_t i = 0; i < typed.last.count; ++i) {
    std::string path = typed.path(i);
    OpenedFile file = typed.drive->open(path, Reach::no_links);
    if (file.error == ENOENT || file.error == ENOTDIR) continue;
    if (file.error == ELOOP) break;
    if (!file.ok()) return {.error = file.error};
    return {OpenedAt{std::move(file.value), std::move(path)}};
  }
  Location found = resolve(dos_path, Intent::open, drives);
  if (!found.ok()) return {.error = found.error};
  OpenedFile file = found.drive->open(found.path, Reach::no_links);
  return {OpenedAt{std::move(file.value), std::move(found.path)}, file.error};
}

namespace {

Result<std::unique_ptr<NewFile>> create_at(const Location& target, DriveTable& drives) {
  if (!target.ok()) return {.error = target.error};
  if (!target.drive->writable()) return {.error = EROFS};
  // A name not there was looked at from the host's side just now.
  Result<std::unique_ptr<NewFile>> file = target.drive->create(target.path, !target.exists);
  if (!file.ok() || target.exists) return file;
  const std::string_view name = std::string_view(target.path).substr(target.path.rfind('/') + 1);
  if (!has_lower_case(name)) return file;
  return {std::make_unique<ForgetsListingsOnCommit>(std::move(file.value), drives.directories(),
                                                    *target.drive, directory_part(target.path))};
}

}  // namespace

Result<std::unique_ptr<NewFile>> create_file(const Location& target, DriveTable& drives,
                                             WhenEqual equal,
                                             std::optional<std::uint64_t> expected) {
  if (equal == WhenEqual::keep && target.ok() && target.exists && target.drive->writable()) {
    // The file there, through the operator's links, read alongside.
    Result<std::unique_ptr<Input>> earlier = target.drive->open(target.path, Reach::host);
    // Equal or not, a link onto the disc is refused.
    if (earlier.ok() && earlier.value->through_link()) {
      const std::optional<std::string> host = target.drive->host_path_of(target.path);
      if (host && link_leads_onto_disc(*host)) return {.error = link_onto_disc};
    }
    // A file of another size holds other bytes: no need to read it.
    const bool other_size =
        earlier.ok() && expected && earlier.value->size() && *expected != *earlier.value->size();
    if (earlier.ok() && !other_size) {
      return {replacing_unless_equal(std::move(earlier.value),
                                     [target, &drives] { return create_at(target, drives); })};
    }
  }
  return create_at(target, drives);
}

namespace {

// The bytes of a file that a preview would make or replace, written
// nowhere; `committed` is told once it would have been put in place.
class WrittenNowhere : public NewFile {
 public:
  explicit WrittenNowhere(std::function<void()> committed) : committed_(std::move(committed)) {}
  int write(const char* /*data*/, std::size_t /*size*/) override { return 0; }
  int commit() override {
    committed_();
    return 0;
  }
  void discard() override {}

 private:
  std::function<void()> committed_;
};

}  // namespace

Result<std::unique_ptr<NewFile>> preview_file(const Location& target, WouldBe& outcome,
                                              std::optional<std::uint64_t> expected) {
  if (!target.ok()) return {.error = target.error};
  if (!target.drive->writable()) return {.error = EROFS};
  auto would_be = [&outcome](WouldBe what) { return [&outcome, what] { outcome = what; }; };
  if (!target.exists) return {std::make_unique<WrittenNowhere>(would_be(WouldBe::made))};
  Result<std::unique_ptr<Input>> earlier = target.drive->open(target.path, Reach::host);
  if (earlier.error == EISDIR || earlier.error == not_a_file) return {.error = earlier.error};
  const bool other_size =
      earlier.ok() && expected && earlier.value->size() && *expected != *earlier.value->size();
  if (!earlier.ok() || other_size) {
    return {std::make_unique<WrittenNowhere>(would_be(WouldBe::replaced))};
  }
  // Left as it is, unless the bytes part from it, which starts a file in
  // its place, as it would.
  outcome = WouldBe::left_alone;
  auto replaced = would_be(WouldBe::replaced);
  return {replacing_unless_equal(std::move(earlier.value),
                                 [replaced]() -> Result<std::unique_ptr<NewFile>> {
                                   replaced();
                                   return {std::make_unique<WrittenNowhere>([] {})};
                                 })};
}

Result<std::unique_ptr<TextReader>> open_text(std::string_view dos_path) {
  Result<std::unique_ptr<Input>> input = open_for_reading(parse_dos_path(dos_path));
  if (!input.ok()) return {.error = input.error};
  return {std::make_unique<TextReader>(std::move(input.value))};
}

Result<std::unique_ptr<TextFile>> create_text(std::string_view dos_path, WhenEqual equal) {
  Result<std::unique_ptr<NewFile>> file =
      create_file(resolve(parse_dos_path(dos_path), Intent::create), dos::drives(), equal);
  if (!file.ok()) return {.error = file.error};
  return {std::make_unique<TextFile>(std::move(file.value), std::string(dos_path),
                                     report_write_failure)};
}

Result<std::unique_ptr<TextFile>> preview_text(std::string_view dos_path, WouldBe& outcome) {
  Result<std::unique_ptr<NewFile>> file =
      preview_file(resolve(parse_dos_path(dos_path), Intent::create), outcome);
  if (!file.ok()) return {.error = file.error};
  return {std::make_unique<TextFile>(std::move(file.value), std::string(dos_path),
                                     report_write_failure)};
}

Location hold_folder_for_writing(std::string_view dos_path, DriveTable& drives) {
  DosPath parsed = parse_dos_path(dos_path);
  Result<Drive*> drive = drives.drive(parsed.drive);
  if (!drive.ok()) return failure(drive.error);
  Location found{drive.value, {}, true};
  if (!parsed.names.empty()) found = resolve(parsed, Intent::find, drives);
  if (found.ok()) found.error = found.drive->hold_folder(found.path);
  // Checked as held, so that what was checked is where the files go.
  if (found.ok()) found.error = found.drive->check_folder_for_writing(found.path);
  return found;
}

Location find_folder_for_writing(std::string_view dos_path, DriveTable& drives) {
  DosPath parsed = parse_dos_path(dos_path);
  Result<Drive*> drive = drives.drive(parsed.drive);
  if (!drive.ok()) return failure(drive.error);
  Location found{drive.value, {}, true};
  if (!parsed.names.empty()) found = resolve(parsed, Intent::find, drives);
  if (found.ok()) found.error = found.drive->check_folder_for_writing(found.path);
  return found;
}

namespace {

// Where `parsed`, found from the host's side as `where`, lies on the host:
// the exact names where they were found, the rest as typed.
HostPlace place_of(const DosPath& parsed, const Location& where, DriveTable& drives) {
  if (until_nul(parsed.text).empty()) return {};
  Result<Drive*> drive = drives.drive(parsed.drive);
  if (!drive.ok()) return {};
  std::string path;
  if (!parsed.names.empty()) {
    path = where.ok() ? where.path : typed_drive_path(parsed);
  }
  if (std::optional<std::string> host = drive.value->shown_host_path_of(path)) {
    return {shown_name(*host), false};
  }
  if (std::optional<std::string> image = drives.opened_from(parsed.drive)) {
    return {shown_name(*image), true};
  }
  return {};
}

void report_at(const DosPath& parsed, const HostPlace& place, int error) {
  if (place.shown.empty()) return;
  report_host_text(
      std::string(until_nul(parsed.text)) + (place.in_image ? " is read from the disc " : " is "),
      place.shown, ": " + error_text(error));
}

}  // namespace

HostPlace host_place(std::string_view dos_path, DriveTable& drives) {
  return host_place(parse_dos_path(dos_path), drives);
}

HostPlace host_place(const DosPath& dos_path, DriveTable& drives) {
  if (until_nul(dos_path.text).empty() || !drives.drive(dos_path.drive).ok()) return {};
  Location where;
  if (!dos_path.names.empty()) where = resolve(dos_path, Intent::create, drives);
  return place_of(dos_path, where, drives);
}

void report_place(std::string_view dos_path, int error, DriveTable& drives) {
  report_place(parse_dos_path(dos_path), error, drives);
}

void report_place(const DosPath& dos_path, int error, DriveTable& drives) {
  report_at(dos_path, host_place(dos_path, drives), error);
}

void report_place(const DosPath& dos_path, const Location& found, int error, DriveTable& drives) {
  report_at(dos_path, place_of(dos_path, found, drives), error);
}

void forget_directory_of(const Location& found, DriveTable& drives) {
  if (!found.ok()) return;
  forget_listings(drives.directories(), *found.drive, directory_part(found.path));
}

}  // namespace dos
