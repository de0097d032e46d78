// strevik through the program: the command line, the messages, the usage
// text and the order of standard output and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "memory_files.h"
#include "run.h"
#include "strevik/header.h"

namespace {

using kit_test::crlf;
using kit_test::Launch;
using kit_test::Scratch;

// Lines 3 and 4 have no line end of their own.
const std::string usage =
    "strevik v. 1.0 - prints file-list headers with the disc's title and date\n"
    "strevik <cdrom drive letter> <format string>\n"
    "example: strevik e: \"#a, #d.  Vandrosk.\""
    "example: strevik e: \"#*-40#a#d]\""
    "Letter  What is means\n"
    " a    disc name\n"
    " d    date\n"
    " *    number of next char, determined by <count>\n"
    " =    balanced number of chars, determined by <count>\n"
    "<count> = <sign> number #a and/or #d ] \n"
    "header builder reads #a and #d from \\cdrom.cfg\n";

std::string parse_error(const std::string& at) {
  return "parse error in list file format at ``" + at + "''\n";
}

// Drive e: holds a disc label; drive g: is an empty disc.
struct Discs {
  Discs() {
    scratch.write("disc/CDROM.CFG", "DISC_TITLE=\"Sample Disc\"\r\nDISC_DATE=\"May 1994\"\r\n");
    scratch.write("empty/README", "");
  }
  kit_test::Result run(std::vector<std::string> args,
                       Launch::Output output = Launch::Output::separate,
                       std::vector<std::string> env = {}) const {
    env.push_back("DOSDRIVE_E=" + (scratch / "disc").string());
    env.push_back("DOSDRIVE_G=" + (scratch / "empty").string());
    return kit_test::run("strevik",
                         Launch{.args = std::move(args), .env = std::move(env), .output = output});
  }
  Scratch scratch;
};

TEST(Strevik, CommandLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {"no arguments", {}, 1, "", "unable to open file on cdrom \n"},
      {"drive alone", {"e:"}, 0, "", ""},
      {"unmapped drive",
       {"f:", "#a"},
       1,
       "",
       "strevik: drive F: is not mapped: set DOSDRIVE_F to its folder or disc image\n"
       "unable to open file on cdrom f:\\cdrom.cfg\n"},
      {"no label on the drive",
       {"g:", "#a"},
       1,
       "",
       "strevik: g:\\cdrom.cfg is @: No such file or directory\n"
       "unable to open file on cdrom g:\\cdrom.cfg\n"},
      {"--help alone",
       {"--help"},
       0,
       usage + kit_test::help_lines(
                   "strevik",
                   {true, "DOSDRIVE_M=/path/to/disc strevik m: '#a, #d'", "strevik m: \"#a, #d\""}),
       ""},
      {"--version alone", {"--version"}, 0, "strevik (cdbbs-kit) 1.0\n", ""},
      {"--help with a format is a drive",
       {"--help", "#a"},
       1,
       "",
       "unable to open file on cdrom -:\\cdrom.cfg\n"},
      {"title and date", {"e:", "#a, #d."}, 0, "Sample Disc, May 1994.", ""},
      {"only the first character of the drive", {"Eject", "#d"}, 0, "May 1994", ""},
      {"arguments after the format are ignored", {"e:", "#a", "#x", "more"}, 0, "Sample Disc", ""},
      {"line end in the format", {"e:", "\\n#a\\n"}, 0, "\nSample Disc\n", ""},
      {"toggle starts set",
       {"e:", "#= +40a]#a#= +40a]"},
       0,
       std::string(35, ' ') + "Sample Disc" + std::string(34, ' '),
       ""},
      {"format error", {"e:", "ab#x"}, 1, "ab" + parse_error("x"), usage},
      {"format error at the end", {"e:", "#*-+3a"}, 1, parse_error(""), usage},
  };
  Discs discs;
  for (const auto& c : cases) {
    auto result = discs.run(c.args);
    // "@" stands for where the label would lie on the host.
    std::string err = c.err;
    if (std::size_t at = err.find('@'); at != std::string::npos) {
      err.replace(at, 1, kit_test::program_view((discs.scratch / "empty/cdrom.cfg").string()));
    }
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.out, crlf(c.out)) << c.name;
    EXPECT_EQ(result.err, crlf(err)) << c.name;
  }
}

