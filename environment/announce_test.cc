/*
 * Runs AnnounceCaller on a simulated console and checks both the picture on screen and the byte
 * stream, since the announcement treats the two differently.
 */
#include "environment/announce.h"

#include <gtest/gtest.h>

#include <string>

#include "console/local_screen.h"
#include "environment/text_utils.h"
#include "tests/console/console_fixture.h"

namespace environment {
namespace {

class Announce : public console_testing::ConsoleFixture {};

const char* kTitle = " Listara v3.2 from Ned Varrick ";

std::string Centred(const std::string& text) { return CentreText(text, 80).Str(); }
// Row gives a line without its trailing blanks, so the expected text must lose them too.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(Announce, TwoCentredLinesInYellowOnBlue) {
  Door().ThisTime = 30;
  Door().UserName = "Ann Lee";
  machine().SetTimeOfDay({10, 10, 0, 0});
  ClearConsole();
  Run([&] {
    console::WriteBoth("Working...");
    AnnounceCaller(kTitle);
  });
  EXPECT_EQ(Row(1), "Working...");
  EXPECT_EQ(Row(2), Trimmed(Centred("\x04 " + std::string(kTitle) + " \x04")));
  EXPECT_EQ(Row(3), Trimmed(Centred("Ann Lee logged on with 21 minutes left...")));
  for (int col = 1; col <= 80; ++col) {
    // 0x1E is blue 1 in the high half and yellow 14 in the low half.
    ASSERT_EQ(Attr(col, 2), 0x1E);
    ASSERT_EQ(Attr(col, 3), 0x1E);
  }
  EXPECT_EQ(console::CursorRow(), 4);
  EXPECT_EQ(console::CursorCol(), 1);
  // Only the line breaks travel in the byte stream; the lines are video writes.
  EXPECT_EQ(Console(), "Working...\r\n\r\n\r\n");
}

// Two diamonds and two blanks make the 90 characters 94, so 14 must go.
TEST_F(Announce, LongTitleLosesItsEnds) {
  std::string title(90, '=');
  title[0] = '<';
  title[89] = '>';
  Run([&] { AnnounceCaller(title); });
  std::string line = Row(2);
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(line.find('<'), std::string::npos);
  EXPECT_EQ(line.find('\x04'), std::string::npos);
}

// Three line breaks from row 25 scroll three times: the old row ends on 22, the title on 23.
TEST_F(Announce, AtTheBottomTheScreenScrollsUnderIt) {
  Run([&] {
    console::WriteBoth("\x1b[25;1Hlast row");
    AnnounceCaller(kTitle);
  });
  EXPECT_EQ(Row(22), "last row");
  EXPECT_NE(Row(23).find(kTitle), std::string::npos);
  EXPECT_NE(Row(24).find("Ned Varrick logged on with"), std::string::npos);
  EXPECT_EQ(Row(25), "");
}

}  // namespace
}  // namespace environment
