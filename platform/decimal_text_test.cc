/*
 * Runs one table of texts through DecimalInRange, each with its bounds and the number or nullopt
 * it must give.
 */
#include "platform/decimal_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace platform {
namespace {

struct Case {
  std::string_view text;
  int low, high;
  std::optional<int> expected;
};

// Against a high of 255, 255 passes and 256 does not. The text -1 is refused although -5 to 10
// would admit the number, because a sign is no digit.
TEST(DecimalInRange, TakesDigitsInRangeAndNothingElse) {
  const Case cases[] = {
      {"7", 1, 255, 7},
      {"007", 1, 255, 7},
      {"255", 1, 255, 255},
      {"0", 0, 10, 0},
      {"999999999", 0, 999999999, 999999999},
      {"256", 1, 255, std::nullopt},
      {"0", 1, 255, std::nullopt},
      {"", 0, 10, std::nullopt},
      {"+7", 0, 10, std::nullopt},
      {"-1", -5, 10, std::nullopt},
      {" 7", 0, 10, std::nullopt},
      {"7 ", 0, 10, std::nullopt},
      {"1e3", 0, 10000, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"0000000001", 0, 10, std::nullopt},  // ten digits: refused before they could overflow
      {"99999999999999999999", 0, 2147483647, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalInRange(c.text, c.low, c.high), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace platform
