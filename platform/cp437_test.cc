#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// The sysop's lines: one line of UTF-8 whatever the bytes were.
TEST(SysopText, OneLineOfUtf8) {
  struct Case {
    std::string dos;
    std::string line;
  };
  const Case cases[] = {
      {"J\x94rg", "J\xC3\xB6rg"},
      // Colours and the bell say nothing; a line break is a blank between words.
      {"\x1b[1;31mRed\x1b[0m\x07", "Red"},
      {"two\r\nlines\r\n", "two lines"},
      {"\x01\x02tab\tbed ", "tab bed "},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DosTextLine(c.dos), c.line) << c.dos;

  const Case host[] = {
      {"/srv/bbs/J\xC3\xB6rg", "/srv/bbs/J\xC3\xB6rg"},
      // Not UTF-8, or cut short, or a control byte: shown as bytes.
      {"/srv/J\x94rg", "/srv/J\\x94rg"},
      {"/srv/\xC3", "/srv/\\xC3"},
      {"a\nb\x1b", "a\\x0Ab\\x1B"},
  };
  for (const Case& c : host) EXPECT_EQ(HostTextLine(c.dos), c.line) << c.dos;
}

}  // namespace
}  // namespace platform
