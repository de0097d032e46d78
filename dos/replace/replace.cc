#include "dos/replace/replace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/replace/replacing-file.h"

namespace dos {

namespace {

// Names tried beside a target before the run gives up on it.
constexpr int most_attempts = 100;

// A hidden name beside `target` that no other run and no earlier file of
// this run has: the process's number and a count.
std::string temporary_name(const std::string& target) {
  static std::atomic<unsigned> serial{0};
  const std::string dir = host::directory_of(target);
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", host::process_id(), serial++);
  return dir + "." + target.substr(dir.size()) + suffix;
}

class ReplacingFile : public NewFile {
 public:
  // `temporary` is the file's name beside the target, "" while it has none.
  ReplacingFile(std::unique_ptr<host::WrittenFile> file, std::string target, std::string temporary)
      : file_(std::move(file)), target_(std::move(target)), temporary_(std::move(temporary)) {}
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
      int error = file->link_as(target_);
      if (error == 0) {
        error = file->close();
        // The target did not exist before: without it, it is as it was.
        if (error != 0) host::remove_file(target_);
        return error;
      }
      // Where the target has appeared since, the file replaces it as it
      // would have replaced an older one: under a temporary name, renamed.
      for (int attempt = 0; error == EEXIST && attempt < most_attempts; ++attempt) {
        std::string temporary = temporary_name(target_);
        error = file->link_as(temporary);
        if (error == 0) temporary_ = std::move(temporary);
      }
      if (error != 0) {
        file->close();
        return error;
      }
    }
    int error = file->close();
    if (error == 0) error = host::rename_over(temporary_, target_);
    if (error != 0) host::remove_file(temporary_);
    temporary_.clear();
    return error;
  }

  void discard() override { drop(); }

 private:
  void drop() {
    if (file_ != nullptr) file_->close();
    file_.reset();
    if (!temporary_.empty()) host::remove_file(temporary_);
    temporary_.clear();
  }

  std::unique_ptr<host::WrittenFile> file_;
  std::string target_;
  std::string temporary_;
};

// What a file that may turn out equal to its target holds back.
constexpr std::size_t most_held_while_equal = std::size_t{1} << 20;

class UnlessEqual : public NewFile {
 public:
  UnlessEqual(std::unique_ptr<Input> earlier,
              std::function<Result<std::unique_ptr<NewFile>>()> start)
      : earlier_(std::move(earlier)), start_(std::move(start)) {}

  int write(const char* data, std::size_t size) override {
    if (file_ == nullptr && earlier_ != nullptr) {
      if (held_.size() + size <= most_held_while_equal && earlier_holds(data, size)) {
        held_.append(data, size);
        return 0;
      }
      if (int error = start()) return error;
    }
    return file_ == nullptr ? EBADF : file_->write(data, size);
  }

  int commit() override {
    if (file_ == nullptr && earlier_ != nullptr) {
      // Equal to the last byte, and the target ends there too.
      if (earlier_ends()) {
        earlier_.reset();
        held_.clear();
        return 0;
      }
      if (int error = start()) return error;
    }
    return file_ == nullptr ? EBADF : file_->commit();
  }

  void discard() override {
    earlier_.reset();
    if (file_ != nullptr) file_->discard();
  }

 private:
  // Whether the target's next bytes are `data`; a read error counts as
  // bytes that differ.
  bool earlier_holds(const char* data, std::size_t size) {
    while (size > 0) {
      if (begin_ == end_ && !fill()) return false;
      const std::size_t some = std::min(size, end_ - begin_);
      if (std::memcmp(buffer_.get() + begin_, data, some) != 0) return false;
      begin_ += some;
      data += some;
      size -= some;
    }
    return true;
  }

  // Whether the target ends where the bytes written do.
  bool earlier_ends() { return begin_ == end_ && !fill() && !read_failed_; }

  // The target's next block; false at its end or on a read error.
  bool fill() {
    // Filled by the read alone: nothing is spent clearing it first.
    if (buffer_ == nullptr) buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
    Result<std::size_t> got = earlier_->read(buffer_.get(), buffer_size);
    read_failed_ = !got.ok();
    begin_ = 0;
    end_ = got.ok() ? got.value : 0;
    return end_ > 0;
  }

  // The file that replaces the target, begun with what was held back.
  int start() {
    earlier_.reset();
    Result<std::unique_ptr<NewFile>> made = start_();
    if (!made.ok()) return made.error;
    file_ = std::move(made.value);
    const int error = held_.empty() ? 0 : file_->write(held_.data(), held_.size());
    held_.clear();
    return error;
  }

  std::unique_ptr<Input> earlier_;
  std::function<Result<std::unique_ptr<NewFile>>()> start_;
  std::unique_ptr<NewFile> file_;
  std::string held_;
  static constexpr std::size_t buffer_size = std::size_t{64} * 1024;
  std::unique_ptr<char[]> buffer_;  // the target's bytes read ahead
  std::size_t begin_ = 0, end_ = 0;
  bool read_failed_ = false;
};

}  // namespace

std::unique_ptr<NewFile> replacing_unless_equal(
    std::unique_ptr<Input> earlier, std::function<Result<std::unique_ptr<NewFile>>()> start) {
  return std::make_unique<UnlessEqual>(std::move(earlier), std::move(start));
}

Result<std::unique_ptr<NewFile>> start_replacing(const std::string& requested, bool known_absent) {
  Result<host::Target> found =
      known_absent ? Result<host::Target>{{requested}} : host::look_at(requested);
  if (!found.ok()) return {.error = found.error};
  const host::Target& target = found.value;
  if (target.directory) return {.error = EISDIR};
  if (target.exists && target.refused != 0) return {.error = target.refused};
  if (!target.exists) {
    Result<std::unique_ptr<host::WrittenFile>> unnamed =
        host::create_unnamed(host::directory_of(target.path));
    if (unnamed.ok()) {
      return {std::make_unique<ReplacingFile>(std::move(unnamed.value), target.path, "")};
    }
    // None here: a named file then, which reports its own failure where
    // the directory is the cause.
  }
  for (int attempt = 0; attempt < most_attempts; ++attempt) {
    std::string temporary = temporary_name(target.path);
    Result<std::unique_ptr<host::WrittenFile>> made = host::create_new(temporary, target);
    if (made.ok()) {
      return {std::make_unique<ReplacingFile>(std::move(made.value), target.path,
                                              std::move(temporary))};
    }
    if (made.error != EEXIST) return {.error = made.error};
  }
  return {.error = EEXIST};
}

}  // namespace dos
