// DOS text streams: every file the kit opens, and standard input, output
// and error, behave as they do under DOS.
//
// Reading drops every CR byte wherever it stands, and a Ctrl-Z byte ends
// the input for good. Writing turns every LF into CR LF and changes nothing
// else. Standard error is unbuffered; standard output is unbuffered on a
// terminal and otherwise written in blocks of 512 bytes, as files are.
//
// A writer to a terminal draws its text as the DOS console drew it, and
// shows the kit's host text (write_host) as it is; a writer to anything
// else writes both as the same bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/io/io.h"

namespace dos {

class TextReader {
 public:
  explicit TextReader(Input& input);
  explicit TextReader(std::unique_ptr<Input> input);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Reads as the C library's fgets does with a buffer of limit + 1 bytes:
  // at most `limit` characters, up to and including a line end. A longer
  // line arrives in several pieces. Returns nothing at the end of the input,
  // and also when a read error happens during the piece, whose partial
  // content is then dropped. The view stays valid until the next read.
  std::optional<std::string_view> read_piece(std::size_t limit);

  // Reads one whole line and returns its first `limit` characters without
  // the line end; the rest of a longer line is skipped. End and read errors
  // as for read_piece.
  std::optional<std::string_view> read_line(std::size_t limit);

  bool read_error() const { return error_ != 0; }
  // The errno value of the read that failed, 0 while none has.
  int error() const { return error_; }

 private:
  // Reads the next block; `clean` drops its CRs at once.
  bool fill(bool clean);
  // Drops the CRs of what is left in the buffer.
  void make_clean();
  // read_line where the buffer does not hold the whole line and its line
  // end, or where the line holds a CR other than one before its LF.
  std::optional<std::string_view> read_line_across(std::size_t limit);

  std::unique_ptr<Input> owned_;
  Input& input_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool clean_ = true;           // no CR left in the buffer
  bool no_more_input_ = false;  // end of file, Ctrl-Z or a read error seen
  int error_ = 0;               // of the read that failed
  std::string assembled_;       // a piece that spans two buffer fills
};

class TextWriter {
 public:
  enum class Buffering { none, blocks };
  // Called once when a write fails, with the errno value. The kit's own
  // handlers end the process, so that the failed write never returns;
  // null for a stream that has nowhere to report its own failures
  // (standard error).
  using FailureHandler = void (*)(TextWriter& failed, int error);

  static constexpr std::size_t block_size = 512;

  TextWriter(Output& output, Buffering buffering, std::string display_name,
             FailureHandler on_failure);
  // A writer to a terminal, unbuffered.
  TextWriter(Terminal& terminal, std::string display_name, FailureHandler on_failure);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void write(std::string_view text);
  void put(char c) { write(std::string_view(&c, 1)); }
  // Writes the kit's own host text: a line, or the part of one, that shows
  // a host path, made safe to show by shown_name (dos/text/shown-name.h). On a
  // terminal it is shown as it is (console::host_text in
  // dos/text/console-text.h), never drawn as DOS text; elsewhere it is
  // the same bytes that write() would give. LF becomes CR LF here too. A
  // line that holds both kinds is written in its parts, in order: its DOS
  // text (a DOS path, a message) with write(), its host path with
  // write_host().
  void write_host(std::string_view shown);
  // Writes out what is buffered. False when this or an earlier write failed.
  bool flush();

  // How the stream is named in messages: a DOS path or "standard output".
  const std::string& display_name() const { return display_name_; }
  void on_failure(FailureHandler handler) { on_failure_ = handler; }

 private:
  friend class TextFile;
  void emit(const char* data, std::size_t size);
  void fail(int error);

  Output& output_;
  Terminal* terminal_ = nullptr;  // output_ itself where it is a terminal
  Buffering buffering_;
  std::string display_name_;
  std::string pending_;  // translated bytes not yet written
  int error_ = 0;        // of the write that failed, 0 while none has
  FailureHandler on_failure_;
};

// A text file being written under a DOS path. The file replaces its target
// only when commit() succeeds: until then the bytes go beside it, so a
// failed or interrupted run leaves an earlier file whole. A file still open
// when the process ends is discarded.
class TextFile {
 public:
  TextFile(std::unique_ptr<NewFile> file, std::string dos_path,
           TextWriter::FailureHandler on_failure);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  TextWriter& writer() { return writer_; }
  // Flushes, closes and puts the file in place of its target (commit of
  // its NewFile, dos/replace/replacing-file.h). A failure is
  // handled as a failed write: the writer's failure handler is called
  // (which may end the process), the target stays as it was, and the errno
  // value is returned.
  int commit();
  // Drops the file: it never had the target's name, and what it had
  // beside it (no name, or a hidden one) goes; the target stays as it was.
  void discard();

  // Discards every file still open; called when the process ends.
  static void discard_all();

 private:
  void leave_open_files();

  std::unique_ptr<NewFile> file_;
  TextWriter writer_;
  bool open_ = true;
  TextFile* next_ = nullptr;
  TextFile* prev_ = nullptr;
};

}  // namespace dos
