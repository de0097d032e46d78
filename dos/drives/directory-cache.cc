#include "dos/drives/directory-cache.h"

#include <algorithm>

#include "dos/io/budgets.h"
#include "dos/text/text.h"

namespace dos {

namespace {

const char* name_at(const std::vector<char>& names, std::uint32_t offset) {
  return names.data() + offset;
}

// Orders names by their folded form, then by their bytes, so that the
// first of the names that fold alike is the first in byte order.
int compare_folded(std::string_view a, std::string_view b) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    auto x = static_cast<unsigned char>(fold_case(a[i]));
    auto y = static_cast<unsigned char>(fold_case(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// Keeps in `best` the first in byte order of the variants of `upper`.
void consider(std::string_view name, std::string_view upper, std::string& best) {
  if (equal_folded(name, upper) && (best.empty() || name < best)) best.assign(name);
}

}  // namespace

Result<std::string> DirectoryCache::find_variant(Drive& drive, Reach reach, const DriveNames& dir,
                                                 std::string_view upper) {
  if (const Listing* listing = listings_.find(Of{&drive, reach, dir.joined()})) {
    if (!listing->too_large) return {lookup(*listing, upper)};
    std::string found;
    int error = drive.list(dir, reach, [&](std::string_view name) {
      if (has_lower_case(name)) consider(name, upper, found);
    });
    if (error != 0) return {.error = error};
    return {std::move(found)};
  }
  std::string found;
  if (int error = load(drive, reach, dir, upper, found)) return {.error = error};
  return {std::move(found)};
}

int DirectoryCache::load(Drive& drive, Reach reach, const DriveNames& dir, std::string_view upper,
                         std::string& found) {
  Listing fresh;
  int error = drive.list(dir, reach, [&](std::string_view name) {
    // A name holding a NUL can never be typed: a DOS path ends there.
    if (!has_lower_case(name) || name.find('\0') != std::string_view::npos) return;
    consider(name, upper, found);
    if (fresh.too_large) return;
    // Grown by hand, never past the budget: a growth by doubling would
    // hold twice the budget, and the old buffer beside it, just before
    // the listing is found too large. (A vector's reserve takes what it
    // is asked; a string's doubles.)
    const std::size_t names_needed = fresh.names.size() + name.size() + 1;
    const std::size_t sorted_needed = fresh.sorted.size() + 1;
    if (names_needed + sorted_needed * sizeof(std::uint32_t) > budget::listing_bytes) {
      fresh.too_large = true;
      std::vector<char>().swap(fresh.names);
      std::vector<std::uint32_t>().swap(fresh.sorted);
      return;
    }
    if (names_needed > fresh.names.capacity()) {
      fresh.names.reserve(
          std::min(budget::listing_bytes, std::max(names_needed, 2 * fresh.names.capacity())));
    }
    if (sorted_needed > fresh.sorted.capacity()) {
      fresh.sorted.reserve(std::min(budget::listing_bytes / sizeof(std::uint32_t),
                                    std::max(sorted_needed, 2 * fresh.sorted.capacity())));
    }
    fresh.sorted.push_back(static_cast<std::uint32_t>(fresh.names.size()));
    fresh.names.insert(fresh.names.end(), name.begin(), name.end());
    fresh.names.push_back('\0');
  });
  if (error != 0) return error;
  std::sort(fresh.sorted.begin(), fresh.sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
    std::string_view x = name_at(fresh.names, a);
    std::string_view y = name_at(fresh.names, b);
    int order = compare_folded(x, y);
    return order != 0 ? order < 0 : x < y;
  });
  listings_.add(Key{&drive, reach, dir.joined()}, std::move(fresh));
  return 0;
}

std::string DirectoryCache::lookup(const Listing& listing, std::string_view upper) {
  auto first = std::lower_bound(listing.sorted.begin(), listing.sorted.end(), upper,
                                [&](std::uint32_t offset, std::string_view key) {
                                  return compare_folded(name_at(listing.names, offset), key) < 0;
                                });
  if (first == listing.sorted.end()) return {};
  std::string_view name = name_at(listing.names, *first);
  return compare_folded(name, upper) == 0 ? std::string(name) : std::string();
}

bool DirectoryCache::has_listing(const Drive& drive, Reach reach, const DriveNames& dir) const {
  return listings_.holds(Of{&drive, reach, dir.joined()});
}

void DirectoryCache::forget(const Drive& drive, Reach reach, const DriveNames& dir) {
  listings_.drop_if([of = Of{&drive, reach, dir.joined()}](const Key& kept) { return kept == of; });
}

void DirectoryCache::forget(const Drive& drive) {
  listings_.drop_if([&drive](const Key& kept) { return kept.drive == &drive; });
}

}  // namespace dos
