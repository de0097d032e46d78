#include "dos/copy/read-ahead.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <queue>
#include <utility>

#include "dos/drives/drives.h"
#include "dos/io/budgets.h"
#include "dos/text/text.h"

namespace dos {

namespace {

constexpr std::size_t chunk_size = budget::buffer_bytes;

// Bytes held ahead: where the host gives no more (a limit such as
// ulimit -v), what is held stays and the rest of the list is read at its
// turn, as a list was before lists were read ahead.
class HeldBytes {
 public:
  // Room for `more` bytes past those held, growing twofold up to `most`
  // in all; false where the memory is not there.
  bool make_room(std::size_t more, std::size_t most) {
    if (more <= capacity_ - size_) return true;
    const std::size_t wanted = std::max(size_ + more, std::min(capacity_ * 2, most));
    void* grown = std::realloc(data_.get(), wanted);
    if (grown == nullptr) return false;
    (void)data_.release();
    data_.reset(static_cast<char*>(grown));
    capacity_ = wanted;
    return true;
  }
  // The room past the bytes held given back to the host.
  void fit() {
    if (capacity_ == size_) return;
    if (size_ == 0) {
      release();
      return;
    }
    void* fitted = std::realloc(data_.get(), size_);
    if (fitted == nullptr) return;  // kept as it was
    (void)data_.release();
    data_.reset(static_cast<char*>(fitted));
    capacity_ = size_;
  }
  char* end() { return data_.get() + size_; }
  void grow(std::size_t count) { size_ += count; }
  // What the bytes held take of the host's memory.
  std::size_t capacity() const { return capacity_; }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  void release() { *this = HeldBytes(); }

 private:
  HostMemory data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A list's bytes read ahead, then what its own reads would have given
// next: the failure that ended them (again at every read, as a file gives
// it), the rest of a list read in part, or its end.
class HeldList : public Input {
 public:
  HeldList(HeldBytes bytes, int error, std::unique_ptr<Input> rest,
           std::optional<std::uint64_t> size)
      : bytes_(std::move(bytes)), error_(error), rest_(std::move(rest)), size_(size) {}

  Result<std::size_t> read(char* data, std::size_t size) override {
    if (given_ < bytes_.size()) {
      const std::size_t count = std::min(size, bytes_.size() - given_);
      std::memcpy(data, bytes_.data() + given_, count);
      given_ += count;
      // Held no longer than needed.
      if (given_ == bytes_.size()) {
        bytes_.release();
        given_ = 0;
      }
      return {count};
    }
    if (error_ != 0) return {0, error_};
    if (rest_ != nullptr) return rest_->read(data, size);
    return {0};
  }
  std::optional<std::uint64_t> size() const override { return size_; }

