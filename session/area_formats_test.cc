#include "session/area_formats.h"

#include <gtest/gtest.h>

#include "tools/bbs_writer.h"

namespace session {
namespace {

AreaRec Decode(const std::string& record) {
  return DecodeAreaRec(reinterpret_cast<const std::uint8_t*>(record.data()));
}

TEST(AreaFormats, DecodesTheFieldsItReads) {
  AreaRec a = Decode(bbsfiles::AreaRecord({-300, "MAIN FILES", "C:\\FILES\\MAIN", false, true, false}, '\xEE'));
  EXPECT_EQ(a.AreaSecurity, -300);
  EXPECT_EQ(a.AreaName, "MAIN FILES");
  EXPECT_EQ(a.AreaPath, "C:\\FILES\\MAIN");
  EXPECT_FALSE(a.AllCallers);
  EXPECT_TRUE(a.ExactLevel);
  EXPECT_FALSE(a.NumberedListing);

  std::string flags = bbsfiles::AreaRecord({}, 0);
  flags[165] = flags[166] = flags[167] = '\xFF';  // any non-zero byte is yes
  AreaRec b = Decode(flags);
  EXPECT_TRUE(b.AllCallers && b.ExactLevel && b.NumberedListing);
}

TEST(AreaFormats, OversizedLengthBytesStayInsideTheirFields) {
  std::string record(256, 'n');
  record[2] = '\xFF';   // name claims 255 characters
  record[43] = '\xFF';  // path too
  AreaRec a = Decode(record);
  EXPECT_EQ(a.AreaName.Length(), 40u);
  EXPECT_EQ(a.AreaPath.Length(), 60u);
}

TEST(AreaFormats, ListingFileName) {
  struct Case {
    const char* path;
    bool numbered;
    int number;
    const char* listing_dir;
    const char* expected;
  } cases[] = {
      {"C:\\FILES\\UTILS", false, 1, "", "C:\\FILES\\UTILS\\SFFILES.BBS"},
      {"C:\\FILES\\UTILS\\", false, 1, "", "C:\\FILES\\UTILS\\SFFILES.BBS"},
      {"", false, 1, "", "\\SFFILES.BBS"},
      {"", true, 12, "C:\\SF\\LISTS", "C:\\SF\\LISTS\\SFFILES.12"},
      {"", true, 7, "C:\\SF\\LISTS\\", "C:\\SF\\LISTS\\SFFILES.7"},
      {"", true, 123, "", "\\SFFILES.123"},
  };
  for (const Case& c : cases) {
    AreaRec a;
    a.AreaPath = c.path;
    a.NumberedListing = c.numbered;
    EXPECT_EQ(ListingFileName(a, c.number, c.listing_dir), c.expected) << c.path << c.number;
  }
  AreaRec full;
  full.AreaPath = ShortText(std::string(60, 'D'));  // no room for the backslash
  EXPECT_EQ(ListingFileName(full, 1, ""), std::string(60, 'D') + "SFFILES.BBS");
}

TEST(AreaFormats, EntryLinesAndDateKeys) {
  std::string entry = bbsfiles::EntryLine("ARJ250.EXE", 123456, "03-15-94", {"Archiver"});
  std::string small = entry;
  small.replace(12, 9, "      512");  // no comma in column 18
  std::string no_dot = bbsfiles::EntryLine("NODOTNAME", 123456, "01-15-00", {"x"});
  std::string bad_digit = bbsfiles::EntryLine("A.B", 123456, "01-15-00", {"x"});
  bad_digit[19] = 'x';  // column 20
  struct Case {
    std::string line;
    bool entry;
    const char* key;
  } cases[] = {
      {entry, true, "940315"},
      {small, false, "940315"},
      {entry.substr(0, 19), false, ""},                   // 19 characters: never an entry
      {entry.substr(0, 21), true, ""},                    // long enough, but no date yet
      {entry.substr(0, 25), true, "03"},                  // a short line gives a short key
      {entry.substr(0, 29), true, "0315"},
      {no_dot, false, "000115"},
      {bad_digit, false, "000115"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsEntryLine(c.line), c.entry) << c.line;
    EXPECT_EQ(EntryDateKey(c.line), c.key) << c.line;
  }
}

// Two-digit years through the window 1980-2079; a key whose year is not two
// digits compares as text, as it always did.
TEST(AreaFormats, DateKeysCompareThroughTheYearWindow) {
  struct Case {
    const char* key;
    const char* since;
    bool on_or_after;
  } cases[] = {
      {"000115", "940315", true},   // 2000 after 1994
      {"991231", "000101", false},  // 1999 before 2000
      {"000101", "000101", true},   // the day itself
      {"791231", "800101", true},   // 79 is 2079, 80 is 1980
      {"800101", "810101", false},
      {"260531", "260601", false},  // same century: month, then day
      {"260601", "260531", true},
      {"95xxyy", "000101", false},  // the year alone is enough to decide
      {"95xxyy", "940315", true},   // and within one century, text order
      {"9 1231", "000101", true},   // blank in the year: text, as before
      {"9 1231", "940315", false},
      {"  0101", "810101", false},
      {"20601", "000101", true},    // a line cut inside its year: text
      {"0601", "000101", true},     // its key is month and day only
      {"", "810101", false},        // no date at all is never selected
  };
  for (const Case& c : cases)
    EXPECT_EQ(DateKeyOnOrAfter(c.key, c.since), c.on_or_after) << c.key << " since " << c.since;
}

}  // namespace
}  // namespace session
