#include "dos/text/textstream.h"

#include <cerrno>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>

#include "dos/io/budgets.h"
#endif

namespace dos {

namespace {

constexpr std::size_t read_buffer_size = budget::buffer_bytes;
constexpr char ctrl_z = 0x1A;

// Removes every CR from data[0, size) and returns the new size.
std::size_t drop_carriage_returns(char* data, std::size_t size) {
  char* cr = static_cast<char*>(std::memchr(data, '\r', size));
  if (cr == nullptr) return size;
  char* to = cr;
  const char* from = cr + 1;
  const char* end = data + size;
  while (from < end) {
    const char* next = static_cast<const char*>(std::memchr(from, '\r', end - from));
    const char* stop = next != nullptr ? next : end;
    std::memmove(to, from, stop - from);
    to += stop - from;
    from = stop + 1;
  }
  return to - data;
}

// The first CR or LF in [begin, end), or end.
const char* find_line_break(const char* begin, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - begin >= 16; begin += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    int found =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    if (found != 0) return begin + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  while (begin != end && *begin != '\r' && *begin != '\n') ++begin;
  return begin;
}

TextFile* open_files = nullptr;

}  // namespace

// --- reading -------------------------------------------------------------

TextReader::TextReader(Input& input) : input_(input), buffer_(new char[read_buffer_size]) {}

TextReader::TextReader(std::unique_ptr<Input> input)
    : owned_(std::move(input)), input_(*owned_), buffer_(new char[read_buffer_size]) {}

TextReader::~TextReader() = default;

bool TextReader::fill(bool clean) {
  begin_ = end_ = 0;
  clean_ = clean;
  while (!no_more_input_) {
    Result<std::size_t> got = input_.read(buffer_.get(), read_buffer_size);
    if (!got.ok()) {
      error_ = got.error != 0 ? got.error : EIO;
      no_more_input_ = true;
      return false;
    }
    if (got.value == 0) {
      no_more_input_ = true;
      return false;
    }
    std::size_t size = got.value;
    if (const void* z = std::memchr(buffer_.get(), ctrl_z, size)) {
      size = static_cast<const char*>(z) - buffer_.get();
      no_more_input_ = true;
    }
    end_ = clean ? drop_carriage_returns(buffer_.get(), size) : size;
    if (end_ > 0) return true;
  }
  return false;
}

void TextReader::make_clean() {
  if (clean_) return;
  end_ = begin_ + drop_carriage_returns(buffer_.get() + begin_, end_ - begin_);
  clean_ = true;
}

std::optional<std::string_view> TextReader::read_piece(std::size_t limit) {
  make_clean();
  assembled_.clear();
  while (assembled_.size() < limit) {
    if (begin_ == end_ && !fill(true)) {
      if (error_ != 0 || assembled_.empty()) return std::nullopt;
      return assembled_;
    }
    const char* start = buffer_.get() + begin_;
    std::size_t take = std::min(end_ - begin_, limit - assembled_.size());
    bool line_ends = false;
    if (const void* lf = std::memchr(start, '\n', take)) {
      take = static_cast<const char*>(lf) - start + 1;
      line_ends = true;
    }
    begin_ += take;
    bool complete = line_ends || assembled_.size() + take == limit;
    if (complete && assembled_.empty()) return std::string_view(start, take);
    assembled_.append(start, take);
    if (complete) break;
  }
  return assembled_;
}

std::optional<std::string_view> TextReader::read_line(std::size_t limit) {
  if (begin_ == end_ && !fill(false)) return std::nullopt;
  // Most lines lie whole in the buffer and end in LF or CR LF with no other
  // CR in them: then the line's text is in place, and it is looked at once.
  const char* start = buffer_.get() + begin_;
  const char* end = buffer_.get() + end_;
  const char* stop = find_line_break(start, end);
  if (stop != end && (*stop == '\n' || (stop + 1 != end && stop[1] == '\n'))) {
    std::size_t length = stop - start;
    begin_ += length + (*stop == '\n' ? 1 : 2);
    return std::string_view(start, std::min(length, limit));
  }
  return read_line_across(limit);
}

std::optional<std::string_view> TextReader::read_line_across(std::size_t limit) {
  assembled_.clear();
  bool any = false;
  for (;;) {
    if (begin_ == end_ && !fill(false)) {
      if (error_ != 0 || !any) return std::nullopt;
      return assembled_;
    }
    // The buffer is ours: the part of the line in it loses its CRs in place.
    char* start = buffer_.get() + begin_;
    std::size_t avail = end_ - begin_;
    const void* lf = std::memchr(start, '\n', avail);
    std::size_t length = lf ? static_cast<const char*>(lf) - start : avail;
    begin_ += lf ? length + 1 : length;
    length = drop_carriage_returns(start, length);
    if (length > 0) any = true;
    if (lf && assembled_.empty()) return std::string_view(start, std::min(length, limit));
    if (assembled_.size() < limit) {
      assembled_.append(start, std::min(length, limit - assembled_.size()));
    }
    if (lf) return assembled_;
  }
}

// --- writing -------------------------------------------------------------

TextWriter::TextWriter(Output& output, Buffering buffering, std::string display_name,
                       FailureHandler on_failure)
    : output_(output),
      buffering_(buffering),
      display_name_(std::move(display_name)),
      on_failure_(on_failure) {
  pending_.reserve(block_size * 2);
}

TextWriter::TextWriter(Terminal& terminal, std::string display_name, FailureHandler on_failure)
    : TextWriter(terminal, Buffering::none, std::move(display_name), on_failure) {
  terminal_ = &terminal;
}

TextWriter::~TextWriter() = default;

void TextWriter::emit(const char* data, std::size_t size) {
  if (error_ != 0 || size == 0) return;
  if (int error = output_.write(data, size)) fail(error);
}

void TextWriter::fail(int error) {
  error_ = error;
  pending_.clear();
  if (on_failure_ != nullptr) on_failure_(*this, error);
}

void TextWriter::write(std::string_view text) {
  if (error_ != 0) return;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    pending_.append(text.data(), lf == std::string_view::npos ? text.size() : lf);
    if (lf != std::string_view::npos) {
      // The line end put in byte by byte: an append of its own costs more
      // than the two bytes, at every line the kit writes.
      pending_.push_back('\r');
      pending_.push_back('\n');
      text.remove_prefix(lf + 1);
    } else {
      text = {};
    }
    if (buffering_ == Buffering::blocks) {
      std::size_t whole = pending_.size() - pending_.size() % block_size;
      if (whole > 0) {
        emit(pending_.data(), whole);
        if (error_ != 0) return;
        pending_.erase(0, whole);
      }
    }
  }
  if (buffering_ == Buffering::none) flush();
}

