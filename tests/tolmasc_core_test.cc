// tolmasc's line rules: matching an index line, its description, the record.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "tolmasc/listline.h"

namespace {

TEST(TolmascLine, FoldsOnlyTheLettersAToZ) {
  // Against the C library's upper case in the "C" locale, on every pair.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string line(1, static_cast<char>(a)), key(1, static_cast<char>(b));
      if (b == 0) continue;  // an area path from the command line holds no NUL
      EXPECT_EQ(tolmasc::line_matches(line, key), std::toupper(a) == std::toupper(b))
          << a << ' ' << b;
    }
  }
}

TEST(TolmascLine, SkipsExactlyTheSixBlanks) {
  // LF never reaches a line from the stream, so the rest is seen here.
  for (int c = 1; c < 256; ++c) {
    std::string line = "KEY" + std::string(1, static_cast<char>(c)) + "x";
    bool blank =
        std::string_view(" \t\n\v\f\r").find(static_cast<char>(c)) != std::string_view::npos;
    EXPECT_EQ(tolmasc::description(line, 3), blank ? "x" : line.substr(3)) << c;
  }
}

TEST(TolmascLine, RecordPadsButNeverCuts) {
  // The program cuts every column first; the record itself only pads.
  std::string long_path(33, 'p');
  EXPECT_EQ(tolmasc::record(long_path, "m:", "d"),
            long_path + "m:" + std::string(28, ' ') + "d" + std::string(34, ' ') + "\x01");
}

}  // namespace
