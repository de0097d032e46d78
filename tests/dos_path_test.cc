// DOS paths as the kit parses them: drives, names, "." and "..".
#include <gtest/gtest.h>

#include <string>

#include "dos/drives/dos-path.h"

namespace {

std::string joined(const dos::DosPath& path) {
  std::string text(1, path.drive ? path.drive : '-');
  for (auto name : path.names) text += "|" + std::string(name);
  return text;
}

TEST(DosPath, ParsesDrivesNamesDotsAndDotDots) {
  struct Case {
    std::string path, parsed;
  } cases[] = {
      {"m:\\OS2\\UTIL", "M|OS2|UTIL"},
      {"M:/os2/util/", "M|os2|util"},
      {"m:\\x/y\\z/", "M|x|y|z"},
      {"m:/\\x\\/y", "M|x|y"},
      {std::string("M:\\a\0/b", 7), "M|a"},
      {"m:files.bbs", "M|files.bbs"},
      {"m:", "M"},
      {"C:\\MAX\\.\\CDAREAS\\\\HC001.BBS", "C|MAX|CDAREAS|HC001.BBS"},
      {"M:\\..\\X", "M|X"},
      {"M:\\a\\..\\..\\..\\b", "M|b"},
      {"M:\\a\\b\\..\\c", "M|a|c"},
      {"..\\..\\etc\\passwd", "-|etc|passwd"},
      {"hcdareas.ctl", "-|hcdareas.ctl"},
      {"1:\\x", "?|x"},
      {std::string("M:\\ok\0\\..\\..", 12), "M|ok"},
      {"", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(dos::parse_dos_path(c.path)), c.parsed) << c.path;
  // One DosPath taken from path to path, as a run reuses a copy job's,
  // keeps none of the names or the drive of the path before: deeper paths
  // after shallower ones and the other way round, in both orders.
  dos::DosPath reused;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = round == 0 ? cases[i] : cases[std::size(cases) - 1 - i];
      dos::parse_dos_path_into(reused, c.path);
      EXPECT_EQ(joined(reused), c.parsed) << c.path;
      EXPECT_EQ(reused.text, c.path) << c.path;
    }
  }
}

// The names a path hands its drive: taken apart again one by one, the
// directory above, and whether they lie in a folder (a held folder's
// files are reached through it, never a sibling that starts alike).
// The names the case rule tries first: as typed, then in capitals where
// that differs; the capitals are kept either way, for the variants after
// them. One FirstTries made over and over, as a run makes it, holds only
// the name it was made for last.
TEST(DosPath, TriesANameAsTypedThenInCapitals) {
  struct Case {
    std::string typed, upper;
    std::size_t count;
  } cases[] = {
      {"files.bbs", "FILES.BBS", 2},
      {"FILES.BBS", "FILES.BBS", 1},
      {"Files.Bbs", "FILES.BBS", 2},
      {"HC001.BBS", "HC001.BBS", 1},
      {"z", "Z", 2},
      {"a-longer-name-than-the-room", "A-LONGER-NAME-THAN-THE-ROOM", 2},
      {"\xe9t\xe9", "\xe9T\xe9", 2},
      {"\xe9\xc9{}", "\xe9\xc9{}", 1},
      {"@[`{", "@[`{", 1},
      {"", "", 1},
  };
  dos::FirstTries reused;
  for (const auto& c : cases) {
    const dos::FirstTries made = dos::first_tries(c.typed);
    dos::first_tries_into(reused, c.typed);
    const dos::FirstTries& made_again = reused;
    for (const dos::FirstTries* tries : {&made, &made_again}) {
      EXPECT_EQ(tries->typed(), c.typed) << c.typed;
      EXPECT_EQ(tries->names[1], c.upper) << c.typed;
      EXPECT_EQ(tries->count, c.count) << c.typed;
    }
  }
}

TEST(DosPath, HandsItsDriveNamesOneByOne) {
  const auto names = [](std::string_view path) {
    return dos::typed_drive_path(dos::parse_dos_path(path));
  };
  struct Case {
    std::string path, names, last, parent;
  } cases[] = {
      {"M:\\OS2\\UTIL\\FILES.BBS", "OS2|UTIL|FILES.BBS", "FILES.BBS", "OS2/UTIL"},
      {"M:\\files.bbs", "files.bbs", "files.bbs", ""},
      {"M:\\", "", "", ""},
      {"M:\\a\\..\\b\\.\\c", "b|c", "c", "b"},
  };
  for (const auto& c : cases) {
    const dos::DriveNames path = names(c.path);
    std::string each;
    for (std::string_view name : path) each += (each.empty() ? "" : "|") + std::string(name);
    EXPECT_EQ(each, c.names) << c.path;
    EXPECT_EQ(path.back(), c.last) << c.path;
    EXPECT_EQ(path.parent().joined(), c.parent) << c.path;
    if (!path.empty()) {
      EXPECT_EQ(path.parent() / path.back(), path) << c.path;
    }
  }
  struct Within {
    std::string path, folder;
    bool within;
    std::string below;
  } within[] = {
      {"M:\\A\\X", "M:\\A", true, "X"}, {"M:\\A\\B\\X", "M:\\A", true, "B/X"},
      {"M:\\A", "M:\\A", true, ""},     {"M:\\AB\\X", "M:\\A", false, ""},
      {"M:\\A", "M:\\A\\B", false, ""}, {"M:\\A\\X", "M:\\", true, "A/X"},
  };
  for (const auto& c : within) {
    EXPECT_EQ(names(c.path).within(names(c.folder)), c.within) << c.path << " in " << c.folder;
    if (c.within) {
      EXPECT_EQ(names(c.path).joined_below(names(c.folder)), c.below) << c.path;
    }
  }
}

}  // namespace
