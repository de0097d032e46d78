#include "dos/disc/directory.h"

#include <algorithm>
#include <cerrno>

namespace dos::disc {

namespace {

using iso9660::compare;
using iso9660::Order;
using iso9660::order_key;
using iso9660::Parsed;
using iso9660::Record;

std::uint32_t name_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// The file or directory whose record starts at `at` in `dir`, where DOS
// shows it as `name`.
Lookup entry_at(Image& image, BlockCache& cache, const Directory& dir, std::uint32_t at,
                std::string_view name) {
  const Step step = read_record(image, cache, dir, at);
  if (step.error != 0) return {.error = step.error};
  if (step.kind != Read::record || step.at != at) return {.error = EIO};
  const Record& record = step.record;
  if (record.is_self_or_parent() || (record.flags & Record::associated) != 0) return {.error = EIO};
  std::optional<std::string_view> shown = iso9660::dos_name(record.name);
  if (!shown) return {.error = EIO};
  if (*shown != name) return {};
  Entry entry;
  entry.directory = record.is_directory();
  entry.interleaved = record.interleaved;
  entry.more = (record.flags & Record::more_extents) != 0;
  entry.first = section_of(record);
  entry.in = dir;
  entry.at = step.at;
  entry.next = step.next();
  entry.recorded = record.name;
  return {std::move(entry)};
}

}  // namespace

Section section_of(const Record& record) {
  return {std::uint64_t{record.extent} + record.attribute_blocks, record.size};
}

Step read_record(Image& image, BlockCache& cache, const Directory& dir, std::uint32_t from) {
  Step step;
  auto failed = [&step](int error) {
    step.error = error;
    return step;
  };
  if (dir.end_block() > image.blocks()) return failed(EIO);
  std::uint32_t position = from;
  while (position < dir.size) {
    const std::uint64_t block = dir.first_block + position / block_size;
    const std::size_t at = position % block_size;
    const Result<const unsigned char*> bytes = cache.get(image, block);
    if (!bytes.ok()) return failed(bytes.error);
    const std::size_t limit = std::min<std::uint64_t>(block_size, dir.size - (position - at));
    switch (iso9660::parse_record({bytes.value + at, limit - at}, step.record)) {
      case Parsed::damaged:
        return failed(EIO);
      case Parsed::end_of_block:
        position = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(dir.size, std::uint64_t{position} - at + block_size));
        continue;
      case Parsed::record:
        step.kind = Read::record;
        step.at = position;
        return step;
    }
  }
  return step;
}

FurtherExtent read_further_extent(Image& image, BlockCache& cache, const Directory& in,
                                  std::uint32_t position, std::string_view recorded) {
  const Step step = read_record(image, cache, in, position);
  if (step.error != 0) return {.error = step.error};
  const Section extent = section_of(step.record);
  if (step.kind == Read::end || step.record.name != recorded || step.record.is_directory() ||
      step.record.interleaved || extent.end_block() > image.blocks()) {
    return {.error = EIO};
  }
  return {0, extent, (step.record.flags & Record::more_extents) != 0, step.next()};
}

Result<unsigned> scan(Image& image, BlockCache& cache, const Directory& dir, const EachName& each) {
  Result<unsigned> scanned{Order::bytes | Order::dots_first};
  std::string previous_key, extents_of;
  bool first_key = true, in_extents = false;
  std::uint64_t blocks_begun = 0;  // blocks after the first that start with a record to compare
  std::uint32_t position = 0;
  for (;;) {
    const Step step = read_record(image, cache, dir, position);
    if (step.error != 0) return {.error = step.error};
    if (step.kind == Read::end) break;
    position = step.next();
    const Record& record = step.record;
    if (in_extents) {
      if (record.name != extents_of || record.is_directory()) return {.error = EIO};
      in_extents = (record.flags & Record::more_extents) != 0;
      if (step.at % block_size == 0) ++blocks_begun;
      continue;
    }
    if (record.is_self_or_parent()) continue;
    if (step.at % block_size == 0 && step.at > 0) ++blocks_begun;
    const std::string_view key = order_key(record.name);
    for (Order::Kind order : {Order::bytes, Order::dots_first}) {
      if (!first_key && compare(order, previous_key, key) > 0) scanned.value &= ~unsigned{order};
    }
    if (scanned.value != Order::unordered) previous_key.assign(key);
    first_key = false;
    if ((record.flags & Record::associated) != 0) continue;
    std::optional<std::string_view> shown = iso9660::dos_name(record.name);
    if (!shown) return {.error = EIO};
    in_extents = (record.flags & Record::more_extents) != 0;
    if (in_extents && record.is_directory()) return {.error = EIO};
    if (in_extents) extents_of.assign(record.name);
    each(*shown, step.at);
  }
  if (in_extents) return {.error = EIO};
  if (dir.blocks() > 1 && blocks_begun < dir.blocks() - 1) scanned.value = Order::unordered;
  return scanned;
}

