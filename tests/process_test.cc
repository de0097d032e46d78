// What only a process shows: the order in which stdout and stderr reach a
// shared file or a terminal, and the end of the process. Run through a
// small program on the host layer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "run.h"

namespace {

using kit_test::crlf;
using kit_test::Launch;
using kit_test::Scratch;

// The first letter of an argument picks the action: '1' writes the rest to stdout, '2' to stderr.
TEST(StandardStreams, SharedFileGetsStdoutInBlocksAndStderrAtOnce) {
  // stdout holds its bytes until 512 are there; stderr writes at once.
  std::string first(600, 'a'), second(100, 'b');
  auto result = kit_test::run("stream_probe", {.args = {"1" + first, "2ERR\n", "1" + second},
                                               .output = Launch::Output::shared});
  EXPECT_EQ(result.status, 0);
  // Of the 600 a's, 512 leave as a full block and 88 stay held. ERR goes out next, then the 88 and
  // the 100 b's, together 188 and so below a block, follow when the process ends.
  EXPECT_EQ(result.out, first.substr(0, 512) + "ERR\r\n" + first.substr(512) + second);
}

TEST(StandardStreams, TerminalShowsTextInTheOrderWritten) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::terminal;
  auto result = kit_test::run("stream_probe", {.args = {"1out one\n", "2err\n", "1out two\n"},
                                               .output = Launch::Output::terminal});
  EXPECT_EQ(result.status, 0);
  // All three texts are far shorter than 512 bytes, so block buffering as in a shared file would
  // put "err" first. Its place in the middle shows that stdout is not held back on a terminal.
  EXPECT_EQ(result.out, crlf("out one\nerr\nout two\n"));
}

TEST(StandardStreams, TerminalShowsEveryByteAsTheDosConsoleDrewIt) {
  // Under Wine, as far as Wine's console shows it on a terminal.
  auto result = kit_test::run(
      "stream_probe", {.args = {"b"}, .env = {"LANG=C.UTF-8"}, .output = Launch::Output::terminal});
  EXPECT_EQ(result.status, 0);
  // Both sides pass through terminal_view, so what is compared is the resulting view and not the
  // raw output.
  EXPECT_EQ(kit_test::terminal_view(result.out),
            kit_test::terminal_view(crlf(kit_test::every_byte_as_drawn)));
  // Redirected, the bytes themselves.
  result = kit_test::run(
      "stream_probe", {.args = {"b"}, .env = {"LANG=C.UTF-8"}, .output = Launch::Output::shared});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, crlf(kit_test::every_byte()));
}

TEST(StandardStreams, TerminalIsWrittenInTheCodeSetOfTheLocale) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::console_locale;
  // In ASCII, what ASCII lacks is a '?', and a blank is a space.
  std::string ascii;
  for (char byte : kit_test::every_byte()) {
    const auto code = static_cast<unsigned char>(byte);
    // These two are the blanks and must be picked out first: neither is printable ASCII, so the
    // last branch would turn them into '?'.
    if (code == 0x00 || code == 0xFF) {
      ascii += ' ';
    } else if ((code >= 0x20 && code < 0x7F) ||
               std::string_view("\a\b\t\n\r").find(byte) != std::string_view::npos) {
      // Printable ASCII and five control characters pass unchanged: 'A' stays 'A', while 0x1B and
      // 0x7F fall through to '?'.
      ascii += byte;
    } else {
      ascii += '?';
    }
  }
  // The rows fix the precedence: LC_ALL beats LANG in the first, LC_CTYPE beats LANG in the last.
  // UTF-8 counts in either spelling, "UTF-8" or "utf8"; with no variable given, with "C" or with
  // another code set, the output is ASCII.
  struct Case {
    std::vector<std::string> env;
    std::string shown;
  } cases[] = {
      {{"LC_ALL=de_DE.UTF-8", "LANG=C"}, kit_test::every_byte_as_drawn},
      {{"LC_CTYPE=en_US.utf8"}, kit_test::every_byte_as_drawn},
      {{}, ascii},
      {{"LANG=C"}, ascii},
      {{"LC_CTYPE=de_DE.ISO-8859-1", "LANG=C.UTF-8"}, ascii},
  };
  for (const auto& c : cases) {
    auto result = kit_test::run("stream_probe",
                                {.args = {"b"}, .env = c.env, .output = Launch::Output::terminal});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, crlf(c.shown)) << testing::PrintToString(c.env);
  }
}

TEST(ProcessEnd, FlushesStdoutWhateverTheStatus) {
  // The text is too short to fill a block, so it is still held when "x1" ends the process with
  // status 1. It can reach the output only through the flush at the end.
  auto result = kit_test::run("stream_probe", {.args = {"1held back\n", "x1"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, crlf("held back\n"));
}

// Writes to /dev/full fail with "no space left on device". The two short texts fit in the buffer,
// so their failure shows up only when it is flushed at the end.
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
    // Searching backwards from position 0 can match only there, so this tests that the message
    // comes first in stderr.
    EXPECT_EQ(result.err.rfind("probe: can't write standard output: ", 0), 0u)
        << c.name << result.err;
    // This matters for the last row: 2000 bytes overflow the 512-byte block, so a write fails
    // while the first argument is handled, and the run must stop before "2late" is reached.
    EXPECT_EQ(result.err.find("late"), std::string::npos) << c.name;
  }
}

}  // namespace
