#include "dos/copy/read-ahead.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "dos/drives/drives.h"

namespace dos {

namespace {

constexpr std::size_t chunk_size = std::size_t{64} * 1024;

// A list's bytes read ahead, then what its own reads would have given
// next: the failure that ended them (again at every read, as a file gives
// it), the rest of a list read in part, or its end.
class HeldList : public Input {
 public:
  HeldList(std::string bytes, int error, std::unique_ptr<Input> rest,
           std::optional<std::uint64_t> size)
      : bytes_(std::move(bytes)), error_(error), rest_(std::move(rest)), size_(size) {}

  Result<std::size_t> read(char* data, std::size_t size) override {
    if (given_ < bytes_.size()) {
      const std::size_t count = std::min(size, bytes_.size() - given_);
      std::memcpy(data, bytes_.data() + given_, count);
      given_ += count;
      // Held no longer than needed.
      if (given_ == bytes_.size()) {
        std::string().swap(bytes_);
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
  std::string bytes_;
  std::size_t given_ = 0;
  int error_;
  std::unique_ptr<Input> rest_;
  std::optional<std::uint64_t> size_;
};

// Where the directory that holds `source` begins on its disc, as its
// parent's records say; `unknown` where that cannot be told.
constexpr std::uint64_t unknown = std::numeric_limits<std::uint64_t>::max();
std::uint64_t directory_place(std::string_view source) {
  const std::size_t cut = source.find_last_of("\\/");
  if (cut == std::string_view::npos) return unknown;
  const Location dir = resolve(source.substr(0, cut), Intent::open);
  if (!dir.ok()) return unknown;
  const Result<std::optional<std::uint64_t>> place = dir.drive->place(dir.path);
  return place.ok() && place.value ? *place.value : unknown;
}

}  // namespace

ReadAhead::ReadAhead(bool planned, ReadAheadBudget budget) : budget_(budget), planned_(planned) {
  budget_.sources = std::max<std::size_t>(budget_.sources, 1);
}

bool ReadAhead::on_disc(std::string_view source) {
  const char letter = parse_dos_path(source).drive;
  for (const auto& [known, placed] : drives_seen_) {
    if (known == letter) return placed;
  }
  const Result<Drive*> drive = drives().drive(letter);
  const Result<std::optional<std::uint64_t>> root =
      drive.ok() ? drive.value->place("") : Result<std::optional<std::uint64_t>>{};
  const bool placed = root.ok() && root.value.has_value();
  // A drive that could not tell, as a disc changed, is asked again.
  if (root.ok()) drives_seen_.emplace_back(letter, placed);
  return placed;
}

void ReadAhead::read(std::span<const std::string> sources) {
  opened_.clear();
  opened_.resize(sources.size());
  if (!planned_) return;
  // The lookups first, each list's directory read in the order of its
  // place: the directories lie together, and their parents' records, which
  // tell those places, are read already or lie with them.
  std::vector<std::pair<std::uint64_t, std::size_t>> lookups;  // place, source
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (on_disc(sources[i])) lookups.emplace_back(directory_place(sources[i]), i);
  }
  std::stable_sort(lookups.begin(), lookups.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::size_t> opened;
  for (const auto& [place, i] : lookups) {
    opened_[i] = open_for_reading(sources[i]);
    if (opened_[i]->ok() && opened_[i]->value->position()) opened.push_back(i);
  }
  read_in_order(std::move(opened));
}

void ReadAhead::read_in_order(std::vector<std::size_t> on_disc) {
  auto place = [this](std::size_t i) { return *opened_[i]->value->position(); };
  // Lists at one place keep the index's order.
  std::stable_sort(on_disc.begin(), on_disc.end(),
                   [&](std::size_t a, std::size_t b) { return place(a) < place(b); });
  std::size_t left = budget_.bytes;
  chunk_.resize(chunk_size);
  for (std::size_t i : on_disc) {
    std::unique_ptr<Input>& input = opened_[i]->value;
    const std::optional<std::uint64_t> size = input->size();
    // Read at its turn: a list larger than what is left, and one of no
    // size told once nothing is left.
    if ((size && *size > left) || (!size && left == 0)) continue;
    std::string bytes;
    if (size) bytes.reserve(static_cast<std::size_t>(*size));
    int error = 0;
    bool ended = false;
    for (;;) {
      std::size_t room = std::min(chunk_.size(), left - bytes.size());
      // A list of the size it told, all of it read: one more read finds
      // its end, and the check made there.
      if (room == 0 && size && bytes.size() == *size) room = 1;
      if (room == 0) break;
      const Result<std::size_t> got = input->read(chunk_.data(), room);
      if (!got.ok()) error = got.error;
      if (!got.ok() || got.value == 0) {
        ended = true;
        break;
      }
      bytes.append(chunk_.data(), got.value);
    }
    left -= std::min(left, bytes.size());
    // A list that ended whole holds as many bytes as it gave.
    const std::optional<std::uint64_t> held_size =
        ended && error == 0 ? std::optional<std::uint64_t>(bytes.size()) : size;
    input = std::make_unique<HeldList>(std::move(bytes), error, ended ? nullptr : std::move(input),
                                       held_size);
  }
}

std::optional<OpenedSource> ReadAhead::take(std::size_t i) {
  if (i >= opened_.size()) return std::nullopt;
  return std::exchange(opened_[i], std::nullopt);
}

}  // namespace dos
