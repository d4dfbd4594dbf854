/*
 * Checks the text helpers with tables of inputs and expected results, mostly at the edges: width
 * 0, empty text, text longer than its field, full 255-character strings and the limits of 32-bit
 * numbers. Failure messages from the tables carry the row's name or text, since the loops share
 * their assertions.
 */
#include "environment/text_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace environment {
namespace {

struct FitCase {
  const char* name;
  std::string text;
  int width;
  char fill;
  std::string left, centre, right;
};

TEST(TextUtils, FittingFunctions) {
  // Centring splits the difference and favours the left: abc in 6 has 3 fill characters, 1 before
  // and 2 after, and abcdefg in 4 drops 1 in front and 2 behind.
  const FitCase cases[] = {
      {"width 0 is empty", "abc", 0, ' ', "", "", ""},
      {"empty text is all fill", "", 3, '.', "...", "...", "..."},
      {"exact width unchanged", "abc", 3, ' ', "abc", "abc", "abc"},
      {"odd fill goes right", "abc", 6, ' ', "abc   ", " abc  ", "   abc"},
      {"two-digit field", "7", 2, '0', "70", "70", "07"},
      {"longer keeps first, or middle", "12345", 3, ' ', "123", "234", "123"},
      {"one longer drops the last", "abcde", 4, ' ', "abcd", "abcd", "abcd"},
      {"two longer drops one each end", "abcdef", 4, ' ', "abcd", "bcde", "abcd"},
      {"three longer", "abcdefg", 4, ' ', "abcd", "bcde", "abcd"},
  };
  for (const FitCase& c : cases) {
    auto w = static_cast<std::uint8_t>(c.width);
    EXPECT_EQ(LeftJustify(c.text, w, c.fill), c.left) << c.name;
    EXPECT_EQ(CentreText(c.text, w, c.fill), c.centre) << c.name;
    EXPECT_EQ(RightJustify(c.text, w, c.fill), c.right) << c.name;
  }
  // 255 is the widest field an 8-bit width can ask for.
  std::string long_text(255, 'x');
  EXPECT_EQ(LeftJustify(long_text, 255).Length(), 255u);
}

TEST(TextUtils, UpperTextLeavesCodePageLettersAlone) {
  // Bytes from \x81 up lie outside a..z and must come back as they went in.
  EXPECT_EQ(UpperText("abc XYZ 1-2 \x81\x82\xA4"), "ABC XYZ 1-2 \x81\x82\xA4");
}

TEST(TextUtils, TrimCharModes) {
  struct Case {
    char mode;
    char ch;
    std::string text, expected;
  } cases[] = {
      {'L', ' ', "  ab  ", "ab  "}, {'l', ' ', "  ab  ", "ab  "}, {'R', ' ', "  ab  ", "  ab"},
      {'B', ' ', "  ab  ", "ab"},   {'A', '-', "-a-b-", "ab"},     {'X', ' ', "  ab  ", "  ab  "},
      {'L', 'a', "AaA", "AaA"},     {'R', 'x', "", ""},            {'A', 'x', "xxxx", ""},
      {'B', 'x', "xxxx", ""},       {'L', 'x', "xxxx", ""},        {'R', 'x', "xxxx", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TrimChar(c.mode, c.ch, c.text), c.expected) << c.mode << " '" << c.text << "'";
  std::string full(255, 'q');
  // Nothing matches, so all 255 characters must survive being appended one by one.
  EXPECT_EQ(TrimChar('A', 'z', full), full);
}

TEST(TextUtils, NumText) {
  EXPECT_EQ(NumText(0), "0");
  EXPECT_EQ(NumText(-42), "-42");
  EXPECT_EQ(NumText(INT32_MIN), "-2147483648");
  // Ten digits and the sign: the longest text a 32-bit number can give.
  EXPECT_EQ(NumText(INT32_MIN).Length(), 11u);
  EXPECT_EQ(NumText(INT32_MAX), "2147483647");
}

TEST(TextUtils, ReadNumber) {
  struct Case {
    std::string text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"  42", true, 42},          {"42 ", false, 0},         {"4 2", false, 0},
      {"", false, 0},              {"-", false, 0},           {"$", false, 0},
      {"-$10", true, -16},         {"+7", true, 7},           {"$FFFFFFFF", true, -1},
      {"$ff", true, 255},          {"$100000000", false, 0},  {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},    {"-2147483648", false, 0}, {"-2147483647", true, -INT32_MAX},
      {"12x", false, 0},           {"$1G", false, 0},         {"0019200", true, 19200},
      {"99999999999999", false, 0}, {"\t5", false, 0},
  };
  for (const Case& c : cases) {
    NumberRead r = ReadNumber(c.text);
    EXPECT_EQ(r.ok, c.ok) << "'" << c.text << "'";
    // Refused text must also leave value at 0. $FFFFFFFF sets all 32 bits and reads as -1, while
    // $100000000 needs a 33rd and is refused.
    EXPECT_EQ(r.value, c.value) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace environment
