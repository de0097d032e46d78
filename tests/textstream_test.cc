// DOS text streams: CR and Ctrl-Z on reading, CR LF and 512-byte blocks on
// writing, and the order in which stdout and stderr reach a shared file or
// a terminal.
#include "dos/textstream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "tests/memory_files.h"
#include "tests/run.h"

namespace {

using kit_test::crlf;
using kit_test::Launch;
using kit_test::Scratch;

// A reader over `bytes`.
struct ReaderOver {
  explicit ReaderOver(const std::string& bytes)
      : held(bytes), input(held), reader(std::make_unique<dos::TextReader>(input)) {}
  std::string held;
  kit_test::MemoryInput input;
  std::unique_ptr<dos::TextReader> reader;
};

std::vector<std::string> all_pieces(const std::string& bytes, std::size_t limit) {
  ReaderOver over(bytes);
  std::vector<std::string> pieces;
  while (auto piece = over.reader->read_piece(limit)) pieces.emplace_back(*piece);
  return pieces;
}

std::vector<std::string> all_lines(const std::string& bytes, std::size_t limit) {
  ReaderOver over(bytes);
  std::vector<std::string> lines;
  while (auto line = over.reader->read_line(limit)) lines.emplace_back(*line);
  return lines;
}

TEST(TextReader, DropsCarriageReturnsAndStopsAtCtrlZ) {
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
  EXPECT_EQ(all_pieces("ab\n", 3), (std::vector<std::string>{"ab\n"}));
}

TEST(TextReader, PiecesSpanningBufferFillsComeWhole) {
  // Lines that cross the reader's 64 KiB buffer, with CRs that shift them.
  std::string bytes, expected;
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) {
    std::string line = std::string(static_cast<std::size_t>(i % 97), 'x') + std::to_string(i);
    bytes += line + "\r\n";
    lines.push_back(line + "\n");
  }
  EXPECT_EQ(all_pieces(bytes, 511), lines);
}

TEST(TextReader, ReadLineCutsAndSkipsTheRest) {
  EXPECT_EQ(all_lines("abcdef\nxy\n\nlast", 3), (std::vector<std::string>{"abc", "xy", "", "las"}));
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
    EXPECT_EQ(all_lines(std::string(length, 'p') + "\r\nnext\r\n", 199),
              (std::vector<std::string>{std::string(199, 'p'), "next"}))
        << length;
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
  kit_test::MemoryInput input("partial piece", EIO);
  dos::TextReader reader(input);
  EXPECT_FALSE(reader.read_piece(80).has_value());
  EXPECT_TRUE(reader.read_error());
}

// What a writer with block buffering has handed on so far.
struct WriterInto {
  WriterInto() : writer(output, dos::TextWriter::Buffering::blocks, "out", nullptr) {}
  std::string written() const { return output.bytes; }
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
  into.writer.write(std::string(1100, 'y'));
  EXPECT_EQ(into.written().size(), 1536u);
  EXPECT_TRUE(into.writer.flush());
  EXPECT_EQ(into.written(), crlf("a\nb\n" + std::string(505, 'x') + "\n") + std::string(1100, 'y'));
}

TEST(StandardStreams, SharedFileGetsStdoutInBlocksAndStderrAtOnce) {
  // stdout holds its bytes until 512 are there; stderr writes at once.
  std::string first(600, 'a'), second(100, 'b');
  auto result = kit_test::run("stream_probe", {.args = {"1" + first, "2ERR\n", "1" + second},
                                               .output = Launch::Output::shared});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, first.substr(0, 512) + "ERR\r\n" + first.substr(512) + second);
}

TEST(StandardStreams, TerminalShowsTextInTheOrderWritten) {
  auto result = kit_test::run("stream_probe", {.args = {"1out one\n", "2err\n", "1out two\n"},
                                               .output = Launch::Output::terminal});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, crlf("out one\nerr\nout two\n"));
}

