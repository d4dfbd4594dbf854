/*
 * Checks the guest's drop file twice over: as text, by splitting the built bytes into lines and
 * comparing fields by position, and on disk, by writing, replacing and removing it in a temporary
 * directory. The disk test uses arbitrary bytes, since the writer doesn't look at what it is
 * given.
 */
#include "call/guest_drop.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/sim_harness.h"

namespace call {
namespace {

// Splits at CR LF and drops the terminators. The text must end in CR LF, because each step moves
// on past a terminator that it takes as found.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < file.size();) {
    std::size_t end = file.find("\r\n", at);
    lines.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(GuestDrop, TheTemplateOnTheNodeTakenWithTheLogonTimeOfTheCall) {
  GuestTemplate guest{"New Caller", 30, 45, false, 38400};
  std::vector<std::string> lines = Lines(GuestDropFile(guest, 7, 36000));
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[1], "New Caller");     // line 2: the name
  EXPECT_EQ(lines[4], "38400");          // 5: the connect rate
  EXPECT_EQ(lines[5], "1");              // 6: COM1
  EXPECT_EQ(lines[6], "45");             // 7: time left
  EXPECT_EQ(lines[8], "C:\\SF\\");       // 9: the BBS's system directory
  EXPECT_EQ(lines[9], "FALSE");          // 10: ANSI
  EXPECT_EQ(lines[10], "30");            // 11: the level
  EXPECT_EQ(lines[13], "45");            // 14: minutes for this call
  EXPECT_EQ(lines[14], "36000");         // 15: logged on at 10:00:00
  EXPECT_EQ(lines[23], "7");             // 24: the node
}

TEST(GuestDrop, WrittenWholeUnderItsNameAndRemovedAgain) {
  testing_support::TempDir dir;
  ASSERT_TRUE(WriteGuestDrop(dir.path(), "bytes\r\n"));
  EXPECT_EQ(dir.Read("SFDOORS.DAT"), "bytes\r\n");
  EXPECT_FALSE(dir.Exists("SFDOORS.$$$"));
  // A second write replaces the first one's file, because rename takes over an existing name.
  ASSERT_TRUE(WriteGuestDrop(dir.path(), "again\r\n"));
  EXPECT_EQ(dir.Read("SFDOORS.DAT"), "again\r\n");
  EXPECT_TRUE(RemoveGuestDrop(dir.path()));
  EXPECT_FALSE(dir.Exists("SFDOORS.DAT"));
  EXPECT_TRUE(RemoveGuestDrop(dir.path())) << "a file already gone";
  // The directory doesn't exist, so the open of the temporary file fails and its ENOENT reaches
  // the caller.
  EXPECT_FALSE(WriteGuestDrop(dir.Join("GONE"), "x"));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace call
