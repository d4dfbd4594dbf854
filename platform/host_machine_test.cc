// The host machine's long waits end where the local clock jumps: summer
// time beginning or ending, in the POSIX rule of central Europe (no time
// zone files needed): CEST from the last Sunday of March, 01:00 UTC.
#include "platform/host_machine.h"

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

class TimeZone {
 public:
  explicit TimeZone(const char* rule) {
    if (const char* tz = ::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", rule, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

constexpr time_t kSummerTimeBegins = 1711846800;  // 2024-03-31 01:00:00 UTC

TEST(HostWait, EndsWhereTheLocalTimeJumps) {
  TimeZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    time_t now;
    long nanoseconds;
    std::uint32_t timeout_ms, expected_ms;
  } cases[] = {
      {kSummerTimeBegins - 60, 0, 120'000, 60'000},          // the jump comes within the wait
      {kSummerTimeBegins - 60, 250'000'000, 120'000, 59'750},  // counted from the fraction
      {kSummerTimeBegins - 60, 0, 30'000, 30'000},           // the wait ends before it
      {kSummerTimeBegins + 60, 0, 60'000, 60'000},           // it is behind
      {kSummerTimeBegins - 1, 0, 1'000, 1'000},              // a wait of a second is not looked at
  };
  for (const Case& c : cases)
    EXPECT_EQ(UntilUtcOffsetChange(timespec{c.now, c.nanoseconds}, c.timeout_ms), c.expected_ms)
        << c.now << " + " << c.timeout_ms;
}

}  // namespace
}  // namespace platform
