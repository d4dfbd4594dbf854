/*
 * Checks the limits of ShortText from outside: the cut at 255, 1-based positions, unsigned byte
 * order, and bytes that a C string would lose.
 */
#include "runtime/short_text.h"

#include <gtest/gtest.h>

#include <string>

namespace runtime {
namespace {

TEST(ShortText, CutsAt255Everywhere) {
  std::string long_text(300, 'x');
  EXPECT_EQ(ShortText(long_text).Length(), 255u);

  ShortText t(std::string(250, 'a'));
  t += "0123456789";
  EXPECT_EQ(t.Length(), 255u);
  // Only five of the ten digits fit after 250 characters, so the last one kept is 4.
  EXPECT_EQ(t.Last(), '4');

  ShortText joined = ShortText(std::string(200, 'b')) + ShortText(std::string(200, 'c'));
  EXPECT_EQ(joined.Length(), 255u);

  ShortText inserted(std::string(255, 'd'));
  inserted.Insert("zz", 1);
  EXPECT_EQ(inserted.Length(), 255u);
  // The inserted text stays whole; the last two d characters fall off the end.
  EXPECT_EQ(inserted.View().substr(0, 3), "zzd");
}

TEST(ShortText, PascalPositionsCountFromOne) {
  ShortText t("ABCDEF");
  EXPECT_EQ(t.At(1), 'A');
  EXPECT_EQ(t.At(6), 'F');
  EXPECT_EQ(t.At(0), '\0');
  EXPECT_EQ(t.At(7), '\0');
  EXPECT_EQ(t.Copy(2, 3), "BCD");
  EXPECT_EQ(t.Copy(5, 10), "EF");
  EXPECT_EQ(t.Copy(7, 1), "");
  EXPECT_EQ(t.Pos("CD"), 3u);
  EXPECT_EQ(t.Pos("X"), 0u);
  // The only A is at position 1, before the start of the search.
  EXPECT_EQ(t.Pos("A", 2), 0u);
  t.Delete(2, 2);
  EXPECT_EQ(t, "ADEF");
  // A count past the end removes just what is there.
  t.Delete(3, 99);
  EXPECT_EQ(t, "AD");
}

TEST(ShortText, OrdersBytesUnsignedShorterPrefixFirst) {
  EXPECT_LT(ShortText("94"), ShortText("940315"));
  EXPECT_LT(ShortText(""), ShortText("0"));
  EXPECT_LT(ShortText("A"), ShortText("\xB0"));  // code page 437 bytes sort above ASCII
  EXPECT_GT(ShortText("940316"), ShortText("940315"));
  EXPECT_EQ(ShortText("abc"), ShortText("abc"));
}

TEST(ShortText, KeepsNulAndHighBytes) {
  // The explicit size of 4 is needed: built from the literal alone, the string would end at the
  // NUL.
  std::string bytes("a\0b\xFF", 4);
  ShortText t(bytes);
  EXPECT_EQ(t.Length(), 4u);
  EXPECT_EQ(t.At(2), '\0');
  EXPECT_EQ(static_cast<unsigned char>(t.At(4)), 0xFF);
}

}  // namespace
}  // namespace runtime