Result<ScannedDirectory> scan_whole(Image& image, BlockCache& cache, const Directory& dir,
                                    std::size_t most_indexed) {
  ScannedDirectory fresh;
  std::size_t names = 0;
  // What a directory of more names has of it is never kept: the reading
  // holds no more than the few names an index in order may.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> index;
  const Result<unsigned> scanned =
      scan(image, cache, dir, [&](std::string_view name, std::uint32_t offset) {
        if (++names <= indexed_names_in_order) index.emplace_back(name_hash(name), offset);
      });
  if (scanned.error != 0) return {.error = scanned.error};
  fresh.order = (scanned.value & Order::dots_first) != 0 ? Order::dots_first
                : (scanned.value & Order::bytes) != 0    ? Order::bytes
                                                         : Order::unordered;
  if (fresh.order != Order::unordered && names <= indexed_names_in_order) {
    std::sort(index.begin(), index.end());
    fresh.indexed_in_order = true;
    fresh.in_order_index = std::move(index);
  } else if (fresh.order == Order::unordered && names > most_indexed) {
    fresh.refused = true;
  } else if (fresh.order == Order::unordered) {
    fresh.by_hash.reserve(names);
    std::size_t again = 0;
    const int error = scan(image, cache, dir, [&](std::string_view name, std::uint32_t offset) {
                        if (again++ < names) fresh.by_hash.emplace_back(name_hash(name), offset);
                      }).error;
    if (error != 0) return {.error = error};
    // Read twice, the directory must give as many names twice.
    if (again != names) return {.error = EIO};
    std::sort(fresh.by_hash.begin(), fresh.by_hash.end());
  }
  return {std::move(fresh)};
}

Lookup find(Image& image, BlockCache& cache, const Directory& dir, const ScannedDirectory& scanned,
            std::string_view name, std::optional<std::uint32_t> after) {
  if (scanned.refused) return {.error = directory_too_large};
  if (scanned.order != Order::unordered && !scanned.indexed_in_order) {
    // The records DOS shows under `name`: "NAME" and "NAME." (a file
    // without an extension), each with any version. In either order the
    // key "NAME." sorts after "NAME", which it extends, and the directory
    // was found to keep its order when read whole: where a "NAME" is
    // found, any "NAME." lies after it and is not searched for.
    std::optional<std::uint32_t> first;
    const std::string with_dot = std::string(name) + ".";
    for (std::string_view key : {name, std::string_view(with_dot)}) {
      if (key.ends_with('.') && key.size() == name.size()) continue;  // "NAME." stands for "NAME"
      const Position found = search(image, cache, dir, scanned.order, key, after);
      if (found.error != 0) return {.error = found.error};
      if (found.value && (!first || *found.value < *first)) first = found.value;
      if (first) break;
    }
    if (!first) return {};
    return entry_at(image, cache, dir, *first, name);
  }
  // Either index holds every record a name is given by, in the order
  // they lie under each hash: the first that has the name wins.
  const auto& index = scanned.indexed_in_order ? scanned.in_order_index : scanned.by_hash;
  const std::uint32_t hash = name_hash(name);
  auto range =
      std::equal_range(index.begin(), index.end(), std::pair<std::uint32_t, std::uint32_t>{hash, 0},
                       [](const auto& a, const auto& b) { return a.first < b.first; });
  // Reading a record goes through the block cache only: the index, and
  // the range within it, stay where they are.
  for (auto it = range.first; it != range.second; ++it) {
    Lookup found = entry_at(image, cache, dir, it->second, name);
    if (found.error != 0 || found.value) return found;
  }
  return {};
}

Position search(Image& image, BlockCache& cache, const Directory& dir, Order::Kind order,
                std::string_view key, std::optional<std::uint32_t> after) {
  std::uint64_t start = 0, low = 1, count = dir.blocks() > 1 ? dir.blocks() - 1 : 0;
  while (count > 0) {
    const std::uint64_t half = count / 2, middle = low + half;
    const auto offset = static_cast<std::uint32_t>(middle * block_size);
    const Step first = read_record(image, cache, dir, offset);
    if (first.error != 0) return {.error = first.error};
    if (first.kind != Read::record || first.at != offset || first.record.is_self_or_parent()) {
      return {.error = EIO};
    }
    if (compare(order, order_key(first.record.name), key) < 0) {
      start = middle;
      low = middle + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  auto position = static_cast<std::uint32_t>(start * block_size);
  if (after && *after > position && *after / block_size == start) {
    // The records before it sort no later than it does, as the directory
    // was found to keep its order when read whole.
    const Step there = read_record(image, cache, dir, *after);
    if (there.error != 0) return {.error = there.error};
    if (there.kind == Read::record && there.at == *after && !there.record.is_self_or_parent() &&
        compare(order, order_key(there.record.name), key) < 0) {
      position = *after;
    }
  }
  for (;;) {
    const Step step = read_record(image, cache, dir, position);
    if (step.error != 0) return {.error = step.error};
    if (step.kind == Read::end) return {};
    position = step.next();
    if (step.record.is_self_or_parent()) continue;
    const int against = compare(order, order_key(step.record.name), key);
    if (against > 0) return {};
    if (against == 0 && (step.record.flags & Record::associated) == 0) return {step.at};
  }
}

}  // namespace dos::disc
