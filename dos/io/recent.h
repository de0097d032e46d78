// The one policy of the kit's memories of directories read: the case
// rule's listings (dos/drives/directory-cache.h) and an image drive's
// directories (dos/disc/directory-memory.h). Their budgets are in
// budgets.h.
//
// A run looks into a few directories again and again and into most others
// a few times; a list that gives up the entry used longest ago serves
// both. The list is short (a few dozen entries), so it is a vector searched
// from the front, which costs less than any index would. Each entry carries
// when it was used last, rather than the vector being kept in the order of
// use: an area's new directory then costs one entry moved, not the whole
// list moved down by one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace dos {

// Values kept under keys, each with when it was used last, within a number
// of entries and a budget of bytes: a value's bytes are what its `bytes()`
// says when it is added. A new value makes room by giving up the entries
// used longest ago; one larger than the whole budget is kept alone (a
// memory that must not keep such a value refuses it before adding it).
template <typename Key, typename Value>
class RecentlyUsed {
 public:
  RecentlyUsed(std::size_t most_entries, std::size_t budget_bytes)
      : most_entries_(most_entries), budget_bytes_(budget_bytes) {}

  // The value kept under `key`, now the one used last; nothing where none
  // is. Good until the next add or drop. `key` is anything a Key compares
  // equal with, so that a lookup need not build a Key.
  template <typename Like>
  Value* find(const Like& key) {
    // The one used last is asked for again most often: an area's
    // directory, once for each name the case rule tries in it.
    if (last_ < entries_.size() && entries_[last_].key == key) return use(last_);
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      if (entries_[at].key == key) return use(at);
    }
    return nullptr;
  }

  // Whether a value is kept under `key`; the order of use stays as it is.
  template <typename Like>
  bool holds(const Like& key) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&key](const Kept& kept) { return kept.key == key; });
  }

  // Keeps `value` under `key`, which holds none yet, as the one used
  // last. Good until the next add or drop.
  Value& add(Key key, Value value) {
    const std::size_t size = value.bytes();
    while (!entries_.empty() &&
           (entries_.size() >= most_entries_ || bytes_ + size > budget_bytes_)) {
      drop_at(oldest());
    }
    bytes_ += size;
    entries_.push_back(Kept{std::move(key), std::move(value), size, ++uses_});
    last_ = entries_.size() - 1;
    return entries_.back().value;
  }

  // Gives up the entry used longest ago, of which there must be one, and
  // hands back its value: a memory of buffers fills a buffer it has given
  // up rather than making another.
  Value give_up_oldest() {
    const std::size_t at = oldest();
    Value value = std::move(entries_[at].value);
    drop_at(at);
    return value;
  }

  // Gives up every entry whose key `drops` is true of.
  template <typename Drops>
  void drop_if(Drops&& drops) {
    auto kept_end = std::remove_if(entries_.begin(), entries_.end(), [&](const Kept& kept) {
      if (!drops(kept.key)) return false;
      bytes_ -= kept.bytes;
      return true;
    });
    entries_.erase(kept_end, entries_.end());
  }

  // The bytes the values kept take, and the most they may.
  std::size_t bytes() const { return bytes_; }
  std::size_t budget() const { return budget_bytes_; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Kept {
    Key key;
    Value value;
    std::size_t bytes = 0;
    std::uint64_t used = 0;  // when it was added or found last
  };

  Value* use(std::size_t at) {
    entries_[at].used = ++uses_;
    last_ = at;
    return &entries_[at].value;
  }

  // Where the entry used longest ago is, of which there must be one.
  std::size_t oldest() const {
    std::size_t at = 0;
    for (std::size_t i = 1; i < entries_.size(); ++i) {
      if (entries_[i].used < entries_[at].used) at = i;
    }
    return at;
  }

  // Gives up the entry at `at`: the last one takes its place.
  void drop_at(std::size_t at) {
    bytes_ -= entries_[at].bytes;
    if (at + 1 != entries_.size()) entries_[at] = std::move(entries_.back());
    entries_.pop_back();
  }

  std::size_t most_entries_;
  std::size_t budget_bytes_;
  std::vector<Kept> entries_;  // in no order: each knows when it was used
  std::size_t bytes_ = 0;
  std::uint64_t uses_ = 0;  // the finds and adds so far
  std::size_t last_ = 0;    // where the one used last was, unless moved since
};

}  // namespace dos
