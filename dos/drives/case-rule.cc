#include "dos/drives/case-rule.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "dos/drives/directory-cache.h"
#include "dos/text/text.h"

namespace dos {

namespace case_rule {

namespace {

// The first variant of `upper` in directory `dir`, checked to be there
// still.
Name find_variant_still_there(DirectoryCache& listings, Drive& drive, Reach reach,
                              const DriveNames& dir, std::string_view upper) {
  for (int pass = 0; pass < 2; ++pass) {
    Name variant = listings.find_variant(drive, reach, dir, upper);
    if (!variant.ok() || variant.value.empty()) return variant;
    Result<bool> there = drive.exists(dir / variant.value, reach);
    if (!there.ok()) return {.error = there.error};
    if (there.value) return variant;
    // Gone since the directory was read: read it again, once.
    listings.forget(drive, reach, dir);
  }
  return {};
}

}  // namespace

Name find_in_any_case(DirectoryCache& listings, Drive& drive, Reach reach, const DriveNames& dir,
                      std::string_view name) {
  FirstTries tries = first_tries(name);
  for (std::size_t i = 0; i < tries.count; ++i) {
    Result<bool> there = drive.exists(dir / tries.names[i], reach);
    if (!there.ok()) return {.error = there.error};
    if (there.value) return {std::move(tries.names[i])};
  }
  return find_variant_still_there(listings, drive, reach, dir, tries.names[1]);
}

Result<TypedPath> lay_over_drive(DriveTable& drives, const DosPath& parsed) {
  // Made where it is returned: a path is laid over its drive for every
  // file a run opens or makes.
  Result<TypedPath> laid;
  Result<Drive*> drive = drives.drive(parsed.drive);
  laid.error = !drive.ok() ? drive.error : parsed.names.empty() ? ENOENT : 0;
  if (!laid.ok()) return laid;
  TypedPath& typed = laid.value;
  typed.drive = drive.value;
  typed.folder = drives.folder_side(parsed.drive);
  typed.listings = &drives.directories();
  typed.names = &parsed.names;
  first_tries_into(typed.last, parsed.names.back());
  return laid;
}

DriveNames TypedPath::dir() const {
  DriveNames dir;
  for (std::size_t i = 0; i + 1 < names->size(); ++i) dir.push_back((*names)[i]);
  return dir;
}

const DriveNames& TypedPath::path(std::size_t i) const {
  path_into(i, tried_);
  return tried_;
}

void TypedPath::path_into(std::size_t i, DriveNames& tried) const {
  tried.clear();
  for (std::size_t n = 0; n + 1 < names->size(); ++n) tried.push_back((*names)[n]);
  tried.push_back(last.names[i]);
}

Location failure(int error) {
  return Location{nullptr, {}, false, error};
}

Location find_beyond_typed(const TypedPath& typed, Reach reach, Intent intent) {
  Drive& drive = *typed.drive;
  DirectoryCache& listings = *typed.listings;
  // A directory read lately was there then; its listing is taken as the
  // directory as it stands, as below.
  const DriveNames dir = typed.dir();
  bool dir_as_typed = typed.names->size() == 1 || listings.has_listing(drive, reach, dir);
  if (!dir_as_typed) {
    Result<bool> there = drive.exists(dir, reach);
    if (!there.ok()) return failure(there.error);
    dir_as_typed = there.value;
  }
  if (dir_as_typed) {
    Name variant = find_variant_still_there(listings, drive, reach, dir, typed.last.names[1]);
    if (!variant.ok()) return failure(variant.error);
    if (!variant.value.empty()) return Location{&drive, dir / variant.value, true};
    if (intent != Intent::create) return failure(ENOENT);
    DriveNames typed_path;
    typed.path_into(0, typed_path);
    return Location{&drive, std::move(typed_path), false};
  }
  DriveNames path;
  const std::vector<std::string>& names = *typed.names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    Name found = find_in_any_case(listings, drive, reach, path, names[i]);
    if (!found.ok()) return failure(found.error);
    if (found.value.empty()) {
      if (!last || intent != Intent::create) return failure(ENOENT);
      return Location{&drive, path / names[i], false};
    }
    path.push_back(found.value);
    if (last) return Location{&drive, std::move(path), true};
  }
  return failure(ENOENT);
}

void forget_listings(DirectoryCache& listings, Drive& drive, const DriveNames& dir) {
  listings.forget(drive, Reach::host, dir);
  listings.forget(drive, Reach::inside, dir);
}

}  // namespace case_rule

using case_rule::failure;
using case_rule::find_beyond_typed;
using case_rule::find_in_any_case;
using case_rule::forget_listings;
using case_rule::lay_over_drive;
using case_rule::Name;
using case_rule::TypedPath;

Location resolve(const DosPath& dos_path, Intent intent, DriveTable& drives) {
  Result<TypedPath> laid = lay_over_drive(drives, dos_path);
  if (!laid.ok()) return failure(laid.error);
  const TypedPath& typed = laid.value;
  const Reach reach = intent == Intent::open ? Reach::inside : Reach::host;
  // Most paths name their directories as the host has them: then the file
  // is found as typed or as its upper-case variant, the file the names
  // found one by one would give, as the exact name wins at every step.
  // Each try made in the one path that the place found takes over.
  DriveNames path;
  for (std::size_t i = 0; i < typed.last.count; ++i) {
    typed.path_into(i, path);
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
  const DriveNames dir = near.path.parent();
  Name found = find_in_any_case(drives.directories(), *near.drive, Reach::host, dir, names.back());
  if (!found.ok()) return failure(found.error);
  if (found.value.empty()) return Location{near.drive, dir / names.back(), false};
  return Location{near.drive, dir / found.value, true};
}

void forget_directory_of(const Location& found, DriveTable& drives) {
  if (!found.ok()) return;
  forget_listings(drives.directories(), *found.drive, found.path.parent());
}

}  // namespace dos
