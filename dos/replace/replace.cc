#include "dos/replace/replace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/io/budgets.h"
#include "dos/io/interruption.h"
#include "dos/replace/replacing-file.h"

namespace dos {

namespace {

// A hidden name beside `target` that no other run and no earlier file of
// this run has: the process's number and a count.
std::string temporary_name(const std::string& target) {
  static std::atomic<unsigned> serial{0};
  const std::size_t end = target.find_last_of(host::path_separators());
  const std::size_t dir_size = end == std::string::npos ? 0 : end + 1;
  // ".PID.COUNT.tmp", the numbers in decimal: put by to_chars, which
  // reads no format for every file replaced.
  char process[24];
  char count[24];
  const std::string_view process_digits(
      process, std::to_chars(process, process + sizeof process, host::process_id()).ptr);
  const std::string_view count_digits(count,
                                      std::to_chars(count, count + sizeof count, serial++).ptr);
  constexpr std::string_view ending = ".tmp";
  // Made in one string, sized once.
  std::string name;
  name.reserve(target.size() + 3 + process_digits.size() + count_digits.size() + ending.size());
  name.append(target, 0, dir_size).append(1, '.').append(target, dir_size);
  name.append(1, '.').append(process_digits).append(1, '.').append(count_digits).append(ending);
  return name;
}

// The hidden names this run found in each directory it writes to, by the
// name of the target each was beside, looked for once a directory: those
// of a target are removed when the run replaces it, where no live run
// holds them.
std::map<std::string, std::map<std::string, std::vector<std::pair<std::string, long>>, std::less<>>>
    leftovers;

// `dir` is the directory of `target`, with its final separator.
void remove_leftovers_beside(const std::string& target, const std::string& dir) {
  auto [found, first] = leftovers.try_emplace(dir);
  auto& in_dir = found->second;
  if (first) {
    host::list_names(dir, [&](std::string_view name) {
      std::optional<HiddenName> hidden = parse_hidden_name(name);
      if (hidden && hidden->process != host::process_id()) {
        in_dir[std::string(hidden->target)].emplace_back(std::string(name), hidden->process);
      }
    });
  }
  if (in_dir.empty()) return;
  auto of_target = in_dir.find(std::string_view(target).substr(dir.size()));
  if (of_target == in_dir.end()) return;
  for (const auto& [name, process] : of_target->second) host::remove_abandoned(dir + name, process);
  in_dir.erase(of_target);
}

// The disc's host path, where links onto it are refused; "" for none.
std::string refused_disc;

// Whether `target`, reached through a link, names a file on the disc or
// lands in a directory there.
bool lands_on_disc(const host::Target& target) {
  if (refused_disc.empty()) return false;
  if (target.exists && host::lies_within(target.path, refused_disc)) return true;
  const std::string dir = host::directory_of(target.path);
  return host::lies_within(dir.empty() ? "." : dir, refused_disc);
}

class ReplacingFile : public NewFile {
 public:
  // `temporary` is the file's name beside the target, "" while it has
  // none; `replaces`: the target existed when the file was started.
  // `held`: the interruption's slot that holds `temporary`, -1 for none.
  ReplacingFile(std::unique_ptr<host::WrittenFile> file, std::string target, std::string temporary,
                bool replaces, int held = -1)
      : file_(std::move(file)),
        target_(std::move(target)),
        temporary_(std::move(temporary)),
        replaces_(replaces),
        held_(held) {}
  ~ReplacingFile() override { drop(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  int write(const char* data, std::size_t size) override {
    return file_ == nullptr ? EBADF : file_->write(data, size);
  }

  int commit() override {
    if (file_ == nullptr) return EBADF;
    std::unique_ptr<host::WrittenFile> file = std::move(file_);
    if (temporary_.empty()) {
      int error = replaces_ ? EEXIST : file->link_as(target_);
      if (error == 0) {
        error = file->close();
        // The target did not exist before: without it, it is as it was.
        if (error != 0) host::remove_file(target_);
        return error;
      }
      if (error != EEXIST) {
        file->close();
        return error;
      }
      // The target exists (or has appeared since): the file replaces it
      // by a hidden name, given only now and locked before it has it.
      // The lock, the descriptor kept for it and that descriptor's close
      // cost three calls a file, and none can go: without the lock a run
      // in another process namespace, where this process's number means
      // nothing, could take the hidden name for a dead run's and remove
      // it between the link and the rename; without the second descriptor
      // the lock would end with the checked close below, which must come
      // before the rename so that a file whose bytes did not reach the
      // disk never replaces the one there.
      if (int locked = file->lock()) {
        file->close();
        return locked;
      }
      if (int closed = file->close()) return closed;
      int attempts = 0;
      return file->put_over(target_, [&] {
        return ++attempts > budget::names_tried_beside ? std::string() : temporary_name(target_);
      });
    }
    int error = file->close();
    if (error == 0) error = host::rename_over(temporary_, target_);
    if (error != 0) host::remove_file(temporary_);
    release();
    return error;
  }

  void discard() override { drop(); }

 private:
  void drop() {
    if (file_ != nullptr) file_->close();
    file_.reset();
    if (!temporary_.empty()) host::remove_file(temporary_);
    release();
  }

  void release() {
    temporary_.clear();
    interruption::release_name(held_);
    held_ = -1;
  }

  std::unique_ptr<host::WrittenFile> file_;
  std::string target_;
  std::string temporary_;
  bool replaces_;
  int held_;  // the interruption's slot for the temporary name
};

// The read-ahead buffers of the files compared, kept for the run: a run
// compares one list copy after another, each in a buffer of its own size,
// and would otherwise take and give back that much for every area. A few
// files compared at once (the control file is open across the run) each
// take one; past those, a file has its own. Plain arrays, so that nothing
// is left to tear down at the process's end while a file is still open.
constexpr int kept_buffers = 4;
constexpr std::size_t kept_buffer_size = budget::buffer_bytes;
char kept_buffer[kept_buffers][kept_buffer_size];
bool kept_buffer_taken[kept_buffers];

// A kept buffer not taken, or -1 where all are.
int take_kept_buffer() {
  for (int slot = 0; slot < kept_buffers; ++slot) {
    if (!kept_buffer_taken[slot]) {
      kept_buffer_taken[slot] = true;
      return slot;
    }
  }
  return -1;
}

// The bytes of a target read ahead for one compare, at most.
constexpr std::size_t compared_bytes = budget::buffer_bytes;

// A file that replaces its target by the function it was given.
class UnlessEqualBy final : public UnlessEqual {
 public:
  UnlessEqualBy(std::unique_ptr<Input> earlier,
                std::function<Result<std::unique_ptr<NewFile>>()> start)
      : UnlessEqual(std::move(earlier)), start_(std::move(start)) {}

 private:
  Result<std::unique_ptr<NewFile>> start_replacement() override { return start_(); }
  std::function<Result<std::unique_ptr<NewFile>>()> start_;
};

}  // namespace

UnlessEqual::UnlessEqual(std::unique_ptr<Input> earlier) : earlier_(std::move(earlier)) {}

UnlessEqual::~UnlessEqual() {
  if (kept_ >= 0) kept_buffer_taken[kept_] = false;
}

int UnlessEqual::write(const char* data, std::size_t size) {
  if (file_ == nullptr && earlier_ != nullptr) {
    if (earlier_holds(data, size)) {
      agreed_ += size;
      return 0;
    }
    if (int error = start()) return error;
  }
  return file_ == nullptr ? EBADF : file_->write(data, size);
}

int UnlessEqual::commit() {
  if (file_ == nullptr && earlier_ != nullptr) {
    // Equal to the last byte, and the target ends there too.
    if (earlier_ends()) {
      earlier_.reset();
      return 0;
    }
    if (int error = start()) return error;
  }
  return file_ == nullptr ? EBADF : file_->commit();
}

void UnlessEqual::discard() {
  earlier_.reset();
  if (file_ != nullptr) file_->discard();
}

bool UnlessEqual::earlier_holds(const char* data, std::size_t size) {
  while (size > 0) {
    if (begin_ == end_ && !fill()) return false;
    const std::size_t some = std::min(size, end_ - begin_);
    if (std::memcmp(buffer_ + begin_, data, some) != 0) return false;
    begin_ += some;
    data += some;
    size -= some;
  }
  return true;
}

bool UnlessEqual::earlier_ends() {
  return begin_ == end_ && !fill() && !read_failed_;
}

bool UnlessEqual::fill() {
  if (buffer_ == nullptr) take_buffer();
  Result<std::size_t> got = earlier_->read(buffer_, compared_bytes);
  read_failed_ = !got.ok();
  begin_ = 0;
  end_ = got.ok() ? got.value : 0;
  return end_ > 0;
}

// A kept buffer where one is free, else one of its own, filled by the
// read alone: nothing is spent clearing it first.
void UnlessEqual::take_buffer() {
  kept_ = take_kept_buffer();
  if (kept_ >= 0) {
    buffer_ = kept_buffer[kept_];
    return;
  }
  own_buffer_ = std::make_unique_for_overwrite<char[]>(compared_bytes);
  buffer_ = own_buffer_.get();
}

// The file that replaces the target, begun with the bytes that agreed,
// read again from the target: they were just read from it as equal.
int UnlessEqual::start() {
  Result<std::unique_ptr<NewFile>> made = start_replacement();
  if (!made.ok()) {
    earlier_.reset();
    return made.error;
  }
  file_ = std::move(made.value);
  const int error = agreed_ == 0 ? 0 : write_agreed();
  earlier_.reset();
  return error;
}

int UnlessEqual::write_agreed() {
  if (int error = earlier_->rewind()) return error;
  for (std::uint64_t left = agreed_; left > 0;) {
    const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(left, compared_bytes));
    Result<std::size_t> got = earlier_->read(buffer_, ask);
    if (!got.ok()) return got.error;
    // Shorter than it was a moment ago: changed meanwhile by someone
    // else, so the bytes that agreed are not there to take.
    if (got.value == 0) return EIO;
    if (int error = file_->write(buffer_, got.value)) return error;
    left -= got.value;
  }
  return 0;
}

std::unique_ptr<NewFile> replacing_unless_equal(
    std::unique_ptr<Input> earlier, std::function<Result<std::unique_ptr<NewFile>>()> start) {
  return std::make_unique<UnlessEqualBy>(std::move(earlier), std::move(start));
}

std::optional<HiddenName> parse_hidden_name(std::string_view name) {
  constexpr std::string_view ending = ".tmp";
  if (!name.starts_with('.') || !name.ends_with(ending)) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - ending.size());
  // ".<n>", then ".<process>", each of digits only, from the end.
  auto digits_at_end = [&rest]() -> std::optional<std::string_view> {
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view digits = rest.substr(dot + 1);
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    rest = rest.substr(0, dot);
    return digits;
  };
  if (!digits_at_end()) return std::nullopt;
  std::optional<std::string_view> process = digits_at_end();
  if (!process || rest.empty()) return std::nullopt;
  long number = 0;
  for (char digit : *process) number = number * 10 + (digit - '0');
  if (number <= 0) return std::nullopt;
  return HiddenName{rest, number};
}

void refuse_links_onto(std::string disc) {
  refused_disc = std::move(disc);
}

bool link_leads_onto_disc(const std::string& path) {
  if (refused_disc.empty()) return false;
  Result<host::Target> found = host::look_at(path);
  return found.ok() && found.value.path != path && lands_on_disc(found.value);
}

Result<std::unique_ptr<NewFile>> start_replacing(const std::string& requested,
                                                 const host::Target* seen) {
  // What the caller saw is enough: it looked at `requested` itself, with
  // no link followed, a moment ago (the file it compared, by the very
  // descriptor it read, or a name not there). Where the file lands is
  // pinned by the directory the path reaches (held open by the operator's
  // side) and the *at calls that make and rename it; a file put under the
  // name meanwhile is renamed over, whatever it is, as after a look of our
  // own, which could have been overtaken the same way.
  Result<host::Target> looked;
  if (seen == nullptr) {
    looked = host::look_at(requested);
    if (!looked.ok()) return {.error = looked.error};
  }
  const host::Target& target = seen != nullptr ? *seen : looked.value;
  if (target.directory) return {.error = EISDIR};
  if (target.special) return {.error = not_a_file};
  if (target.exists && target.refused != 0) return {.error = target.refused};
  // Where the open could not tell whether the host lets the file be
  // replaced, the host is asked now, only as it is to be. A file gone
  // meanwhile refuses nothing: the new one is made in its place, as where
  // none had been found.
  if (target.exists && target.access_unknown) {
    const int refused = host::write_refused(target.path);
    if (refused != 0 && refused != ENOENT) return {.error = refused};
  }
  if (target.path != requested && lands_on_disc(target)) return {.error = link_onto_disc};
  const std::string dir = host::directory_of(target.path);
  remove_leftovers_beside(target.path, dir);
  Result<std::unique_ptr<host::WrittenFile>> unnamed = host::create_unnamed(dir, target);
  if (unnamed.ok()) {
    return {
        std::make_unique<ReplacingFile>(std::move(unnamed.value), target.path, "", target.exists)};
  }
  // None here: a named file then, which reports its own failure where the
  // directory is the cause.
  for (int attempt = 0; attempt < budget::names_tried_beside; ++attempt) {
    std::string temporary = temporary_name(target.path);
    // Held for an interruption before the file is made: a signal that
    // comes while it is made is delivered as that returns.
    const int held = interruption::hold_name(temporary);
    Result<std::unique_ptr<host::WrittenFile>> made = host::create_new(temporary, target);
    if (made.ok()) {
      // Locked at once: a run that finds it a moment later sees its
      // writer live by its process too.
      made.value->lock();
      return {std::make_unique<ReplacingFile>(std::move(made.value), target.path,
                                              std::move(temporary), target.exists, held)};
    }
    interruption::release_name(held);
    if (made.error != EEXIST) return {.error = made.error};
  }
  return {.error = EEXIST};
}

}  // namespace dos
