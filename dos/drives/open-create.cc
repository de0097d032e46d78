#include <cerrno>
#include <functional>
#include <utility>

#include "dos/drives/case-rule.h"
#include "dos/drives/directory-cache.h"
#include "dos/drives/folder-drive.h"
#include "dos/drives/path.h"
#include "dos/process/process.h"
#include "dos/replace/replace.h"
#include "dos/text/text.h"

namespace dos {

using case_rule::failure;
using case_rule::find_beyond_typed;
using case_rule::forget_listings;
using case_rule::lay_over_drive;
using case_rule::TypedPath;

namespace {

// The folder `path` on `drive` held, where the drive is a host folder: a
// disc has nothing to hold.
int hold_folder(Drive& drive, const DriveNames& path) {
  FolderSide* folder = folder_side(drive);
  return folder != nullptr ? folder->hold_folder(path) : 0;
}

// Whether files can be made in folder `path` on `drive`: never on a disc.
int check_folder_for_writing(Drive& drive, const DriveNames& path) {
  FolderSide* folder = folder_side(drive);
  return folder != nullptr ? folder->check_folder_for_writing(path) : EROFS;
}

using OpenedFile = Result<std::unique_ptr<Input>>;

// A new file whose name holds a lower-case letter, which no listing read
// before it was put in place holds: once it is, its directory's listings
// are forgotten, so that the case rule finds it.
class ForgetsListingsOnCommit : public NewFile {
 public:
  ForgetsListingsOnCommit(std::unique_ptr<NewFile> file, DirectoryCache& listings, Drive& drive,
                          DriveNames dir)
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
  DriveNames dir_;
};

}  // namespace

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
  // Each try made in a buffer kept for the run: a run opens a list an area.
  static DriveNames tried;
  for (std::size_t i = 0; i < typed.last.count && absent(file.error); ++i) {
    if (directory != nullptr) {
      file = drive.open_in(*directory, typed.last.names[i], Reach::no_links);
    } else {
      typed.path_into(i, tried);
      file = drive.open(tried, Reach::no_links);
    }
  }
  if (file.error != ELOOP && !absent(file.error)) return file;
  if (file.error == ELOOP) {
    // A link to nothing is a name still, and the one the case rule takes:
    // the first name tried that is there is opened, or none.
    for (std::size_t i = 0; i < typed.last.count; ++i) {
      const DriveNames& path = typed.path(i);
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
  DriveNames path;  // each try, which the file opened takes over
  for (std::size_t i = 0; i < typed.last.count; ++i) {
    typed.path_into(i, path);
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

// A new file in place of `target`; `seen`, where given, is what the open
// that compared it saw there.
Result<std::unique_ptr<NewFile>> create_at(const Location& target, DriveTable& drives,
                                           const host::Target* seen = nullptr) {
  if (!target.ok()) return {.error = target.error};
  FolderSide* folder = drives.folder_side(*target.drive);
  if (folder == nullptr || !folder->writable()) return {.error = EROFS};
  // A name not there was looked at from the host's side just now.
  if (target.exists && seen != nullptr) return folder->create_seen(target.path, *seen);
  Result<std::unique_ptr<NewFile>> file =
      target.exists ? folder->create(target.path) : folder->create_new(target.path);
  if (!file.ok() || target.exists) return file;
  if (!has_lower_case(target.path.back())) return file;
  return {std::make_unique<ForgetsListingsOnCommit>(std::move(file.value), drives.directories(),
                                                    *target.drive, target.path.parent())};
}

// Where a file that may replace a target finds it: a place the file
// keeps a copy of, or one its caller keeps for as long as the file lasts,
// which a copy's target is (the copy names it in its messages): no copy of
// its path is made for every list compared.
class TargetHeld {
 public:
  static TargetHeld copied(const Location& target) { return TargetHeld(target, nullptr); }
  static TargetHeld kept_by_caller(const Location& target) { return TargetHeld({}, &target); }
  const Location& get() const { return kept_ != nullptr ? *kept_ : own_; }

 private:
  TargetHeld(Location own, const Location* kept) : own_(std::move(own)), kept_(kept) {}
  Location own_;
  const Location* kept_;
};

// A file that leaves `target` as it is where it holds the bytes written,
// else replaces it, as `seen` there where that is given.
class UnlessEqualAt final : public UnlessEqual {
 public:
  UnlessEqualAt(std::unique_ptr<Input> earlier, TargetHeld target, DriveTable& drives,
                std::optional<host::Target> seen)
      : UnlessEqual(std::move(earlier)),
        target_(std::move(target)),
        drives_(drives),
        seen_(std::move(seen)) {}

 private:
  Result<std::unique_ptr<NewFile>> start_replacement() override {
    return create_at(target_.get(), drives_, seen_ ? &*seen_ : nullptr);
  }
  TargetHeld target_;
  DriveTable& drives_;
  std::optional<host::Target> seen_;
};

// The file that takes the place of `target` (there, and writable), read
// alongside as `earlier` was opened from the host's side: left as it is
// where it holds the bytes written. `seen`: what that open saw there.
Result<std::unique_ptr<NewFile>> create_unless_equal(Result<std::unique_ptr<Input>> earlier,
                                                     const Location& target, bool target_kept,
                                                     DriveTable& drives,
                                                     std::optional<std::uint64_t> expected,
                                                     std::optional<host::Target> seen) {
  // Equal or not, a link onto the disc is refused.
  if (earlier.ok() && earlier.value->through_link()) {
    const std::optional<std::string> host = host_path_of(*target.drive, target.path);
    if (host && link_leads_onto_disc(*host)) return {.error = link_onto_disc};
  }
  // Facts seen come with the file opened alone.
  if (!earlier.ok()) seen.reset();
  // A file of another size holds other bytes: no need to read it.
  const bool other_size =
      earlier.ok() && expected && earlier.value->size() && *expected != *earlier.value->size();
  if (earlier.ok() && !other_size) {
    return {std::make_unique<UnlessEqualAt>(
        std::move(earlier.value),
        target_kept ? TargetHeld::kept_by_caller(target) : TargetHeld::copied(target), drives,
        std::move(seen))};
  }
  // The file compared by size alone is closed before its replacement is
  // made, as the one read is once its bytes part.
  earlier.value.reset();
  return create_at(target, drives, seen ? &*seen : nullptr);
}

}  // namespace

Result<std::unique_ptr<NewFile>> create_file(const Location& target, DriveTable& drives,
                                             WhenEqual equal,
                                             std::optional<std::uint64_t> expected) {
  if (equal == WhenEqual::keep && target.ok() && target.exists && writable(*target.drive)) {
    // The file there, through the operator's links, read alongside.
    return create_unless_equal(target.drive->open(target.path, Reach::host), target, false, drives,
                               expected, std::nullopt);
  }
  return create_at(target, drives);
}

Result<std::unique_ptr<NewFile>> create_copy_target(const DosPath& dos_path, DriveTable& drives,
                                                    std::optional<std::uint64_t> expected,
                                                    std::optional<Location>& found) {
  Result<TypedPath> laid = lay_over_drive(drives, dos_path);
  if (!laid.ok()) {
    found = failure(laid.error);
    return {.error = laid.error};
  }
  const TypedPath& typed = laid.value;
  FolderSide* folder = typed.folder;
  // The names the case rule tries first, opened at once from the host's
  // side: an open that finds a file is the lookup resolve() would have
  // made, and its file the one compared; a name not there goes on to the
  // next, as resolve() goes on.
  bool looked_by_opening = folder != nullptr && folder->writable();
  for (std::size_t i = 0; looked_by_opening && i < typed.last.count; ++i) {
    DriveNames path;  // the try, which the place found takes over
    typed.path_into(i, path);
    OpenedTarget opened = folder->open_target(path);
    if (opened.absent) continue;
    if (opened.file.ok()) {
      found = Location{typed.drive, std::move(path), true};
      // `found` is the caller's, and outlasts the file.
      return create_unless_equal(std::move(opened.file), *found, true, drives, expected,
                                 std::move(opened.seen));
    }
    // Anything else there (a directory, a special file, a link to
    // nothing, a file not ours to read) is looked at as before, by
    // resolve(), which says what it is.
    looked_by_opening = false;
  }
  found = looked_by_opening ? find_beyond_typed(typed, Reach::host, Intent::create)
                            : resolve(dos_path, Intent::create, drives);
  return create_file(*found, drives, WhenEqual::keep, expected);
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
  if (!writable(*target.drive)) return {.error = EROFS};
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

int remove_found(const Location& found) {
  FolderSide* folder = folder_side(*found.drive);
  return folder != nullptr ? folder->remove(found.path) : EROFS;
}

namespace {

// The folder a DOS path names from the host's side, not yet checked for
// writing: a path of a drive alone names the drive's root.
Location find_folder(std::string_view dos_path, DriveTable& drives) {
  DosPath parsed = parse_dos_path(dos_path);
  Result<Drive*> drive = drives.drive(parsed.drive);
  if (!drive.ok()) return failure(drive.error);
  if (parsed.names.empty()) return {drive.value, {}, true};
  return resolve(parsed, Intent::find, drives);
}

}  // namespace

Location hold_folder_for_writing(std::string_view dos_path, DriveTable& drives) {
  Location found = find_folder(dos_path, drives);
  if (found.ok()) found.error = hold_folder(*found.drive, found.path);
  // Checked as held, so that what was checked is where the files go.
  if (found.ok()) found.error = check_folder_for_writing(*found.drive, found.path);
  return found;
}

Location find_folder_for_writing(std::string_view dos_path, DriveTable& drives) {
  Location found = find_folder(dos_path, drives);
  if (found.ok()) found.error = check_folder_for_writing(*found.drive, found.path);
  return found;
}

}  // namespace dos
