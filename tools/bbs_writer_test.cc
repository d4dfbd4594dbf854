/*
 * Checks the BBS file writers in memory, comparing bytes at fixed offsets so that a field shifted
 * by one fails.
 */
#include "tools/bbs_writer.h"

#include <gtest/gtest.h>

namespace bbsfiles {
namespace {

TEST(BbsWriter, EntryLineColumns) {
  std::string line = EntryLine("ARJ250.EXE", 123456, "03-15-94", {"one", "two"});
  EXPECT_EQ(line.substr(0, 12), "ARJ250.EXE  ");
  EXPECT_EQ(line.substr(14, 7), "123,456");  // columns 15-21
  EXPECT_EQ(line[17], ',');                  // column 18
  EXPECT_EQ(line.substr(23, 8), "03-15-94");  // columns 24-31
  // Runs to the end of the string, so a line ending added by EntryLine would fail here.
  EXPECT_EQ(line.substr(33), "one\x02two");   // from column 34
}

TEST(BbsWriter, RecordsAreLaidOutByteForByte) {
  std::string area = AreaRecord({-5, "MAIN", "C:\\F", true, false, true}, 'x');
  ASSERT_EQ(area.size(), 256u);
  // -5 is FFFBh as 16 bits, stored low byte first.
  EXPECT_EQ(static_cast<unsigned char>(area[0]), 0xFB);
  EXPECT_EQ(static_cast<unsigned char>(area[1]), 0xFF);
  // A length byte precedes the text: with room for 40 characters the name takes bytes 2 to 42, so
  // the path's length sits at 43.
  EXPECT_EQ(area[2], 4);
  EXPECT_EQ(area.substr(3, 4), "MAIN");
  EXPECT_EQ(area[43], 4);
  EXPECT_EQ(area[165], 1);
  EXPECT_EQ(area[166], 0);
  EXPECT_EQ(area[167], 1);
  EXPECT_EQ(area[200], 'x');

  std::string node = NodeRecord("C:\\SF\\", "C:\\SF\\LISTS");
  EXPECT_EQ(node[18], 6);
  EXPECT_EQ(node.substr(19, 6), "C:\\SF\\");
  // Eleven characters: the directory is stored as given, with no backslash added.
  EXPECT_EQ(node[47], 11);
  std::string system = SystemRecord(65535);
  EXPECT_EQ(static_cast<unsigned char>(system[15]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(system[16]), 0xFF);
}

TEST(BbsWriter, DropFileHas32Lines) {
  EXPECT_EQ(DropFileLines({}).size(), 32u);
}

}  // namespace
}  // namespace bbsfiles