TEST(ProcessEnd, FlushesStdoutWhateverTheStatus) {
  auto result = kit_test::run("stream_probe", {.args = {"1held back\n", "x1"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, crlf("held back\n"));
}

TEST(ProcessEnd, FailedWritesToStdoutAreReported) {
  struct Case {
    const char* name;
    Launch how;
  } cases[] = {
      {"full", {.args = {"1text\n"}, .stdout_path = "/dev/full"}},
      {"closed", {.args = {"1text\n"}, .stdout_closed = true}},
      {"full in the middle",
       {.args = {"1" + std::string(2000, 'z'), "2late\n"}, .stdout_path = "/dev/full"}},
  };
  for (const auto& c : cases) {
    auto result = kit_test::run("stream_probe", c.how);
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.err.rfind("probe: can't write standard output: ", 0), 0u)
        << c.name << result.err;
    EXPECT_EQ(result.err.find("late"), std::string::npos) << c.name;
  }
}

TEST(TextFile, ReplacesItsTargetOnlyOnCommit) {
  Scratch scratch;
  scratch.write("drive/OLD.TXT", "old\r\n");
  std::vector<std::string> env{"DOSDRIVE_C=" + (scratch / "drive").string()};
  // Ended before the commit: the old file stays, no temporary file is left.
  auto result = kit_test::run("stream_probe", {.args = {"fc:\\old.txt", "x0"}, .env = env});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"drive/OLD.TXT"});
  EXPECT_EQ(scratch.read("drive/OLD.TXT"), "old\r\n");
  result = kit_test::run("stream_probe", {.args = {"fc:\\old.txt", "c"}, .env = env});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"drive/OLD.TXT"});
  EXPECT_EQ(scratch.read("drive/OLD.TXT"), "data\r\n");
}

TEST(TextFile, NewFileAppearsOnlyOnCommitWithTheUmaskMode) {
  Scratch scratch;
  std::filesystem::create_directory(scratch / "drive");
  std::vector<std::string> env{"DOSDRIVE_C=" + (scratch / "drive").string()};
  auto result = kit_test::run("stream_probe", {.args = {"fc:\\new.txt", "x0"}, .env = env});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scratch.files(), std::vector<std::string>{});
  result = kit_test::run("stream_probe", {.args = {"fc:\\new.txt", "c"}, .env = env});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"drive/new.txt"});
  EXPECT_EQ(scratch.read("drive/new.txt"), "data\r\n");
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ::stat((scratch / "drive/new.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST(TextFile, NewFileReplacesATargetMadeMeanwhile) {
  Scratch scratch;
  std::filesystem::create_directory(scratch / "drive");
  const std::string target = (scratch / "drive/new.txt").string();
  auto result =
      kit_test::run("stream_probe", {.args = {"fc:\\new.txt", "h" + target, "c"},
                                     .env = {"DOSDRIVE_C=" + (scratch / "drive").string()}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"drive/new.txt"});
  EXPECT_EQ(scratch.read("drive/new.txt"), "data\r\n");
}

TEST(TextFile, CommitFollowsALinkAndKeepsTheMode) {
  Scratch scratch;
  scratch.write("real/areas.ctl", "old\r\n");
  ::chmod((scratch / "real/areas.ctl").c_str(), 0640);
  std::filesystem::create_directory(scratch / "work");
  std::filesystem::create_symlink("../real/areas.ctl", scratch / "work/AREAS.CTL");
  auto result =
      kit_test::run("stream_probe", {.args = {"fareas.ctl", "c"}, .cwd = scratch / "work"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(scratch / "work/AREAS.CTL"));
  EXPECT_EQ(scratch.read("real/areas.ctl"), "data\r\n");
  struct stat st {};
  ::stat((scratch / "real/areas.ctl").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(TextFile, ReplacedFileKeepsItsModeWhateverTheUmask) {
  // 0666 is also the mode new files are asked for: the umask must not
  // narrow it for a file that is replaced.
  for (mode_t mode : {0600u, 0666u, 0604u}) {
    Scratch scratch;
    scratch.write("AREAS.CTL", "old\r\n");
    ::chmod((scratch / "AREAS.CTL").c_str(), mode);
    auto result =
        kit_test::run("stream_probe", {.args = {"fareas.ctl", "c"}, .cwd = scratch.path()});
    EXPECT_EQ(result.status, 0);
    struct stat st {};
    ::stat((scratch / "AREAS.CTL").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, mode) << std::oct << mode;
  }
}

TEST(TextFile, CannotBeCreatedOverADirectoryOrInAMissingOne) {
  Scratch scratch;
  std::filesystem::create_directories(scratch / "drive/AREAS.CTL");
  std::vector<std::string> env{"DOSDRIVE_C=" + (scratch / "drive").string()};
  for (const char* path : {"c:\\areas.ctl", "c:\\missing\\areas.ctl", "q:\\areas.ctl"}) {
    auto result = kit_test::run("stream_probe", {.args = {std::string("f") + path}, .env = env});
    EXPECT_EQ(result.status, 3) << path;
  }
}

}  // namespace
