// DOS text streams: CR and Ctrl-Z on reading, CR LF and 512-byte blocks on
// writing.
#include "dos/text/textstream.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos_text.h"
#include "memory_files.h"

namespace {

using kit_test::crlf;

// A reader over `bytes`.
struct ReaderOver {
  // Members are built in declaration order, so held must stay above input and input above reader:
  // each is made from the one before it.
  explicit ReaderOver(const std::string& bytes)
      : held(bytes), input(held), reader(std::make_unique<dos::TextReader>(input)) {}
  std::string held;
  kit_test::MemoryInput input;
  std::unique_ptr<dos::TextReader> reader;
};

// Reads until read_piece gives no value and copies each piece into a string of its own. A read
// error would end the loop just as the end of the input does.
std::vector<std::string> all_pieces(const std::string& bytes, std::size_t limit) {
  ReaderOver over(bytes);
  std::vector<std::string> pieces;
  while (auto piece = over.reader->read_piece(limit)) pieces.emplace_back(*piece);
  return pieces;
}

// Lines come without their LF, so an empty line is "" while the end of the input is no value at
// all.
std::vector<std::string> all_lines(const std::string& bytes, std::size_t limit) {
  ReaderOver over(bytes);
  std::vector<std::string> lines;
  while (auto line = over.reader->read_line(limit)) lines.emplace_back(*line);
  return lines;
}

TEST(TextReader, DropsCarriageReturnsAndStopsAtCtrlZ) {
  // The limit of 80 is longer than each text, so only line ends and Ctrl-Z divide the pieces. A
  // hex escape takes in the hex digits after it, hence the literal split before "e"; the text with
  // a NUL needs its length of 9 given, or it would stop there.
  struct Case {
    std::string bytes;
    std::vector<std::string> pieces;
  } cases[] = {
      {"", {}},
      {"ab\r\ncd\r\n", {"ab\n", "cd\n"}},
      {"a\rb\r\r\n\r", {"ab\n"}},  // CR anywhere, also alone at the end
      {"\r\r\r", {}},
      {"last line", {"last line"}},
      {"one\n\x1Atwo\n", {"one\n"}},  // Ctrl-Z ends the input for good
      {"on\x1A"
       "e\n",
       {"on"}},
      {"\x1A\nmore", {}},
      {"\n\n", {"\n", "\n"}},
      {std::string("nul\0byte\n", 9), {std::string("nul\0byte\n", 9)}},
  };
  for (const auto& c : cases) EXPECT_EQ(all_pieces(c.bytes, 80), c.pieces) << c.bytes;
}

TEST(TextReader, SplitsLongLinesIntoPiecesOfTheLimit) {
  EXPECT_EQ(all_pieces("abcdefg\nhi\n", 3),
            (std::vector<std::string>{"abc", "def", "g\n", "hi\n"}));
  // A line of exactly the limit arrives whole; its line end comes alone.
  EXPECT_EQ(all_pieces("abc\n", 3), (std::vector<std::string>{"abc", "\n"}));
  // The LF counts towards the limit: two letters and the LF make exactly 3.
  EXPECT_EQ(all_pieces("ab\n", 3), (std::vector<std::string>{"ab\n"}));
}

TEST(TextReader, PiecesSpanningBufferFillsComeWhole) {
  // Lines that cross the reader's 64 KiB buffer, with CRs that shift them.
  std::string bytes, expected;
  std::vector<std::string> lines;
  // A line has at most 96 + 4 characters, well below 511, so none is split by the limit. The whole
  // is about 268,000 bytes, enough to cross the buffer's end four times, and the number in each
  // line shows up a lost or repeated one.
  for (int i = 0; i < 5000; ++i) {
    std::string line = std::string(static_cast<std::size_t>(i % 97), 'x') + std::to_string(i);
    bytes += line + "\r\n";
    lines.push_back(line + "\n");
  }
  EXPECT_EQ(all_pieces(bytes, 511), lines);
}

TEST(TextReader, ReadLineCutsAndSkipsTheRest) {
  EXPECT_EQ(all_lines("abcdef\nxy\n\nlast", 3), (std::vector<std::string>{"abc", "xy", "", "las"}));
  // Longer than the buffer, so skipping the rest of the line has to go on through another fill.
  std::string huge(100000, 'q');
  EXPECT_EQ(all_lines(huge + "\r\nnext\n", 199),
            (std::vector<std::string>{std::string(199, 'q'), "next"}));
}

TEST(TextReader, ReadLineDropsCarriageReturnsAndStopsAtCtrlZ) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\r\ncd\n", {"ab", "cd"}},
      {"a\rb\r\r\nc\r\n\rd\n\r", {"ab", "c", "d"}},  // CR anywhere, also alone at the end
      {"\r\r\r", {}},
      {"e\r\rf\n\r\n", {"ef", ""}},
      {"last\r", {"last"}},
      {"one\r\n\x1Atwo\n", {"one"}},
      {std::string("n\0l\r\n", 5), {std::string("n\0l", 3)}},
  };
  for (const auto& c : cases) EXPECT_EQ(all_lines(c.bytes, 80), c.lines) << c.bytes;
}

