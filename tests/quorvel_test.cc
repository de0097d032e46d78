// quorvel end to end: command line, index lines, the control file, the
// list copies, the order of the console lines and the three interpreters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "bbs_disc.h"
#include "control_text.h"
#include "dos/text/chars.h"
#include "fake_interpreter.h"
#include "quorvel/areas.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using kit_test::control_block;
using kit_test::crlf;
using kit_test::Launch;
using kit_test::Result;
using kit_test::Scratch;

const std::string usage = crlf(
    "Usage:\n"
    "quorvel <cd-rom> <Directory for FILES.BBS files> [starting area number]\n"
    "Example:\n"
    "quorvel m: C:\\MAX\\CDAREAS\n"
    "quorvel m: C:\\MAX\\CDAREAS 100\n"
    "1 is default starting area.\n");

const std::string header = kit_test::control_header();

class Quorvel : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(disc / "c/BBS/CD"); }
  void index(const std::string& text) { bbs.index(crlf(text)); }
  Result quorvel(std::vector<std::string> args, std::vector<std::string> env = {},
                 Launch::Output output = Launch::Output::separate) {
    return bbs.run("quorvel", {.args = std::move(args), .env = std::move(env), .output = output});
  }
  std::string control() const { return bbs.control(); }
  // A file below the scratch folder as the kit's own lines name it.
  std::string host(const std::string& relative) const {
    return kit_test::program_view((disc / relative).string());
  }
  kit_test::BbsDisc bbs;
  Scratch& disc = bbs.scratch;  // the tests' name for the fixture's folder
};

TEST_F(Quorvel, WritesAreasCopiesListsAndReportsEachArea) {
  index("\\OS2\\UTIL      OS/2 utilities\n\\GAMES\\   Games for DOS\n");
  disc.write("disc/OS2/UTIL/FILES.BBS", "PMZIP.ZIP  PM zip\r\n\x1A");
  disc.write("disc/games/Files.Bbs", "PACMAN.ZIP\r\n");
  auto r = quorvel({"m:", "c:\\bbs\\cd"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            crlf("[001] M:\\OS2\\UTIL >> OS/2 utilities\n[002] M:\\GAMES >> Games for DOS\n"));
  EXPECT_EQ(r.err, crlf("executing ``copy \\OS2\\UTIL\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"
                        "executing ``copy \\GAMES\\files.bbs C:\\BBS\\CD\\HC002.BBS''\n"));
  EXPECT_EQ(control(), crlf("% Areas file of Vandrosk.\n"
                            "% Test Disc CDROM, May 1994.\n"
                            "% Created by Quorvel\n"
                            "\n"
                            "Area HC001\n"
                            "        Access           Disgrace/S\n"
                            "        FileInfo         OS/2 utilities\n"
                            "        Download         M:\\OS2\\UTIL\n"
                            "        FileList         C:\\BBS\\CD\\HC001.BBS\n"
                            "End Area\n"
                            "\n"
                            "Area HC002\n"
                            "        Access           Disgrace/S\n"
                            "        FileInfo         Games for DOS\n"
                            "        Download         M:\\GAMES\n"
                            "        FileList         C:\\BBS\\CD\\HC002.BBS\n"
                            "End Area\n"
                            "\n"));
  // The lists are copied byte for byte, Ctrl-Z and all.
  EXPECT_EQ(disc.read("c/BBS/CD/HC001.BBS"), "PMZIP.ZIP  PM zip\r\n\x1A");
  EXPECT_EQ(disc.read("c/BBS/CD/HC002.BBS"), "PACMAN.ZIP\r\n");
}

TEST_F(Quorvel, CommandLineAndStartingNumber) {
  index("\\A  first\n\\B  second\n");
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{}, usage, "", 1},
      {{"m:"}, usage, "", 1},
      {{"m:", "c:\\bbs\\cd", "100"}, "[100] M:\\A >> first\n[101] M:\\B >> second\n", "", 0},
      {{"m:", "c:\\bbs\\cd", "  +7"}, "[007] M:\\A >> first\n[008] M:\\B >> second\n", "", 0},
      {{"m:", "c:\\bbs\\cd", "65537"}, "[001] M:\\A >> first\n[002] M:\\B >> second\n", "", 0},
      {{"m:", "c:\\bbs\\cd", "12abc"}, "[012] M:\\A >> first\n[013] M:\\B >> second\n", "", 0},
      {{"m:", "c:\\bbs\\cd", "-5"}, "[-05] M:\\A >> first\n[-04] M:\\B >> second\n", "", 0},
      {{"m:", "c:\\bbs\\cd", "999"}, "[999] M:\\A >> first\n[1000] M:\\B >> second\n", "", 0},
      {{"m:", "c:\\bbs\\cd", "100", "x:"}, "[001] M:\\A >> first\n[002] M:\\B >> second\n", "", 0},
      {{"m:", "c:\\bbs\\cd", "0"}, "", "''0'' is not a starting area number\n", 1},
      {{"m:", "c:\\bbs\\cd", "abc"}, "", "''abc'' is not a starting area number\n", 1},
      {{"m:", "c:\\bbs\\cd", "65536"}, "", "''65536'' is not a starting area number\n", 1},
      {{"m:", "c:\\bbs\\cd", ""}, "", "'''' is not a starting area number\n", 1},
  };
  for (const auto& c : cases) {
    if (!kit_test::windows_can_pass(c.args)) continue;
    auto r = quorvel(c.args, {"COMSPEC="});
    std::string where = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(r.out, c.status == 0 ? crlf(c.out) : c.out) << where;
    EXPECT_EQ(r.err.find(crlf(c.err)), 0u) << where << r.err;
    EXPECT_EQ(r.status, c.status) << where;
  }
  auto r = quorvel({"m:", "c:\\bbs\\cd", "-5"}, {"COMSPEC="});
  EXPECT_EQ(control(), header + control_block("HC-05", "first", "M:\\A", "C:\\BBS\\CD\\HC-05.BBS") +
                           control_block("HC-04", "second", "M:\\B", "C:\\BBS\\CD\\HC-04.BBS"));
}

