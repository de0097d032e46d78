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
}

}  // namespace
