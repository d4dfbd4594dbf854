/*
 * Pins down the clock and text helpers at their edges, each on a simulated machine whose time,
 * date or environment is set for the case. The pure number helpers need no machine.
 */
#include "session/clock_text.h"

#include <gtest/gtest.h>

#include "tests/support/sim_harness.h"

namespace session {
namespace {

using platform::DosTime;
using platform::SimOptions;
using testing_support::SimHarness;

// Both ends of the range: midnight gives 1, and the last second of the day gives 86400 with its 99
// hundredths ignored.
TEST(ClockText, DaySecondIsNeverZero) {
  SimHarness sim(SimOptions{.time = {0, 0, 0, 0}});
  EXPECT_EQ(DaySecond(), 1);
  sim.machine().SetTimeOfDay(DosTime{23, 59, 59, 99});
  EXPECT_EQ(DaySecond(), 86400);
}

// The start value is 86391. At 00:00:05 the clock gives 6, and 6 - 86391 + 86400 is 15; at
// 00:01:00 it gives 61, and the result is 70.
TEST(ClockText, SecondsSinceSurvivesMidnight) {
  SimHarness sim(SimOptions{.time = {23, 59, 50, 0}});
  std::int32_t start;
  StartTimer(start);
  sim.machine().SetTimeOfDay(DosTime{0, 0, 5, 0});
  EXPECT_EQ(SecondsSince(start), 15);
  sim.machine().SetTimeOfDay(DosTime{0, 1, 0, 0});
  EXPECT_EQ(SecondsSince(start), 70);
}

// Single digits must be padded, and the year 2001 must come out as 01, not 1.
TEST(ClockText, DateAndTimeText) {
  struct Case {
    platform::DosDate date;
    DosTime time;
    const char* date_text;
    const char* time_text;
  } cases[] = {
      {{1995, 12, 9, 6}, {9, 5, 7, 0}, "12-09-95", "09:05:07"},
      {{1994, 3, 3, 4}, {23, 59, 59, 0}, "03-03-94", "23:59:59"},
      {{2001, 1, 1, 1}, {0, 0, 0, 0}, "01-01-01", "00:00:00"},
  };
  for (const Case& c : cases) {
    SimHarness sim(SimOptions{.date = c.date, .time = c.time});
    EXPECT_EQ(DateText(), c.date_text);
    EXPECT_EQ(TimeText(), c.time_text);
  }
}

TEST(ClockText, HexAddress) {
  EXPECT_EQ(HexByte(0x0F), "0F");
  EXPECT_EQ(HexByte(0xA0), "A0");
  EXPECT_EQ(HexAddress(0x1A2B, 0x0C0D), "1A2B:0C0D");
  EXPECT_EQ(HexAddress(0, 0), "0000:0000");
}

// The cases sit on both sides of each comma: 999 and 1000 for the first, 123456 and 1234567 for
// the second. In -1000 the sign counts as a character without drawing a comma of its own.
TEST(ClockText, CommaNumber) {
  struct Case {
    std::int32_t n;
    const char* text;
  } cases[] = {{0, "0"},           {999, "999"},           {1000, "1,000"},
               {12345, "12,345"},  {123456, "123,456"},    {1234567, "1,234,567"},
               {123456789, "123,456,789"}, {-1000, "-1,000"}};
  for (const Case& c : cases) EXPECT_EQ(CommaNumber(c.n), c.text) << c.n;
}

// Blanks go from around both name and value, LQX must not match LQ, and an empty name finds
// nothing.
TEST(ClockText, EnvValue) {
  struct Case {
    std::vector<std::string> environment;
    const char* name;
    const char* value;
  } cases[] = {
      {{"LQ = QUA "}, "lq", "QUA"},
      {{"lq=first", "LQ=second"}, "LQ", "second"},  // the last match wins
      {{"LQ"}, "LQ", ""},                            // no '=' never matches
      {{"LQX=1"}, "LQ", ""},
      {{"PATH=C:\\;D:\\"}, "path", "C:\\;D:\\"},
      {{"LQ=1"}, "", ""},
      {{"A==b"}, "A", "=b"},
  };
  for (const Case& c : cases) {
    SimHarness sim(SimOptions{.environment = c.environment});
    EXPECT_EQ(EnvValue(c.name), c.value) << c.name;
  }
}

}  // namespace
}  // namespace session