void TextWriter::write_host(std::string_view shown) {
  if (terminal_ == nullptr) {
    write(shown);
    return;
  }
  // Whatever is pending goes first, so that the order stays as written.
  flush();
  if (error_ != 0) return;
  std::string line;
  for (;;) {
    const std::size_t lf = shown.find('\n');
    line.append(shown.substr(0, lf));
    if (lf == std::string_view::npos) break;
    line.append("\r\n");
    shown.remove_prefix(lf + 1);
  }
  if (line.empty()) return;
  if (int error = terminal_->write_host(line.data(), line.size())) fail(error);
}

bool TextWriter::flush() {
  if (!pending_.empty()) {
    emit(pending_.data(), pending_.size());
    pending_.clear();
  }
  return error_ == 0;
}

// --- files ---------------------------------------------------------------

TextFile::TextFile(std::unique_ptr<NewFile> file, std::string dos_path,
                   TextWriter::FailureHandler on_failure)
    : file_(std::move(file)),
      writer_(*file_, TextWriter::Buffering::blocks, std::move(dos_path), on_failure) {
  next_ = open_files;
  if (next_ != nullptr) next_->prev_ = this;
  open_files = this;
}

TextFile::~TextFile() {
  discard();
}

void TextFile::leave_open_files() {
  open_ = false;
  if (prev_ != nullptr) prev_->next_ = next_;
  if (next_ != nullptr) next_->prev_ = prev_;
  if (open_files == this) open_files = next_;
}

int TextFile::commit() {
  if (!open_) return EBADF;
  // The flush may end the process through the failure handler; the file is
  // still open then, and the process end discards it.
  const bool written = writer_.flush();
  leave_open_files();
  if (!written) {
    file_->discard();
    return writer_.error_;
  }
  if (int error = file_->commit()) {
    writer_.fail(error);
    return error;
  }
  return 0;
}

void TextFile::discard() {
  if (!open_) return;
  leave_open_files();
  file_->discard();
}

void TextFile::discard_all() {
  while (open_files != nullptr) open_files->discard();
}

}  // namespace dos