 private:
  HeldBytes bytes_;
  std::size_t given_ = 0;
  int error_;
  std::unique_ptr<Input> rest_;
  std::optional<std::uint64_t> size_;
};

constexpr std::uint64_t unknown = std::numeric_limits<std::uint64_t>::max();

// Where a directory found begins on its disc; `unknown` where that cannot
// be told.
std::uint64_t place_of(const std::optional<FoundDirectory>& directory) {
  return directory && directory->place ? *directory->place : unknown;
}

}  // namespace

ReadAhead::ReadAhead(DriveTable& drives, char drive, bool planned, const ReadAheadBudget& budget)
    : drives_(drives), budget_(budget) {
  budget_.sources = std::max<std::size_t>(budget_.sources, 1);
  planned_ = planned && on_disc(drive);
}

bool ReadAhead::on_disc(char letter) {
  for (const auto& [known, placed] : drives_seen_) {
    if (known == letter) return placed;
  }
  const Result<Drive*> drive = drives_.drive(letter);
  const Result<std::optional<std::uint64_t>> root =
      drive.ok() ? drive.value->place({}) : Result<std::optional<std::uint64_t>>{};
  const bool placed = root.ok() && root.value.has_value();
  // A drive that could not tell, as a disc changed, is asked again.
  if (root.ok()) drives_seen_.emplace_back(letter, placed);
  return placed;
}

void ReadAhead::read(const std::vector<const DosPath*>& sources) {
  // Into the room of the window before.
  sources_.assign(sources.begin(), sources.end());
  opened_.clear();
  opened_.resize(sources_.size());
  batch_end_ = 0;
  looked_up_end_ = 0;
  if (!planned_) return;
  look_up(0);
}

void ReadAhead::look_up(std::size_t from) {
  // The sources held at once, within the bytes the budget gives them:
  // their paths' text is held twice, as names and as typed.
  std::size_t end = from;
  for (std::size_t taken = 0; end < sources_.size(); ++end) {
    const std::size_t cost = sources_[end] == nullptr
                                 ? budget::read_ahead_area_bytes
                                 : held_area_bytes(2 * sources_[end]->text.size());
    if (end > from && cost > budget_.held - std::min(taken, budget_.held)) break;
    taken += cost;
  }
  looked_up_end_ = end;
  // The lookups first, each directory on the way to a list read in the
  // order of its place, as its parent's records tell it: the one nearest
  // the start of those whose places are known comes next. Mastering tools
  // put a directory after its parent, so the head moves forward.
  struct Step {
    std::uint64_t place;  // of the directory `level` names on the way
    std::size_t source, level;
    // That directory as found, where the step before found it: the list
    // is opened in it with no lookup of its path again.
    const std::optional<FoundDirectory>* found;
  };
  auto later = [](const Step& a, const Step& b) {
    return a.place != b.place ? a.place > b.place : a.source > b.source;
  };
  std::priority_queue<Step, std::vector<Step>, decltype(later)> steps(later);
  for (std::size_t i = from; i < end; ++i) {
    if (sources_[i] == nullptr || !on_disc(sources_[i]->drive)) continue;
    steps.push({0, i, 0, nullptr});  // the root
  }
  while (!steps.empty()) {
    const Step step = steps.top();
    steps.pop();
    const DosPath& source = *sources_[step.source];
    const std::size_t levels = source.names.empty() ? 0 : source.names.size() - 1;
    if (step.level == levels) {
      // Opened in the directory found on the way, where it was: the disc
      // is not walked from its root again.
      const std::optional<FoundDirectory>& directory =
          step.found != nullptr ? *step.found : directory_of(source, levels);
      opened_[step.source] = directory ? open_for_reading(source, *directory, drives_)
                                       : open_for_reading(source, drives_);
      continue;
    }
    const std::size_t next =
        step.level < budget::ordered_directory_levels ? step.level + 1 : levels;
    const std::optional<FoundDirectory>& directory = directory_of(source, next);
    const std::uint64_t place = place_of(directory);
    // A way that cannot be followed is opened last, to fail as it will.
    if (place == unknown) {
      steps.push({place, step.source, levels, nullptr});
    } else {
      steps.push({place, step.source, next, next == levels ? &directory : nullptr});
    }
  }
  // The directories found serve this part's lookups alone: a next part's
  // finds the few above its areas again (from blocks the drive keeps),
  // and the run does not hold one for each area looked up.
  last_asked_ = nullptr;
  directories_.clear();
}

const std::optional<FoundDirectory>& ReadAhead::directory_of(const DosPath& source,
                                                             std::size_t levels) {
  // The directory's path as typed, made in a buffer kept for the run: most
  // directories asked for are known already, and no path is made for them.
  DriveNames& typed = typed_buffer_;
  typed.clear();
  for (std::size_t i = 0; i < levels; ++i) typed.push_back(source.names[i]);
  // The steps of a part come in the order of places, so that the lists of
  // one directory ask for it one after another: the one asked for last is
  // looked at first.
  if (last_asked_ != nullptr && last_asked_->first == typed) return last_asked_->second;
  auto known = directories_.lower_bound(typed);
  if (known != directories_.end() && known->first == typed) {
    last_asked_ = &*known;
    return known->second;
  }
  std::optional<FoundDirectory> found;
  const Result<Drive*> drive = drives_.drive(source.drive);
  if (drive.ok()) {
    // Most paths name their directories as the disc has them: the drive is
    // asked for them at once, with no lookup before. Where they are not
    // there as typed, the case rule finds them, as it finds the list.
    Result<FoundDirectory> there = drive.value->find_directory(typed);
    if (there.ok() && there.value.place) {
      found = std::move(there.value);
    } else {
      DosPath directory;
      directory.drive = source.drive;
      directory.names.assign(source.names.begin(),
                             source.names.begin() + static_cast<std::ptrdiff_t>(levels));
      const Location dir = resolve(directory, Intent::open, drives_);
      if (dir.ok()) {
        Result<FoundDirectory> there = dir.drive->find_directory(dir.path);
        if (there.ok() && there.value.place) found = std::move(there.value);
      }
    }
  }
  last_asked_ = &*directories_.emplace_hint(known, typed, std::move(found));
  return last_asked_->second;
}

void ReadAhead::read_batch(std::size_t from) {
  // The lists of the batch by their places, each place asked of its list
  // once; in room kept for the run.
  std::vector<PlacedSource>& batch = batch_;
  batch.clear();
  std::uint64_t left = budget_.bytes;
  std::size_t end = from;
  for (; end < looked_up_end_; ++end) {
    const std::optional<OpenedSource>& slot = opened_[end];
    if (!slot || !slot->ok()) continue;
    const std::optional<std::uint64_t> place = slot->value->position();
    if (!place) continue;  // nothing to read ahead
    const std::optional<std::uint64_t> size = slot->value->size();
    // Each list held takes its size and the byte that finds its end.
    if (size && *size < left) {
      batch.push_back({*place, end});
      left -= *size + 1;
      continue;
    }
    // A list of no size told takes what is left, where anything is; one
    // larger than the whole budget is read at its turn, alone.
    if (!size && left > 0) batch.push_back({*place, end});
    if (!size || batch.empty()) ++end;
    break;
  }
  batch_end_ = end;
  read_in_order(batch);
}

void ReadAhead::read_in_order(std::vector<PlacedSource>& batch) {
  // Lists at one place keep the index's order.
  std::stable_sort(batch.begin(), batch.end(),
                   [](const PlacedSource& a, const PlacedSource& b) { return a.place < b.place; });
  // What is left of the budget counts the memory the lists held take
  // (their buffers' room), not only the bytes read into it: a list of the
  // size it told takes a buffer of that size and one byte, and one of no
  // size told grows twofold within what is left, then gives back its
  // room.
  std::size_t left = budget_.bytes;
  // What the rest of the run may need beside the lists held, taken from
  // the host first and given back once they are read, so that under a
  // limit of memory (ulimit -v) the lists held never take what the copies
  // need. Where the host has not that much, or not the bytes of a list,
  // what is held stays and the rest is read at its turn.
  headroom_.reset(static_cast<char*>(std::malloc(budget::read_ahead_headroom)));
  if (headroom_ == nullptr) return;
  for (const PlacedSource& placed : batch) {
    std::unique_ptr<Input>& input = opened_[placed.source]->value;
    const std::optional<std::uint64_t> size = input->size();
    // Read at its turn: a list whose size and end byte are more than what
    // is left, and one of no size told once nothing is left.
    if ((size && *size >= left) || (!size && left == 0)) continue;
    HeldBytes bytes;
    // A list of the size it told, and the one byte more that finds its
    // end; where that much memory is not there, it is read at its turn.
    const std::size_t most = size ? static_cast<std::size_t>(*size) + 1 : left;
    if (size && !bytes.make_room(most, most)) break;
    int error = 0;
    bool ended = false;
    bool short_of_memory = false;
    for (;;) {
      // Never more than `most` in all: the read past a list's told size
      // is the one byte that finds its end, and the check made there.
      const std::size_t room = std::min(chunk_size, most - bytes.size());
      // What could not be held is read at the list's turn.
      if (room == 0) break;
      if (!bytes.make_room(room, most)) {
        short_of_memory = true;
        break;
      }
      const Result<std::size_t> got = input->read(bytes.end(), room);
      if (!got.ok()) error = got.error;
      if (!got.ok() || got.value == 0) {
        ended = true;
        break;
      }
      bytes.grow(got.value);
    }
    if (!size) bytes.fit();
    left -= std::min(left, bytes.capacity());
    // A list that ended whole holds as many bytes as it gave.
    const std::optional<std::uint64_t> held_size =
        ended && error == 0 ? std::optional<std::uint64_t>(bytes.size()) : size;
    if (short_of_memory) headroom_.reset();
    input = std::make_unique<HeldList>(std::move(bytes), error, ended ? nullptr : std::move(input),
                                       held_size);
    if (short_of_memory) break;
  }
  headroom_.reset();
}

std::optional<OpenedSource> ReadAhead::take(std::size_t i) {
  if (i >= opened_.size()) return std::nullopt;
  if (planned_ && i >= looked_up_end_) look_up(i);
  if (planned_ && i >= batch_end_) read_batch(i);
  return std::exchange(opened_[i], std::nullopt);
}

}  // namespace dos