TEST_F(Quorvel, StartUpFailuresComeInOrderAndLeaveTheControlFile) {
  disc.write("work/HCDAREAS.CTL", "earlier\r\n");
  // The label is read before the starting number is looked at.
  // Each failure to open is told where it lies on the host first.
  fs::remove(disc / "disc/CDROM.CFG");
  auto r = quorvel({"m:", "c:\\bbs\\cd", "0"});
  EXPECT_EQ(r.err,
            crlf("quorvel: M:\\cdrom.cfg is " + host("disc/cdrom.cfg") +
                 ": No such file or directory\nUnable to open file on CDROM M:\\cdrom.cfg\n"));
  EXPECT_EQ(r.status, 1);
  // The index is opened before the control file is created.
  disc.write("disc/CDROM.CFG", "");
  r = quorvel({"m:", "c:\\bbs\\cd"});
  EXPECT_EQ(r.out, crlf("Can't open index file M:\\_bbs\\dirs.txt\n"));
  EXPECT_EQ(r.err, crlf("quorvel: M:\\_bbs\\dirs.txt is " + host("disc/_bbs/dirs.txt") +
                        ": No such file or directory\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(control(), "earlier\r\n");
  // A drive not mapped has no label, and the variable that would map it
  // is named first.
  r = quorvel({"q:", "c:\\bbs\\cd"});
  EXPECT_EQ(r.err, crlf("quorvel: drive Q: is not mapped: set DOSDRIVE_Q to its folder or disc "
                        "image\nUnable to open file on CDROM Q:\\cdrom.cfg\n"));
  EXPECT_EQ(disc.files(), (std::vector<std::string>{"disc/CDROM.CFG", "work/HCDAREAS.CTL"}));
  // A drive mapped to a folder that is not there is named, with its folder.
  const std::string gone = kit_test::program_view((disc / "gone").string());
  r = quorvel({"q:", "c:\\bbs\\cd"}, {"DOSDRIVE_Q=" + gone});
  EXPECT_EQ(r.err, crlf("quorvel: drive Q: (" + gone +
                        ") can't be used: No such file or directory\n"
                        "Unable to open file on CDROM Q:\\cdrom.cfg\n"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(Quorvel, IndexLines) {
  struct Case {
    const char* name;
    std::string line, progress;
  } cases[] = {
      {"two trailing backslashes lose one", "\\GAMES\\\\   Games for DOS",
       "M:\\GAMES\\ >> Games for DOS"},
      {"a lone backslash is the drive", "\\   Root", "M: >> Root"},
      {"tab before space splits at the tab", "\\UTIL\tUtilities and more",
       "M:\\UTIL >> Utilities and more"},
      {"space before tab keeps the tab", "\\UTIL x\ty", "M:\\UTIL >> x\ty"},
      {"blanks skipped, tabs among them", "\\UTIL \t \t Utils  ", "M:\\UTIL >> Utils  "},
      {"only blanks", " \t ", "M: >> "},
      {"no blank at all", "\\NODESC", "M:\\NODESC >> "},
      {"case and high bytes kept", "\\Caf\xE9 \xE9t\xE9", "M:\\Caf\xE9 >> \xE9t\xE9"},
      {"long directory cut at 79", "\\" + std::string(100, 'd') + " x",
       "M:\\" + std::string(78, 'd') + " >> x"},
      {"long description cut at 79", "\\D " + std::string(100, 'e'),
       "M:\\D >> " + std::string(79, 'e')},
  };
  for (const auto& c : cases) {
    index(c.line + "\n");
    auto r = quorvel({"m:", "c:\\bbs\\cd"}, {"COMSPEC="});
    EXPECT_EQ(r.out, crlf("[001] " + c.progress + "\n")) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
  // Empty lines are skipped, "---" ends the index, a last line without a
  // line end counts, and a line over 511 characters comes in pieces.
  disc.write("disc/_BBS/DIRS.TXT", "\r\n\\A a\r\n\r\n\\B b\r\n---- end\r\n\\C c\r\n");
  EXPECT_EQ(quorvel({"m:", "c:"}, {"COMSPEC="}).out, crlf("[001] M:\\A >> a\n[002] M:\\B >> b\n"));
  disc.write("disc/_BBS/DIRS.TXT", "\\A a\r\n\\B b");
  EXPECT_EQ(quorvel({"m:", "c:"}, {"COMSPEC="}).out, crlf("[001] M:\\A >> a\n[002] M:\\B >> b\n"));
  disc.write("disc/_BBS/DIRS.TXT", "\\A " + std::string(508, 'x') + "\\B b\r\n");
  EXPECT_EQ(quorvel({"m:", "c:"}, {"COMSPEC="}).out,
            crlf("[001] M:\\A >> " + std::string(79, 'x') + "\n[002] M:\\B >> b\n"));
  disc.write("disc/_BBS/DIRS.TXT", "--- nothing\r\n\\A a\r\n");
  auto r = quorvel({"m:", "c:"}, {"COMSPEC="});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(control(), header);
}

TEST_F(Quorvel, UpperCasesDriveAndListDirectoryEverywhere) {
  disc.write("disc/CD/_bbs/dirs.txt", "\\Os2 utils\r\n");
  disc.write("disc/CD/OS2/FILES.BBS", "list\r\n");
  auto r = quorvel({"m:\\cd", "c:\\bbs\\cd\\"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf("[001] M:\\CD\\Os2 >> utils\n"));
  EXPECT_EQ(r.err, crlf("executing ``copy \\Os2\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"));
  EXPECT_EQ(control(),
            header + control_block("HC001", "utils", "M:\\CD\\Os2", "C:\\BBS\\CD\\HC001.BBS"));
  EXPECT_EQ(disc.read("c/BBS/CD/HC001.BBS"), "list\r\n");
}

TEST_F(Quorvel, ListCopiesReplaceTheirCaseVariants) {
  index("\\A a\n\\B b\n\\C c\n\\D d\n");
  for (const char* area : {"A", "B", "C", "D"}) {
    disc.write("disc/" + std::string(area) + "/FILES.BBS", std::string("new ") + area);
  }
  disc.write("c/BBS/CD/hc001.bbs", "earlier A");
  disc.write("c/BBS/CD/Hc002.Bbs", "earlier B");
  disc.write("c/BBS/CD/hc002.bbs", "earlier B too");
  disc.write("c/BBS/CD/HC003.BBS", "earlier C");
  auto r = quorvel({"m:", "c:\\bbs\\cd"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(disc.read("c/BBS/CD/hc001.bbs"), "new A");
  EXPECT_EQ(disc.read("c/BBS/CD/Hc002.Bbs"), "new B");
  EXPECT_EQ(disc.read("c/BBS/CD/hc002.bbs"), "earlier B too");
  EXPECT_EQ(disc.read("c/BBS/CD/HC003.BBS"), "new C");
  EXPECT_EQ(disc.read("c/BBS/CD/HC004.BBS"), "new D");
  std::vector<std::string> lists;
  for (const auto& file : disc.files()) {
    if (file.starts_with("c/")) lists.push_back(file);
  }
  EXPECT_EQ(lists, (std::vector<std::string>{"c/BBS/CD/HC003.BBS", "c/BBS/CD/HC004.BBS",
                                             "c/BBS/CD/Hc002.Bbs", "c/BBS/CD/hc001.bbs",
                                             "c/BBS/CD/hc002.bbs"}));
}

TEST_F(Quorvel, LabelValuesGoIntoTheHeaderAsTheyStand) {
  index("--- no areas\n");
  disc.write("disc/CDROM.CFG", "DISC_TITLE=\"Open title\r\nDISC_DATE=\"% 1994\"\r\n");
  quorvel({"m:", "c:"});
  EXPECT_EQ(control(), crlf("% Areas file of Vandrosk.\n% Open title\n CDROM, % 1994.\n"
                            "% Created by Quorvel\n\n"));
  disc.write("disc/CDROM.CFG", "");
  quorvel({"m:", "c:"});
  EXPECT_EQ(control(), crlf("% Areas file of Vandrosk.\n%  CDROM, .\n% Created by Quorvel\n\n"));
}

TEST_F(Quorvel, ConsoleOrderRedirectedAndOnATerminal) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::interpreter;
  index("\\A a\n\\B b\n");
  disc.write("disc/A/FILES.BBS", "a\r\n");
  disc.write("disc/B/FILES.BBS", "b\r\n");
  // Redirected to one log, stdout is flushed before each executing line,
  // by every copy route, so the log reads as the console shows the run. An
  // interpreter that makes no copy (/bin/true) is told of, and so are the
  // copies missing at the end.
  const std::string made_no_copy = " left as it was: the interpreter made no copy\n";
  for (auto output : {Launch::Output::shared, Launch::Output::terminal}) {
    auto r = quorvel({"m:", "c:\\bbs\\cd"}, {"COMSPEC=/bin/true"}, output);
    EXPECT_EQ(r.out,
              crlf("[001] M:\\A >> a\nexecuting ``copy \\A\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"
                   "quorvel: C:\\BBS\\CD\\HC001.BBS" +
                   made_no_copy +
                   "[002] M:\\B >> b\nexecuting ``copy \\B\\files.bbs C:\\BBS\\CD\\HC002.BBS''\n"
                   "quorvel: C:\\BBS\\CD\\HC002.BBS" +
                   made_no_copy + "quorvel: 2 of 2 list copies not made\n"));
  }
  fs::remove(disc / "disc/B/FILES.BBS");
  auto r = quorvel({"m:", "c:\\bbs\\cd"}, {}, Launch::Output::shared);
  EXPECT_EQ(r.out,
            crlf("[001] M:\\A >> a\nexecuting ``copy \\A\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"
                 "[002] M:\\B >> b\nexecuting ``copy \\B\\files.bbs C:\\BBS\\CD\\HC002.BBS''\n"
                 "quorvel: M:\\B\\files.bbs is " +
                 host("disc/B/files.bbs") +
                 ": No such file or directory\n"
                 "quorvel: can't copy M:\\B\\files.bbs: No such file or directory\n"
                 "quorvel: 1 of 2 list copies not made\n"));
}

TEST_F(Quorvel, DiscTextOnATerminalIsDrawnAsTheDosConsoleDrewIt) {
  // A description in code page 437, and a directory that would clear the
  // screen and ring the bell, cut by its NUL as DOS text is; neither
  // directory has a list, so the built-in copy names each once more.
  index(
      "\\CAF\x82 Musique fran\x87"
      "aise \xC4\xC4\xB3\n\\X\x1B[2J\x07" +
      std::string(1, '\0') + "Y clear\n");
  // The line before each failure that says where the list was looked for
  // shows its host path as host text: the disc's folder names as the host
  // has them, their odd bytes as \xNN, never drawn as code page 437.
  const std::string where_not = kit_test::windows_build() ? "" : (disc / "disc").string();
  auto place = [&](const std::string& dos, const std::string& host) {
    return where_not.empty() ? std::string()
                             : "quorvel: M:\\" + dos + "\\files.bbs is " + where_not + "/" + host +
                                   "/files.bbs: No such file or directory\n";
  };
  const std::string count = where_not.empty() ? "" : "quorvel: 2 of 2 list copies not made\n";
  auto r = quorvel({"m:", "c:\\bbs\\cd"}, {"LANG=C.UTF-8"}, Launch::Output::terminal);
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = {
      "[001] M:\\CAFé >> Musique française ──│\n",
      "executing ``copy \\CAFé\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n",
      place("CAFé", "CAF\\x82"),
      "quorvel: can't copy M:\\CAFé\\files.bbs: No such file or directory\n",
      "[002] M:\\X←[2J\a >> \n",
      "executing ``copy \\X←[2J\a\\files.bbs C:\\BBS\\CD\\HC002.BBS''\n",
      place("X←[2J\a", "X\\x1b[2J\\x07"),
      "quorvel: can't copy M:\\X←[2J\a\\files.bbs: No such file or directory\n",
      count};
  if (kit_test::windows_build()) {
    // Wine redraws its console's lines, so the line naming a host path
    // cannot be cut out of what it shows: each line of DOS text is looked
    // for in it.
    for (const std::string& line : lines) {
      EXPECT_NE(kit_test::terminal_view(r.out).find(kit_test::terminal_view(crlf(line))),
                std::string::npos)
          << line;
    }
  } else {
    std::string all;
    for (const std::string& line : lines) all += line;
    EXPECT_EQ(r.out, crlf(all));
  }
  // Redirected, the bytes as they are.
  r = quorvel({"m:", "c:\\bbs\\cd"}, {"LANG=C.UTF-8"}, Launch::Output::shared);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(kit_test::without_place_lines(r.out),
            crlf("[001] M:\\CAF\x82 >> Musique fran\x87"
                 "aise \xC4\xC4\xB3\n"
                 "executing ``copy \\CAF\x82\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"
                 "quorvel: can't copy M:\\CAF\x82\\files.bbs: No such file or directory\n"
                 "[002] M:\\X\x1B[2J\a >> \n"
                 "executing ``copy \\X\x1B[2J\a\\files.bbs C:\\BBS\\CD\\HC002.BBS''\n"
                 "quorvel: can't copy M:\\X\x1B[2J\a\\files.bbs: No such file or directory\n"));
}

TEST_F(Quorvel, EveryByteAnIndexCanHoldShowsOnATerminalAsTheDosConsoleDrewIt) {
  // Every byte but those that end a line, the input or the text (LF, CR,
  // Ctrl-Z, NUL), in descriptions short enough to be kept whole; with
  // COMSPEC set and empty nothing is copied. BS comes last, so that the
  // character it moves back over is not covered by the next one on the
  // screen, which is what Wine shows.
  std::string bytes;
  for (char byte : kit_test::every_byte()) {
    if (std::string_view("\n\r\x1A\b", 4).find(byte) == std::string_view::npos && byte != '\0') {
      bytes += byte;
    }
  }
  bytes += '\b';
  std::string lines, shown, redirected;
  for (std::size_t at = 0, area = 1; at < bytes.size(); at += 50, ++area) {
    const std::string description = "x" + bytes.substr(at, 50);
    const std::string dir = "\\D" + std::to_string(area);
    const std::string number = "00" + std::to_string(area);
    const std::string executing =
        "executing ``copy " + dir + "\\files.bbs C:\\BBS\\CD\\HC" + number + ".BBS''\n";
    lines += dir + " " + description + "\n";
    shown +=
        "[" + number + "] M:" + dir + " >> " + kit_test::as_drawn(description) + "\n" + executing;
    redirected += "[" + number + "] M:" + dir + " >> " + description + "\n" + executing;
  }
  index(lines);
  auto r = quorvel({"m:", "c:\\bbs\\cd"}, {"COMSPEC=", "LANG=C.UTF-8"}, Launch::Output::terminal);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(kit_test::terminal_view(r.out), kit_test::terminal_view(crlf(shown)));
  r = quorvel({"m:", "c:\\bbs\\cd"}, {"COMSPEC=", "LANG=C.UTF-8"}, Launch::Output::shared);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf(redirected));
}

TEST_F(Quorvel, ExternalInterpreterGetsSlashCAndTheCommand) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::interpreter;
  const std::string interpreter = kit_test::fake_interpreter::logging_arguments_bracketed(disc);
  const std::string long_name(78, 'a');
  index("\\" + long_name + " x\n\\P|ipe x\n");
  disc.write("disc/" + long_name + "/FILES.BBS", "list\r\n");
  disc.write("disc/P|ipe/FILES.BBS", "list\r\n");
  std::vector<std::string> env{"COMSPEC=" + interpreter, "LOG=" + (disc / "log").string()};
  // The length of the list directory makes the first command 123
  // characters long, then 124. The interpreter writes beside the list copy,
  // under a name as long as its own.
  const std::string fits = "C:\\L" + std::string(12, 'X'), too_long = fits + "X";
  fs::create_directories(disc / ("c/L" + std::string(12, 'X')));
  fs::create_directories(disc / ("c/L" + std::string(13, 'X')));
  const std::string command = "copy M:\\" + long_name + "\\files.bbs " + fits + "\\HC001.$$$";
  ASSERT_EQ(command.size(), 123u);
  auto r = quorvel({"m:", fits}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(disc.read("log"), "[/c][" + command + "]\n");
  EXPECT_NE(r.err.find(crlf("quorvel: copy not run, command holds <, > or |\n")),
            std::string::npos);
  r = quorvel({"m:", too_long}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find(crlf("quorvel: copy not run, command longer than 123 characters\n")),
            std::string::npos);
  EXPECT_EQ(disc.read("log"), "[/c][" + command + "]\n");  // nothing more ran
  EXPECT_EQ(control(),
            header + control_block("HC001", "x", "M:\\" + long_name, too_long + "\\HC001.BBS") +
                control_block("HC002", "x", "M:\\P|ipe", too_long + "\\HC002.BBS"));
  // An interpreter that cannot be started is reported; the run goes on.
  r = quorvel({"m:", "c:"}, {"COMSPEC=" + (disc / "nothing").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("quorvel: can't start " + (disc / "nothing").string()), std::string::npos);
}

TEST_F(Quorvel, InterpreterCopyLandsOnlyWhenComplete) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::interpreter;
  // The interpreter writes the list to the name it is given on drive C:,
  // all of it, or half of it and then fails or is killed.
  const std::string interpreter = kit_test::fake_interpreter::copying_as_told(disc);
  index("\\A a\n");
  disc.write("disc/A/FILES.BBS", "new list of A\r\n");
  disc.write("c/BBS/CD/HC001.BBS", "earlier list of A\r\n");
  // An earlier run of this disc made it, so a copy not made keeps it.
  disc.write("work/HCDAREAS.CTL",
             header + control_block("HC001", "a", "M:\\A", "C:\\BBS\\CD\\HC001.BBS"));
  auto run = [&](const std::string& how, const std::string& status = "0") {
    return quorvel(
        {"m:", "c:\\bbs\\cd"},
        {"COMSPEC=" + interpreter, "HOW=" + how, "STATUS=" + status,
         "LIST=" + (disc / "disc/A/FILES.BBS").string(), "LOG=" + (disc / "log").string()});
  };
  const std::string not_made = "quorvel: 1 of 1 list copies not made\n";
  for (const std::string how : {"failed", "killed"}) {
    auto r = run(how);
    EXPECT_EQ(r.status, 0) << how;
    EXPECT_EQ(r.err,
              crlf("executing ``copy \\A\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"
                   "quorvel: C:\\BBS\\CD\\HC001.BBS left as it was: the interpreter failed\n" +
                   not_made))
        << how;
    EXPECT_EQ(disc.read("c/BBS/CD/HC001.BBS"), "earlier list of A\r\n") << how;
    EXPECT_FALSE(disc.exists("c/BBS/CD/HC001.$$$")) << how;
  }
  // Ended with status 0 but written only in part, as a copy killed under
  // Wine ends.
  auto r = run("short");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, crlf("executing ``copy \\A\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"
                        "quorvel: C:\\BBS\\CD\\HC001.BBS left as it was: the interpreter's copy "
                        "differs from M:\\A\\files.bbs\n" +
                        not_made));
  EXPECT_EQ(disc.read("c/BBS/CD/HC001.BBS"), "earlier list of A\r\n");
  EXPECT_FALSE(disc.exists("c/BBS/CD/HC001.$$$"));
  // Ended, with any status, leaving no copy at all: said so.
  for (const std::string status : {"0", "7"}) {
    r = run("none", status);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, crlf("executing ``copy \\A\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"
                          "quorvel: C:\\BBS\\CD\\HC001.BBS left as it was: the interpreter made "
                          "no copy\n" +
                          not_made))
        << status;
    EXPECT_EQ(disc.read("c/BBS/CD/HC001.BBS"), "earlier list of A\r\n");
  }
  // A name left beside the list copy is not written over: the next is taken.
  disc.write("c/BBS/CD/hc001.$$$", "someone's file");
  r = run("whole");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, crlf("executing ``copy \\A\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"));
  EXPECT_EQ(disc.read("log"), "HC001.$$$\nHC001.$$$\nHC001.$$$\nHC001.$$$\nHC001.$$$\nHC001.$01\n");
  EXPECT_EQ(disc.read("c/BBS/CD/HC001.BBS"), "new list of A\r\n");
  EXPECT_EQ(disc.read("c/BBS/CD/hc001.$$$"), "someone's file");
  EXPECT_FALSE(disc.exists("c/BBS/CD/HC001.$01"));
}

TEST_F(Quorvel, EmptyComspecIsADryRun) {
  index("\\A a\n");
  disc.write("disc/A/FILES.BBS", "list");
  auto r = quorvel({"m:", "c:\\bbs\\cd"}, {"COMSPEC="});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf("[001] M:\\A >> a\n"));
  EXPECT_EQ(r.err, crlf("executing ``copy \\A\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"));
  EXPECT_EQ(control(), header + control_block("HC001", "a", "M:\\A", "C:\\BBS\\CD\\HC001.BBS"));
  EXPECT_FALSE(disc.exists("c/BBS/CD/HC001.BBS"));
}

TEST_F(Quorvel, DiscTextCannotLeaveTheDriveOrRunAnything) {
  disc.write("secret/FILES.BBS", "outside the drive");
  disc.write("disc/FILES.BBS", "root list");
  index("\\..\\..\\secret x\n\\$(touch${IFS}pwned) x\n\\;touch`pwned`&x x\n");
  auto r = quorvel({"m:", "c:\\bbs\\cd"});
  EXPECT_EQ(r.status, 0);
  // M:\..\..\secret is M:\secret, which the disc does not have.
  EXPECT_FALSE(disc.exists("c/BBS/CD/HC001.BBS"));
  EXPECT_NE(r.err.find("quorvel: can't copy M:\\..\\..\\secret\\files.bbs: No such file"),
            std::string::npos);
  EXPECT_FALSE(disc.exists("work/pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::interpreter;
  // Through an external interpreter the command stays one argument, and
  // what a DOS interpreter would read as more than a path is not handed
  // to it.
  const std::string interpreter = kit_test::fake_interpreter::logging_arguments_joined(disc);
  disc.write("disc/$(touch${IFS}pwned)/FILES.BBS", "list");
  disc.write("disc/;touch`pwned`&x/FILES.BBS", "list");
  r = quorvel({"m:", "c:"}, {"COMSPEC=" + interpreter, "LOG=" + (disc / "log").string()});
  EXPECT_EQ(disc.read("log"), "/c|copy M:\\$(touch${IFS}pwned)\\files.bbs C:\\HC002.$$$|");
  EXPECT_NE(r.err.find(crlf("quorvel: copy not run, directory climbs above the drive\n")),
            std::string::npos);
  EXPECT_NE(r.err.find(crlf("quorvel: copy not run, directory holds ;\n")), std::string::npos);
  EXPECT_FALSE(disc.exists("work/pwned"));
}

TEST_F(Quorvel, FailedCopiesLeaveEarlierListCopiesWhole) {
  index("\\A a\n\\B b\n\\C c\n");
  disc.write("c/BBS/CD/HC001.BBS", "earlier A");
  disc.write("c/BBS/CD/HC002.BBS", "earlier B");
  // An earlier run of this disc made them for these very areas.
  disc.write("work/HCDAREAS.CTL",
             header + control_block("HC001", "a", "M:\\A", "C:\\BBS\\CD\\HC001.BBS") +
                 control_block("HC002", "b", "M:\\B", "C:\\BBS\\CD\\HC002.BBS"));
  fs::create_directories(disc / "disc/B/FILES.BBS");  // a directory, not a list
  disc.write("disc/C/FILES.BBS", "new C");
  auto r = quorvel({"m:", "c:\\bbs\\cd"});
  EXPECT_EQ(r.status, 0);
  // Each failure names where it lies on the host, and the run ends by
  // counting the copies it could not make.
  EXPECT_EQ(r.err, crlf("executing ``copy \\A\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"
                        "quorvel: M:\\A\\files.bbs is " +
                        host("disc/A/files.bbs") +
                        ": No such file or directory\n"
                        "quorvel: can't copy M:\\A\\files.bbs: No such file or directory\n"
                        "executing ``copy \\B\\files.bbs C:\\BBS\\CD\\HC002.BBS''\n"
                        "quorvel: M:\\B\\files.bbs is " +
                        host(kit_test::windows_build() ? "disc/B/files.bbs" : "disc/B/FILES.BBS") +
                        ": Is a directory\n"
                        "quorvel: can't copy M:\\B\\files.bbs: Is a directory\n"
                        "executing ``copy \\C\\files.bbs C:\\BBS\\CD\\HC003.BBS''\n"
                        "quorvel: 2 of 3 list copies not made\n"));
  EXPECT_EQ(disc.read("c/BBS/CD/HC001.BBS"), "earlier A");
  EXPECT_EQ(disc.read("c/BBS/CD/HC002.BBS"), "earlier B");
  EXPECT_EQ(disc.read("c/BBS/CD/HC003.BBS"), "new C");
  for (const auto& file : disc.files()) EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
}

TEST_F(Quorvel, ControlFileIsReplacedWholeOrNotAtAll) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += "\\DIR" + std::to_string(i) + " description\n";
  index(many);
  disc.write("work/hcdareas.ctl", "earlier\r\n");
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::limits;
  // Too large for the file-size limit: the old file stays.
  auto r = kit_test::run("quorvel", {.args = {"m:", "c:"},
                                     .env = {"DOSDRIVE_M=" + (disc / "disc").string(), "COMSPEC="},
                                     .cwd = disc / "work",
                                     .file_size_limit = 2000});
  EXPECT_EQ(r.status, 1);
  const std::string message = crlf("Can't write area file (hcdareas.ctl)\n");
  ASSERT_GE(r.out.size(), message.size());
  EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
  EXPECT_EQ(disc.read("work/hcdareas.ctl"), "earlier\r\n");
  // Replaced under the name it has, with no second file beside it.
  r = quorvel({"m:", "c:"}, {"COMSPEC="});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(disc.read("work/hcdareas.ctl").substr(0, header.size()), header);
  EXPECT_EQ(std::distance(fs::directory_iterator(disc / "work"), fs::directory_iterator()), 1);
}

TEST_F(Quorvel, ControlFileThatCannotBeCreatedStopsTheRunFirst) {
  index("\\A a\n");
  fs::create_directories(disc / "work/HCDAREAS.CTL");
  auto r = quorvel({"m:", "c:"}, {"COMSPEC="});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, crlf("Can't write area file (hcdareas.ctl)\n"));
  EXPECT_EQ(r.err,
            crlf("quorvel: HCDAREAS.CTL is " + host("work/HCDAREAS.CTL") + ": Is a directory\n"));
}

TEST_F(Quorvel, ReadErrorInTheIndexFailsTheRun) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::bind_mount;
  // Reading /proc/self/mem fails with EIO at its first byte: bound over
  // the index, it is an index that cannot be read.
  disc.write("disc/_BBS/DIRS.TXT", "");
  disc.write("work/HCDAREAS.CTL", "earlier\r\n");
  auto r = kit_test::run(
      "quorvel", {.args = {"m:", "c:"},
                  .env = {"COMSPEC=", "DOSDRIVE_M=" + (disc / "disc").string()},
                  .cwd = disc / "work",
                  .bind_mounts = {{"/proc/self/mem", (disc / "disc/_BBS/DIRS.TXT").string()}}});
  if (r.status == kit_test::no_namespace) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, crlf("Can't read index file M:\\_bbs\\dirs.txt\n"));
  EXPECT_EQ(control(), "earlier\r\n");
}

TEST_F(Quorvel, OverlongPathsAreRefused) {
  // M:\ and 62 characters make an index path of 79; one more is refused.
  const std::string drive = "m:\\" + std::string(62, 'x');
  disc.write("disc/" + std::string(62, 'X') + "/_BBS/DIRS.TXT", "\\A a\r\n");
  disc.write("disc/" + std::string(62, 'X') + "Y/_BBS/DIRS.TXT", "\\A a\r\n");
  auto r = quorvel({drive, "c:"}, {"COMSPEC="});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf("[001] " + dos::upper_case(drive) + "\\A >> a\n"));
  disc.write("work/HCDAREAS.CTL", "earlier\r\n");
  r = quorvel({drive + "y", "c:"}, {"COMSPEC="});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, crlf("Can't open index file " + dos::upper_case(drive) + "Y\\_bbs\\dirs.txt\n"));
  EXPECT_EQ(control(), "earlier\r\n");
  // A list copy path of 79 is written; of 80 it ends the run, and the
  // earlier control file stays.
  index("\\A a\n");
  const std::string list = "c:\\" + std::string(66, 'l');
  r = quorvel({"m:", list}, {"COMSPEC="});
  EXPECT_EQ(r.status, 0);
  disc.write("work/HCDAREAS.CTL", "earlier\r\n");
  r = quorvel({"m:", list + "l"}, {"COMSPEC="});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, crlf("[001] M:\\A >> a\nList copy path too long (over 79 characters): " +
                        dos::upper_case(list) + "L\\HC001.BBS\n"));
  EXPECT_EQ(control(), "earlier\r\n");
}

