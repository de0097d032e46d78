// quorvel's area numbers.
#include <gtest/gtest.h>

#include <cstdint>

#include "quorvel/areas.h"

namespace {

TEST(AreaNumber, HasThreeCharactersAtLeastZerosAfterTheSign) {
  struct Case {
    std::int32_t number;
    const char* text;
  } cases[] = {{1, "001"}, {42, "042"}, {999, "999"}, {1000, "1000"}, {32767, "32767"},
               {0, "000"}, {-5, "-05"}, {-50, "-50"}, {-123, "-123"}, {-32768, "-32768"}};
  for (const auto& c : cases) EXPECT_EQ(quorvel::area_number(c.number), c.text) << c.number;
}

}  // namespace