TEST(TextReader, ReadLineAcrossBufferFills) {
  // A CR LF split by the end of the reader's 64 KiB buffer, or just short
  // of it.
  for (std::size_t length : {65533u, 65534u, 65535u, 65536u}) {
    // At length 65535 the CR is the last byte of the first 64 KiB and the LF the first byte after
    // it.
    EXPECT_EQ(all_lines(std::string(length, 'p') + "\r\nnext\r\n", 199),
              (std::vector<std::string>{std::string(199, 'p'), "next"}))
        << length;
    // At most 65,436 + 9 bytes, so this input ends before the buffer is full.
    EXPECT_EQ(all_lines(std::string(length - 100, 'p') + "\r\nne\rxt\r\n", 80),
              (std::vector<std::string>{std::string(80, 'p'), "next"}))
        << length;
  }
  std::string bytes;
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) {
    std::string line = std::string(static_cast<std::size_t>(i % 251), 'x') + std::to_string(i);
    bytes += i % 7 == 0 ? "\r" + line + "\r\r\n" : line + "\r\n";
    lines.push_back(line.substr(0, 199));
  }
  EXPECT_EQ(all_lines(bytes, 199), lines);
}

TEST(TextReader, ReadErrorEndsTheInputAndDropsThePiece) {
  // There is no LF and the limit is not reached, so the piece is still incomplete when the error
  // comes.
  kit_test::MemoryInput input("partial piece", EIO);
  dos::TextReader reader(input);
  EXPECT_FALSE(reader.read_piece(80).has_value());
  // Tells a failed read from a plain end, as both give no piece.
  EXPECT_TRUE(reader.read_error());
}

// What a writer with block buffering has handed on so far.
struct WriterInto {
  WriterInto() : writer(output, dos::TextWriter::Buffering::blocks, "out", nullptr) {}
  std::string written() const { return output.bytes; }
  // Declared before writer, which is built on it, and so also destroyed after it.
  kit_test::MemoryOutput output;
  dos::TextWriter writer;
};

TEST(TextWriter, WritesLineEndsAsCrLfInBlocksOf512) {
  WriterInto into;
  into.writer.write("a\nb\n");
  EXPECT_EQ(into.written(), "");
  into.writer.write(std::string(505, 'x'));
  EXPECT_EQ(into.written(), "");  // 511 bytes after translation
  into.writer.write("\n");        // CR fills the block, LF starts the next
  EXPECT_EQ(into.written(), "a\r\nb\r\n" + std::string(505, 'x') + "\r");
  // The LF left over and 1100 bytes make 1101: two more blocks go out, 512 + 1024 = 1536, and 77
  // bytes wait for the flush.
  into.writer.write(std::string(1100, 'y'));
  EXPECT_EQ(into.written().size(), 1536u);
  EXPECT_TRUE(into.writer.flush());
  EXPECT_EQ(into.written(), crlf("a\nb\n" + std::string(505, 'x') + "\n") + std::string(1100, 'y'));
}

// Keeps what is written to it, each piece marked with its kind.
class TerminalInto : public dos::Terminal {
 public:
  int write(const char* data, std::size_t size) override {
    pieces.push_back("dos:" + std::string(data, size));
    return 0;
  }
  int write_host(const char* data, std::size_t size) override {
    pieces.push_back("host:" + std::string(data, size));
    return 0;
  }
  // One entry for each call, so a test sees the order and the bounds of the writes as well as
  // their bytes.
  std::vector<std::string> pieces;
};

TEST(TextWriter, KeepsHostTextApartOnATerminalAndWritesTheSameBytesElsewhere) {
  const auto write_both = [](dos::TextWriter& writer) {
    writer.write("M:\\CAF\x82\n");
    writer.write_host("drive M: (/srv/caf\xc3\xa9) can't be used\n");
    writer.write("after\n");
  };
  TerminalInto terminal;
  dos::TextWriter on_terminal(terminal, "out", nullptr);
  write_both(on_terminal);
  // Checked without a flush: the writer must have handed on each text by itself, with CR LF in
  // host text too.
  EXPECT_EQ(terminal.pieces,
            (std::vector<std::string>{"dos:M:\\CAF\x82\r\n",
                                      "host:drive M: (/srv/caf\xc3\xa9) can't be used\r\n",
                                      "dos:after\r\n"}));
  WriterInto redirected;
  write_both(redirected.writer);
  // The three texts together stay below 512 bytes, so nothing need arrive before this flush.
  EXPECT_TRUE(redirected.writer.flush());
  EXPECT_EQ(redirected.written(),
            crlf("M:\\CAF\x82\ndrive M: (/srv/caf\xc3\xa9) can't be used\nafter\n"));
}

}  // namespace