TEST_F(Quorvel, HugeDiscDirectoriesKeepMemoryWithinItsBudget) {
  // 60,000 long lower-case names, and a list whose name is neither exact
  // nor upper case: finding it means reading the whole directory.
  disc.write("disc/huge/Files.bbs", "huge list\r\n");
  disc.write("disc/small/Files.bbs", "small list\r\n");
  const std::string tail(200, 'n');
  for (int n = 0; n < 60000; ++n) {
    std::ofstream(disc / "disc/huge" / (std::to_string(n) + tail));
  }
  auto measure = [&](std::vector<std::string> args, rlim_t limit) {
    return kit_test::run("quorvel", {.args = std::move(args),
                                     .env = {"DOSDRIVE_M=" + (disc / "disc").string(),
                                             "DOSDRIVE_C=" + (disc / "c").string()},
                                     .cwd = disc / "work",
                                     .address_space_limit = limit});
  };
  index("\\SMALL small\n");
  Result small = measure({"m:", "c:\\bbs\\cd"}, RLIM_INFINITY);
  index("\\HUGE huge\n");
  Result huge = measure({"m:", "c:\\bbs\\cd"}, RLIM_INFINITY);
  EXPECT_EQ(small.status, 0);
  EXPECT_EQ(huge.status, 0) << huge.err;
  EXPECT_EQ(disc.read("c/BBS/CD/HC001.BBS"), "huge list\r\n");
  // The names alone take 12 MB; the directory cache keeps at most 4 MB.
  EXPECT_LT(huge.peak_rss_kb - small.peak_rss_kb, 10 * 1024)
      << small.peak_rss_kb << " KB against " << huge.peak_rss_kb << " KB";

  if (kit_test::sanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::limits;
  // A list missing there is looked for again from the host's side for the
  // line that says where it lies: within the same budget, so under a limit
  // that the budgets and the program fit (a listing grown by doubling past
  // its budget, beside the buffer it grew from, went over it).
  fs::remove(disc / "disc/huge/Files.bbs");
  Result missing = measure({"m:", "c:\\bbs\\cd"}, rlim_t{14} << 20);
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_NE(missing.err.find("quorvel: M:\\HUGE\\files.bbs is "), std::string::npos) << missing.err;
  disc.write("disc/huge/Files.bbs", "huge list\r\n");

  // Where even that is too much, the run ends with one message, status 1
  // and the earlier control file whole.
  disc.write("work/HCDAREAS.CTL", "earlier\r\n");
  Result starved = measure({"m:", "c:\\bbs\\cd"}, rlim_t{6} << 20);
  EXPECT_EQ(starved.status, 1);
  EXPECT_TRUE(starved.err.ends_with("quorvel: out of memory\r\n")) << starved.err;
  EXPECT_EQ(control(), "earlier\r\n");
  for (const auto& file : disc.files()) EXPECT_FALSE(file.ends_with(".tmp")) << file;
}

}  // namespace

