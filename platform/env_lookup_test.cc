/*
 * Looks up DEBUG in a table of small environments to pin down which entries count as a match.
 */
#include "platform/env_lookup.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(LookUpEnv, TheExactNameTheFirstEntry) {
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    // Unset is nullopt and "DEBUG=" is an empty view; comparing the optionals keeps the two apart,
    // which a comparison of plain strings could not.
    std::optional<std::string_view> value;
  };
  const Case cases[] = {
      {"not there", {"PATH=C:\\", "DEBUGGER=1"}, std::nullopt},
      {"set", {"PATH=C:\\", "DEBUG=1"}, "1"},
      {"set but empty", {"DEBUG="}, ""},
      {"the first of two", {"DEBUG=first", "DEBUG=second"}, "first"},
      {"a name that begins like it is another name", {"DEBUG2=x", "DEBUG=1"}, "1"},
      // DOS keeps names in capitals; one that is not is another name.
      {"case counts", {"debug=1"}, std::nullopt},
      {"blanks count", {"DEBUG =1"}, std::nullopt},
      {"an entry without =", {"DEBUG"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LookUpEnv(c.environment, "DEBUG"), c.value) << c.what;
}

}  // namespace
}  // namespace platform
