/*
 * Checks the two banners against each other and against fixed column positions. The plain banner
 * is measured first, row by row; the ANSI one is then stripped of its colour sequences by Shown
 * and compared with the plain rows, so a layout change made in only one of them fails here.
 */
#include "session/banner.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace session {
namespace {

// What an ANSI line shows once its colour sequences are taken out.
std::string Shown(const runtime::ShortText& line) {
  // Only sequences ending in m are taken out; any other escape sequence would stay in the text and
  // fail the comparison.
  return std::regex_replace(line.Str(), std::regex("\x1b\\[[0-9;]*m"), "");
}

TEST(Banner, PlainGeometry) {
  const auto& rows = PlainBanner();
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_TRUE(rows[0].Empty());
  const std::string medium(1, '\xB1'), light(1, '\xB0');
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].Length(), 69u) << "row " << i + 1;
  EXPECT_EQ(rows[1].Str(), "  " + std::string(67, '\xB1'));
  EXPECT_EQ(rows[12], rows[1]);
  EXPECT_EQ(rows[3].Str(), "  " + std::string(4, '\xB1') + std::string(59, ' ') + std::string(4, '\xB1'));
  for (int r = 4; r <= 10; ++r) {
    const std::string row = rows[static_cast<std::size_t>(r)].Str();
    EXPECT_EQ(row.substr(0, 6), "  " + std::string(4, '\xB1'));
    EXPECT_EQ(row.substr(65), std::string(2, '\xB0') + std::string(2, '\xB1')) << "row " << r + 1;
  }
  for (int r = 4; r <= 7; ++r) {
    // The title starts at offset 8, after the margin of 2, the frame of 4 and a padding of 2.
    std::string title = rows[static_cast<std::size_t>(r)].Str().substr(8, 55);
    EXPECT_EQ(title.find_first_not_of(std::string("\xDB\xDC\xDF ", 4)), std::string::npos);
    EXPECT_NE(title.find_first_not_of(' '), std::string::npos);
  }
  EXPECT_NE(rows[9].Str().find("From Ned Varrick of the Corvane BBS"), std::string::npos);
  // The credit has 35 characters; centred in 59 columns it leaves 24 blanks, 12 of them in front.
  EXPECT_EQ(rows[9].Str().substr(6, 12), std::string(12, ' '));
  EXPECT_EQ(rows[11].Str(), "  " + std::string(5, '\xB1') + std::string(60, '\xB0') + std::string(2, '\xB1'));
}

TEST(Banner, AnsiHasTheSameGeometryWithAShadowInBlack) {
  const auto& lines = AnsiBanner();
  const auto& plain = PlainBanner();
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "\x1b[40m");
  EXPECT_EQ(lines[13], "\x1b[0m");
  for (std::size_t i = 1; i <= 12; ++i) {
    std::string shown = Shown(lines[i]);
    std::string expected = plain[i].Str();
    // The light-shade shadow becomes black full blocks on the right, black blanks below.
    for (char& c : expected)
      if (c == '\xB0') c = i == 11 ? ' ' : '\xDB';
    EXPECT_EQ(shown, expected) << "line " << i + 1;
    // Colour sequences take no screen columns but do count towards the length of the text.
    EXPECT_LE(lines[i].Length(), 255u);
  }
  EXPECT_NE(lines[4].Str().find("\x1b[1;37m"), std::string::npos);
  EXPECT_NE(lines[4].Str().find("\x1b[30m"), std::string::npos);
  EXPECT_EQ(lines[1].Str().substr(0, 10), "\x1b[0;34;40m");
}

}  // namespace
}  // namespace session