TEST_F(Quorvel, ListDirectoryThatCannotBeUsedKeepsTheControlFile) {
  index("\\A a\n");
  disc.write("disc/A/FILES.BBS", "list\r\n");
  disc.write("work/HCDAREAS.CTL", "earlier\r\n");
  disc.write("c/BBS/FILE", "not a folder");
  const std::string c_drive = "DOSDRIVE_C=" + (disc / "c").string();
  struct Case {
    const char* name;
    std::vector<std::string> args, env;
    std::string err;
  } cases[] = {
      {"backslashes taken by a shell",
       {"m:", "c:bbscd"},
       {c_drive},
       "quorvel: list directory C:BBSCD (" + host("c/BBSCD") +
           ") can't be used: No such file or directory\n"
           "quorvel: C:BBSCD holds no backslash: where a shell took them, quote the directory "
           "('c:\\bbs\\cd')\n"},
      {"a folder not there",
       {"m:", "c:\\bbs\\ro"},
       {c_drive},
       "quorvel: list directory C:\\BBS\\RO (" + host("c/BBS/RO") +
           ") can't be used: No such file or directory\n"},
      {"a file, not a folder",
       {"m:", "c:\\bbs\\file"},
       {c_drive},
       "quorvel: list directory C:\\BBS\\FILE (" + host("c/BBS/FILE") +
           ") can't be used: Not a directory\n"},
      {"its drive not mapped",
       {"m:", "c:\\bbs\\cd"},
       {},
       "quorvel: drive C: is not mapped: set DOSDRIVE_C to its folder or disc image\n"
       "quorvel: list directory C:\\BBS\\CD can't be used: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    // Windows has a drive C: of its own.
    if (c.env.empty() && kit_test::windows_build()) continue;
    std::vector<std::string> env = c.env;
    env.push_back("DOSDRIVE_M=" + (disc / "disc").string());
    auto r = kit_test::run("quorvel", {.args = c.args, .env = env, .cwd = disc / "work"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, crlf(c.err)) << c.name;
    EXPECT_EQ(control(), "earlier\r\n") << c.name;
    EXPECT_EQ(disc.files(),
              (std::vector<std::string>{"c/BBS/FILE", "disc/A/FILES.BBS", "disc/CDROM.CFG",
                                        "disc/_BBS/DIRS.TXT", "work/HCDAREAS.CTL"}))
        << c.name;
  }
  // A dry run makes no copy, so its list directory is not looked at.
  auto r = quorvel({"m:", "c:bbscd"}, {"COMSPEC="});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(control(), header + control_block("HC001", "a", "M:\\A", "C:BBSCD\\HC001.BBS"));
}

TEST_F(Quorvel, CopyChoiceOtherThanItsTwoWordsEndsTheRunAtStart) {
  index("\\A a\n");
  disc.write("disc/A/FILES.BBS", "the disc's list\r\n");
  disc.write("work/HCDAREAS.CTL", "earlier\r\n");
  // Whatever COMSPEC holds, or where it is unset: no copy would run the
  // interpreter it names, which is no program.
  const std::string interpreter = (disc / "no-such-interpreter").string();
  for (const auto& comspec :
       std::vector<std::vector<std::string>>{{}, {"COMSPEC="}, {"COMSPEC=" + interpreter}}) {
    std::vector<std::string> env = comspec;
    env.push_back("CDBBS_COPY=x\x1b[2J");
    const std::string named = comspec.empty() ? "unset" : comspec.front();
    auto r = quorvel({"m:", "c:\\bbs\\cd"}, env);
    EXPECT_EQ(r.status, 1) << named;
    EXPECT_EQ(r.out, "") << named;
    EXPECT_EQ(r.err, crlf("quorvel: CDBBS_COPY must be comspec or unset, not x\\x1b[2J\n"))
        << named;
    EXPECT_EQ(control(), "earlier\r\n") << named;
    EXPECT_FALSE(disc.exists("c/BBS/CD/HC001.BBS")) << named;
  }
  // Its two words, in any case, leave the run as it was.
  for (const char* choice : {"CDBBS_COPY=", "CDBBS_COPY=comspec", "CDBBS_COPY=ComSpec"}) {
    auto r = quorvel({"m:", "c:\\bbs\\cd"}, {choice});
    EXPECT_EQ(r.status, 0) << choice;
    EXPECT_EQ(r.err, crlf("executing ``copy \\A\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n")) << choice;
    EXPECT_EQ(disc.read("c/BBS/CD/HC001.BBS"), "the disc's list\r\n") << choice;
  }
}

TEST_F(Quorvel, NothingIsWrittenOnTheDisc) {
  index("\\A a\n");
  disc.write("disc/A/FILES.BBS", "the disc's list\r\n");
  disc.write("host/passwd", "the host's file\r\n");
  fs::create_directories(disc / "disc/LISTS");
  fs::create_symlink(disc / "host/passwd", disc / "disc/LISTS/HC001.BBS");
  disc.write("work/HCDAREAS.CTL", "earlier\r\n");
  const std::string lists_refused =
      "quorvel: list directory @ lies on the disc: nothing is written there\n";
  struct Case {
    const char* name;
    std::vector<std::string> args, env;
    std::filesystem::path cwd;
    std::string err;
  } cases[] = {
      {"the disc's own drive", {"m:", "m:\\lists"}, {}, disc / "work", "M:\\LISTS"},
      {"another drive mapped to the disc",
       {"m:", "d:\\lists"},
       {"DOSDRIVE_D=" + (disc / "disc").string()},
       disc / "work",
       "D:\\LISTS"},
      {"a drive mapped above the disc",
       {"m:", "d:\\disc\\lists"},
       {"DOSDRIVE_D=" + disc.path().string()},
       disc / "work",
       "D:\\DISC\\LISTS"},
      {"the current directory on the disc",
       {"m:", "c:\\bbs\\cd"},
       {},
       disc / "disc/LISTS",
       "quorvel: the current directory lies on the disc: HCDAREAS.CTL is not written there\n"},
  };
  for (const auto& c : cases) {
    if (kit_test::windows_build() && c.cwd != disc / "work") continue;
    std::vector<std::string> env = c.env;
    env.push_back("DOSDRIVE_M=" + (disc / "disc").string());
    env.push_back("DOSDRIVE_C=" + (disc / "c").string());
    auto r = kit_test::run("quorvel", {.args = c.args, .env = env, .cwd = c.cwd});
    std::string err = c.err;
    if (err.find('\n') == std::string::npos) {
      err = lists_refused;
      err.replace(err.find('@'), 1, c.err);
    }
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, crlf(err)) << c.name;
    EXPECT_EQ(disc.read("host/passwd"), "the host's file\r\n") << c.name;
    EXPECT_EQ(control(), "earlier\r\n") << c.name;
    EXPECT_FALSE(disc.exists("disc/LISTS/HCDAREAS.CTL")) << c.name;
  }
}

// The limit of descriptors the child of the test below starts with.
int descriptor_limit = 0;
void limit_descriptors() {
  const rlimit limit{static_cast<rlim_t>(descriptor_limit), static_cast<rlim_t>(descriptor_limit)};
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(Quorvel, NothingIsWrittenOnTheDiscByAnyMount) {
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::bind_mount;
  if (kit_test::portable_host) GTEST_SKIP() << kit_test::not_on_portable_host::mount_table;
  // A folder of the disc bound on the operator's side: from a bind mount's
  // root ".." leads to the mount point's parent, never through the disc.
  index("\\A a\n\\SUB\\B b\n");
  disc.write("disc/A/FILES.BBS", "the disc's list\r\n");
  disc.write("disc/SUB/B/FILES.BBS", "the disc's list\r\n");
  disc.write("work/HCDAREAS.CTL", "earlier\r\n");
  fs::create_directories(disc / "c/L");
  fs::create_directories(disc / "c/D2");
  fs::create_directories(disc / "bound");
  const std::string lists_refused = " lies on the disc: nothing is written there\n";
  struct Case {
    const char* name;
    std::string lists;
    std::filesystem::path cwd;
    std::vector<std::pair<std::string, std::string>> mounts;
    std::string err;
  } cases[] = {
      {"a folder of the disc bound as the list directory",
       "c:\\l",
       disc / "work",
       {{(disc / "disc/SUB").string(), (disc / "c/L").string()}},
       "quorvel: list directory C:\\L" + lists_refused},
      {"the current directory on a folder of the disc bound elsewhere",
       "c:\\bbs\\cd",
       disc / "bound",
       {{(disc / "disc/SUB").string(), (disc / "bound").string()}},
       "quorvel: the current directory lies on the disc: HCDAREAS.CTL is not written there\n"},
      {"a folder reached through a second mount of the whole disc",
       "c:\\d2\\sub",
       disc / "work",
       {{(disc / "disc").string(), (disc / "c/D2").string()}},
       "quorvel: list directory C:\\D2\\SUB" + lists_refused},
      {"a folder below a folder of the disc bound as the list directory",
       "c:\\l\\b",
       disc / "work",
       {{(disc / "disc/SUB").string(), (disc / "c/L").string()}},
       "quorvel: list directory C:\\L\\B" + lists_refused},
  };
  const std::vector<std::string> before = disc.files();
  for (const auto& c : cases) {
    auto r = kit_test::run("quorvel", {.args = {"m:", c.lists},
                                       .env = {"DOSDRIVE_M=" + (disc / "disc").string(),
                                               "DOSDRIVE_C=" + (disc / "c").string()},
                                       .cwd = c.cwd,
                                       .bind_mounts = c.mounts});
    if (r.status == kit_test::no_namespace) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, crlf(c.err)) << c.name;
    EXPECT_EQ(disc.files(), before) << c.name;
    EXPECT_EQ(control(), "earlier\r\n") << c.name;
  }
  // Under any limit of descriptors, the check that cannot be asked to its
  // end takes the folder to be on the disc: nothing lands there, whatever
  // else the run can or cannot do.
  for (int limit = 6; limit <= 24; ++limit) {
    descriptor_limit = limit;
    auto r = kit_test::run("quorvel", {.args = {"m:", "c:\\l"},
                                       .env = {"DOSDRIVE_M=" + (disc / "disc").string(),
                                               "DOSDRIVE_C=" + (disc / "c").string()},
                                       .cwd = disc / "work",
                                       .bind_mounts = cases[0].mounts,
                                       .prepare = limit_descriptors});
    EXPECT_NE(r.status, 0) << limit << " descriptors: " << r.err;
    EXPECT_EQ(disc.files(), before) << limit << " descriptors";
    EXPECT_EQ(control(), "earlier\r\n") << limit << " descriptors";
  }
  // The same folders, not bound: a run writes its copies there.
  auto r = kit_test::run("quorvel", {.args = {"m:", "c:\\l"},
                                     .env = {"COMSPEC=", "DOSDRIVE_M=" + (disc / "disc").string(),
                                             "DOSDRIVE_C=" + (disc / "c").string()},
                                     .cwd = disc / "bound"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(disc.exists("bound/HCDAREAS.CTL"));
}

TEST_F(Quorvel, HelpAndVersionAlone) {
  index("\\A a\n");
  // The usage text as DOS printed it, then the kit's own lines: how to map
  // the drive and type the example in this host's shell, and the pages.
  auto r = quorvel({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out,
      usage + crlf(kit_test::help_lines(
                  "quorvel",
                  {true, "DOSDRIVE_M=/path/to/disc quorvel m: 'c:\\max\\cdareas'",
                   "quorvel m: c:\\max\\cdareas",
                   "Options, before the arguments: -n or --dry-run shows what a run would do\n"
                   "and writes nothing; --prune removes the earlier run's list copies that\n"
                   "the new HCDAREAS.CTL no longer names; --strict ends with status 2 where\n"
                   "a list copy was not made.\n"})));
  EXPECT_EQ(r.err, "");
  r = quorvel({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf("quorvel (cdbbs-kit) 1.0\n"));
  // Anywhere else on the command line they are words as any other.
  r = quorvel({"--help", "c:\\bbs\\cd"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, crlf("Unable to open file on CDROM -:\\cdrom.cfg\n"));
  r = kit_test::run("tolmasc", {.args = {"--version"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf("tolmasc (cdbbs-kit) 1.0\n"));
  r = kit_test::run("tolmasc", {.args = {"--help"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            crlf("usage: tolmasc <index file path> <cdrom drive letter> <file area path>\n" +
                 kit_test::help_lines(
                     "tolmasc",
                     {false, "tolmasc 'C:\\MAX\\CDAREAS\\HC001.BBS' m: '\\OS2\\UTIL' < dirs.txt",
                      "tolmasc C:\\MAX\\CDAREAS\\HC001.BBS m: \\OS2\\UTIL < dirs.txt"})));
}

TEST_F(Quorvel, ListCopyThatHoldsTheListAlreadyIsLeftAlone) {
  index("\\A a\n\\B b\n\\C c\n\\D d\n");
  const std::string big(200000, 'x');  // read in several blocks
  disc.write("disc/A/FILES.BBS", "list A\r\n");
  disc.write("disc/B/FILES.BBS", big);
  disc.write("disc/C/FILES.BBS", "list C\r\n");
  disc.write("disc/D/FILES.BBS", "list D\r\n");
  disc.write("c/BBS/CD/HC001.BBS", "list A\r\n");              // the same
  disc.write("c/BBS/CD/HC002.BBS", big);                       // the same, in several blocks
  disc.write("c/BBS/CD/HC003.BBS", "list C\r\nand more\r\n");  // longer
  disc.write("c/BBS/CD/HC004.BBS", "list");                    // shorter
  auto identity = [&](const std::string& relative) {
    struct stat st {};
    ::stat((disc / relative).c_str(), &st);
    return std::make_pair(st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL);
  };
  // An equal copy is not written again: same file, same time.
  const auto set_back = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  for (const char* copy : {"c/BBS/CD/HC001.BBS", "c/BBS/CD/HC002.BBS"}) {
    fs::last_write_time(disc / copy, set_back);
  }
  const auto a = identity("c/BBS/CD/HC001.BBS"), b = identity("c/BBS/CD/HC002.BBS");
  auto r = quorvel({"m:", "c:\\bbs\\cd"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, crlf("executing ``copy \\A\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"
                        "executing ``copy \\B\\files.bbs C:\\BBS\\CD\\HC002.BBS''\n"
                        "executing ``copy \\C\\files.bbs C:\\BBS\\CD\\HC003.BBS''\n"
                        "executing ``copy \\D\\files.bbs C:\\BBS\\CD\\HC004.BBS''\n"));
  if (!kit_test::windows_build()) {
    EXPECT_EQ(identity("c/BBS/CD/HC001.BBS"), a);
    EXPECT_EQ(identity("c/BBS/CD/HC002.BBS"), b);
  }
  // A copy that differs in any way is replaced whole.
  EXPECT_EQ(disc.read("c/BBS/CD/HC001.BBS"), "list A\r\n");
  EXPECT_EQ(disc.read("c/BBS/CD/HC002.BBS"), big);
  EXPECT_EQ(disc.read("c/BBS/CD/HC003.BBS"), "list C\r\n");
  EXPECT_EQ(disc.read("c/BBS/CD/HC004.BBS"), "list D\r\n");
  // Run again, the control file comes out the same and is left alone too.
  fs::last_write_time(disc / "work/HCDAREAS.CTL", set_back);
  const auto control_before = identity("work/HCDAREAS.CTL");
  const std::string control_text = control();
  r = quorvel({"m:", "c:\\bbs\\cd"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(control(), control_text);
  if (!kit_test::windows_build()) {
    EXPECT_EQ(identity("work/HCDAREAS.CTL"), control_before);
  }
  for (const auto& file : disc.files()) EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
}

namespace {

// Every file below the scratch folder with its bytes, inode and time: what
// a run that writes nothing leaves exactly as it was.
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  long long modified = 0;
  bool operator==(const FileState&) const = default;
};
std::map<std::string, FileState> tree_state(const Scratch& scratch) {
  std::map<std::string, FileState> state;
  for (const std::string& file : scratch.files()) {
    struct stat st {};
    ::stat((scratch / file).c_str(), &st);
    state[file] = {scratch.read(file), st.st_ino,
                   static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return state;
}

}  // namespace

TEST_F(Quorvel, ANewDiscLeavesNoListOfTheOldDiscLive) {
  // Disc one's three areas, run into the list directory.
  index("\\A a\n\\B b\n\\C c\n");
  for (const char* area : {"A", "B", "C"}) {
    disc.write(std::string("disc/") + area + "/FILES.BBS", std::string("list ") + area + "\r\n");
  }
  ASSERT_EQ(quorvel({"m:", "c:\\bbs\\cd"}).status, 0);
  // Disc two: \X has its list, \Y none.
  fs::remove_all(disc / "disc");
  bbs.label("DISC_TITLE=\"Disc Two\"\r\nDISC_DATE=\"June 1994\"\r\n");
  index("\\X x\n\\Y y\n");
  disc.write("disc/X/FILES.BBS", "list X\r\n");
  const std::string copy_x = "executing ``copy \\X\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n";
  const std::string failed_y =
      "executing ``copy \\Y\\files.bbs C:\\BBS\\CD\\HC002.BBS''\n"
      "quorvel: M:\\Y\\files.bbs is " +
      host("disc/Y/files.bbs") +
      ": No such file or directory\n"
      "quorvel: can't copy M:\\Y\\files.bbs: No such file or directory\n";
  const std::string removed_y =
      "quorvel: C:\\BBS\\CD\\HC002.BBS removed: the earlier run did not make it for M:\\Y of "
      "this disc\n";
  const std::string counted = "quorvel: 1 of 2 list copies not made\n";
  const std::string unnamed =
      "quorvel: 1 list copy of the earlier run no longer named: C:\\BBS\\CD\\HC003.BBS";
  // A script asks for a status of its own; the default stays 0.
  auto r = quorvel({"--strict", "m:", "c:\\bbs\\cd"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            crlf(copy_x + failed_y + removed_y + counted + unnamed + " (--prune removes them)\n"));
  // Disc one's list of \B no longer stands for disc two's \Y; \C's stays,
  // named by nothing, until the operator asks.
  EXPECT_FALSE(disc.exists("c/BBS/CD/HC002.BBS"));
  EXPECT_EQ(disc.read("c/BBS/CD/HC001.BBS"), "list X\r\n");
  EXPECT_EQ(disc.read("c/BBS/CD/HC003.BBS"), "list C\r\n");
  EXPECT_EQ(control(), kit_test::control_header("Disc Two", "June 1994") +
                           control_block("HC001", "x", "M:\\X", "C:\\BBS\\CD\\HC001.BBS") +
                           control_block("HC002", "y", "M:\\Y", "C:\\BBS\\CD\\HC002.BBS"));

  // The same disc again: \Y still fails, but now nothing is removed, and
  // the earlier run (disc two's) named no \C.
  r = quorvel({"m:", "c:\\bbs\\cd"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, crlf(copy_x + failed_y + counted));

  // Back to disc one, whose \B now fails for a while: the earlier run was
  // another disc's, so the HC002.BBS a later copy made would go too; and
  // --prune removes what the earlier run named and this one does not.
  fs::remove_all(disc / "disc");
  bbs.label("DISC_TITLE=\"Test Disc\"\r\nDISC_DATE=\"May 1994\"\r\n");
  index("\\A a\n");
  disc.write("disc/A/FILES.BBS", "list A\r\n");
  r = quorvel({"--prune", "m:", "c:\\bbs\\cd"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, crlf("executing ``copy \\A\\files.bbs C:\\BBS\\CD\\HC001.BBS''\n"
                        "quorvel: 1 list copy of the earlier run no longer named, 0 removed: "
                        "C:\\BBS\\CD\\HC002.BBS\n"));
  EXPECT_EQ(disc.read("c/BBS/CD/HC001.BBS"), "list A\r\n");
}

TEST_F(Quorvel, EarlierCopyOfAnUnknownRunGoesWhereItsCopyIsNotMade) {
  index("\\A a\n\\B b\n");
  disc.write("disc/B/FILES.BBS", "list B\r\n");
  disc.write("c/BBS/CD/HC001.BBS", "a list of no known run");
  disc.write("c/BBS/CD/HC005.BBS", "another");
  // A control file the kit did not write says nothing of either: the run
  // takes the safe side, and names none of its copies as no longer named.
  for (const std::string& earlier :
       {std::string(), std::string("% my own areas\r\nArea HC001\r\nEnd Area\r\n")}) {
    if (earlier.empty()) {
      fs::remove(disc / "work/HCDAREAS.CTL");
    } else {
      disc.write("work/HCDAREAS.CTL", earlier);
    }
    disc.write("c/BBS/CD/HC001.BBS", "a list of no known run");
    auto r = quorvel({"m:", "c:\\bbs\\cd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(crlf("quorvel: C:\\BBS\\CD\\HC001.BBS removed: the earlier run did not "
                              "make it for M:\\A of this disc\n")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("no longer named"), std::string::npos) << r.err;
    EXPECT_FALSE(disc.exists("c/BBS/CD/HC001.BBS"));
    EXPECT_EQ(disc.read("c/BBS/CD/HC005.BBS"), "another");
  }
}

TEST_F(Quorvel, PreviewWritesNothingAndSaysWhatTheRunWould) {
  index("\\A a\n\\B b\n\\C c\n\\D d\n");
  disc.write("disc/A/FILES.BBS", "list A\r\n");  // new
  disc.write("disc/B/FILES.BBS", "list B\r\n");  // the same as its copy
  disc.write("disc/C/FILES.BBS", "list C\r\n");  // changed
  // \D has no list, and its copy is another disc's.
  disc.write("c/BBS/CD/HC002.BBS", "list B\r\n");
  disc.write("c/BBS/CD/HC003.BBS", "old C\r\n");
  disc.write("c/BBS/CD/HC004.BBS", "old D\r\n");
  disc.write("c/BBS/CD/HC009.BBS", "old 9\r\n");
  disc.write("work/HCDAREAS.CTL",
             kit_test::control_header("Old Disc", "1993") +
                 control_block("HC004", "d", "M:\\D", "C:\\BBS\\CD\\HC004.BBS") +
                 control_block("HC009", "9", "M:\\NINE", "C:\\BBS\\CD\\HC009.BBS"));
  for (const std::string option : {"--dry-run", "-n"}) {
    const auto before = tree_state(disc);
    auto preview = quorvel({option, "--prune", "--strict", "m:", "c:\\bbs\\cd"});
    EXPECT_EQ(tree_state(disc), before) << option;
    EXPECT_EQ(preview.status, 2) << option;
    EXPECT_TRUE(preview.err.ends_with(
        crlf("quorvel: C:\\BBS\\CD\\HC004.BBS would be removed: the earlier run did not make it "
             "for M:\\D of this disc\n"
             "quorvel: 1 of 4 list copies not made\n"
             "quorvel: 1 list copy of the earlier run no longer named, 1 would be removed: "
             "C:\\BBS\\CD\\HC009.BBS\n"
             "quorvel: dry run, nothing written: 1 list copies would be made, 1 left as they "
             "are, 1 replaced, 1 not made; HCDAREAS.CTL would be replaced\n")))
        << option << ": " << preview.err;
  }
  // The run itself prints what the preview said it would, less its own
  // lines, and ends as it said.
  auto preview = quorvel({"-n", "--prune", "--strict", "m:", "c:\\bbs\\cd"});
  auto run = quorvel({"--prune", "--strict", "m:", "c:\\bbs\\cd"});
  EXPECT_EQ(run.status, preview.status);
  EXPECT_EQ(run.out, preview.out);
  std::string said = preview.err;
  said.erase(said.rfind("quorvel: dry run"));
  for (std::size_t at; (at = said.find("would be removed")) != std::string::npos;) {
    said.replace(at, 16, "removed");
  }
  EXPECT_EQ(run.err, said);
  EXPECT_FALSE(disc.exists("c/BBS/CD/HC004.BBS"));
  EXPECT_FALSE(disc.exists("c/BBS/CD/HC009.BBS"));
  EXPECT_EQ(disc.read("c/BBS/CD/HC003.BBS"), "list C\r\n");
  // Once all is in place, a preview finds every copy and the control file
  // left as they are.
  disc.write("disc/D/FILES.BBS", "list D\r\n");
  ASSERT_EQ(quorvel({"m:", "c:\\bbs\\cd"}).status, 0);
  preview = quorvel({"-n", "m:", "c:\\bbs\\cd"});
  EXPECT_EQ(preview.status, 0);
  EXPECT_TRUE(preview.err.ends_with(
      crlf("quorvel: dry run, nothing written: 0 list copies would be made, 4 left as they are, "
           "0 replaced, 0 not made; HCDAREAS.CTL would be left as it is\n")))
      << preview.err;
  if (kit_test::windows_build()) GTEST_SKIP() << kit_test::not_on_windows::interpreter;
  // With an interpreter program, every check, and the program never
  // started.
  const std::string interpreter = kit_test::fake_interpreter::noting_each_start(disc);
  disc.write("disc/A/FILES.BBS", "list A, changed\r\n");
  disc.write("disc/B+C/FILES.BBS", "list\r\n");
  index("\\A a\n\\B+C bc\n");
  const auto before = tree_state(disc);
  preview = quorvel({"-n", "m:", "c:\\bbs\\cd"},
                    {"COMSPEC=" + interpreter, "LOG=" + (disc / "log").string()});
  EXPECT_EQ(tree_state(disc), before);
  EXPECT_FALSE(disc.exists("log"));
  EXPECT_NE(preview.err.find(crlf("quorvel: copy not run, directory holds +\n")), std::string::npos)
      << preview.err;
  EXPECT_TRUE(preview.err.ends_with(
      crlf("quorvel: dry run, nothing written: 0 list copies would be made, 0 left as they are, "
           "1 replaced, 1 not made; HCDAREAS.CTL would be replaced\n")))
      << preview.err;
}

TEST_F(Quorvel, MistypedDriveArgumentsGetOneLineSayingWhatToType) {
  index("\\A a\n");
  disc.write("disc/A/FILES.BBS", "list A\r\n");
  struct Case {
    std::string drive;
    std::string hint;  // the line before what the run says as ever
    int status;
  } cases[] = {
      {"M:\\",
       "quorvel: M:\\ ends in a separator, and each directory of the index begins with one, so "
       "every Download path holds two: type M: for one\n",
       0},
      {"m:/",
       "quorvel: m:/ ends in a separator, and each directory of the index begins with one, so "
       "every Download path holds two: type m: for one\n",
       0},
      {"m", "quorvel: m names no drive: type it with its colon: m:\n", 1},
      {(disc / "disc").string(),
       "quorvel: " + (disc / "disc").string() +
           " is a host folder, not a drive: map it: "
           "DOSDRIVE_M=" +
           (disc / "disc").string() + " quorvel m: 'c:\\bbs\\cd'\n",
       1},
      {".",
       "quorvel: . is a host folder, not a drive: map it: DOSDRIVE_M=. quorvel m: "
       "'c:\\bbs\\cd'\n",
       1},
  };
  for (const auto& c : cases) {
    if (kit_test::windows_build() && c.drive.front() == '/') continue;
    disc.write("work/HCDAREAS.CTL", "earlier\r\n");
    auto r = quorvel({c.drive, "c:\\bbs\\cd"});
    EXPECT_EQ(r.status, c.status) << c.drive;
    EXPECT_TRUE(r.err.starts_with(crlf(c.hint))) << c.drive << ": " << r.err;
    if (c.status != 0) {
      EXPECT_EQ(control(), "earlier\r\n") << c.drive;
    } else {
      // A trailing separator is kept as DOS kept it: the run is the
      // operator's, and a board may read its paths so.
      const std::string download = "Download         " + dos::upper_case(c.drive) + "\\A\r\n";
      EXPECT_NE(control().find(download), std::string::npos) << control();
    }
  }
}

TEST_F(Quorvel, PlaceLinesShowTheHostPathAbsoluteAndWithoutDots) {
  index("\\Y y\n");
  auto r = kit_test::run(
      "quorvel", {.args = {"m:", "c:\\bbs\\cd"},
                  .env = {"DOSDRIVE_M=../work/./../disc", "DOSDRIVE_C=" + (disc / "c").string()},
                  .cwd = disc / "work"});
  EXPECT_NE(r.err.find(crlf("quorvel: M:\\Y\\files.bbs is " + host("disc/Y/files.bbs") +
                            ": No such file or directory\n")),
            std::string::npos)
      << r.err;
}