TEST(Strevik, UsageLandsBetweenTheBlocksOfRedirectedOutput) {
  // Standard output to a file goes out in blocks of 512 bytes and standard
  // error at once, so the usage text follows the blocks already full when
  // the error is found and precedes the rest of standard output.
  Discs discs;
  for (int length : {500, 600, 1100}) {
    std::string format = "#*x+" + std::to_string(length) + "]#x";
    std::string out = crlf(std::string(static_cast<std::size_t>(length), 'x') + parse_error("x"));
    std::size_t blocks = out.size() - out.size() % 512;
    auto result = discs.run({"e:", format}, Launch::Output::shared);
    EXPECT_EQ(result.status, 1) << length;
    EXPECT_EQ(result.out, out.substr(0, blocks) + crlf(usage) + out.substr(blocks)) << length;
  }
}

TEST(Strevik, HeaderOnATerminalIsDrawnAsTheDosConsoleDrewIt) {
  if (kit_test::windows_build()) {
    GTEST_SKIP() << "under Wine only ASCII passes on the command line, and the format's fill "
                    "characters are of code page 437";
  }
  Discs discs;
  discs.scratch.write("disc/CDROM.CFG",
                      "DISC_TITLE=\"Caf\x82 \xB3 Disc\"\r\nDISC_DATE=\"May 1994\"\r\n");
  // A title between runs of a double line, and underlined with a single one.
  const std::vector<std::string> args = {"e:", "#=\xCD+20a]#a#=\xCD+20a]\\n#*\xC4+0a]"};
  auto result = discs.run(args, Launch::Output::terminal, {"LANG=en_US.UTF-8"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "═══════════════Café │ Disc══════════════\r\n───────────");
  // Redirected, the bytes as they are.
  result = discs.run(args, Launch::Output::shared, {"LANG=en_US.UTF-8"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, std::string(15, '\xCD') + "Caf\x82 \xB3 Disc" + std::string(14, '\xCD') +
                            "\r\n" + std::string(11, '\xC4'));
}

TEST(Strevik, DriveLineOnATerminalShowsItsHostPathAsItIs) {
  Scratch scratch;
  if (kit_test::windows_build()) {
    // Windows names hold no control characters, and the Windows build holds
    // a host path in the OEM code page: a plain one reaches the console in
    // the order written, between the DOS text around it.
    const std::string host = (scratch / "gone").string();
    auto result = kit_test::run("strevik", {.args = {"e:", "#a"},
                                            .env = {"DOSDRIVE_E=" + host, "LANG=C.UTF-8"},
                                            .output = Launch::Output::terminal});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(kit_test::terminal_view(result.out),
              kit_test::terminal_view("strevik: drive E: (" + kit_test::program_view(host) +
                                      ") can't be used: No such file or directory\r\n"
                                      "unable to open file on cdrom e:\\cdrom.cfg\r\n"));
    return;
  }
  // A host path in UTF-8 shows as the host's text, not as code page 437,
  // and what shown_name escapes stays escaped.
  const std::string host = (scratch / "caf\xC3\xA9\x1B[2J").string();
  const std::string drive_line = "strevik: drive E: (" + (scratch / "caf").string();
  const std::string rest =
      ") can't be used: No such file or directory\r\nunable to open file on cdrom "
      "e:\\cdrom.cfg\r\n";
  struct Case {
    const char* lang;
    std::string shown;
  } cases[] = {
      {"LANG=C.UTF-8", drive_line + "\xC3\xA9\\x1b[2J" + rest},
      {"LANG=C", drive_line + "\\xc3\\xa9\\x1b[2J" + rest},
  };
  for (const auto& c : cases) {
    auto result = kit_test::run("strevik", {.args = {"e:", "#a"},
                                            .env = {"DOSDRIVE_E=" + host, c.lang},
                                            .output = Launch::Output::terminal});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.shown) << c.lang;
  }
  auto result = kit_test::run(
      "strevik", {.args = {"e:", "#a"}, .env = {"DOSDRIVE_E=" + host, "LANG=C.UTF-8"}});
  EXPECT_EQ(result.err, drive_line + "\xC3\xA9\\x1b[2J" + rest);
  // A right-to-left override would show the rest of the line reversed: it
  // is escaped as a control is.
  const std::string turned = (scratch / "caf\xE2\x80\xAE").string() + "x";
  result = kit_test::run("strevik",
                         {.args = {"e:", "#a"}, .env = {"DOSDRIVE_E=" + turned, "LANG=C.UTF-8"}});
  EXPECT_EQ(result.err, drive_line + "\\xe2\\x80\\xaex" + rest);
}

}  // namespace
