// What the door does with a full disk and with host files that are not
// what they should be: the designed report, never a crash, and the BBS's
// files untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/support/session_bbs.h"

namespace testing_support {
namespace {

void FullListAndQuit(DoorProcess& door) {
  PassBanner(door);
  door.Send("1");
  ASSERT_TRUE(door.WaitFor("Should I PKZIP the file? [Y/n] ", 60000));
  door.Send("n");
  ASSERT_TRUE(door.WaitFor("ENTER CHOICE [1 2 ? Q]? "));
  door.Send("Q");
}

TEST(SessionFaults, FullDiskWhileTheListIsWrittenTakesTheDiskFullPath) {
  SessionBbs bbs;
  // A listing big enough that the list cannot fit under the limit.
  std::string big;
  for (int i = 0; i < 4000; ++i)
    big += bbsfiles::EntryLine("F" + std::to_string(i) + ".ZIP", 1000 + i, "03-15-94", {"Filler entry"}) + "\r\n";
  bbs.dir.Write("FILES/ONE/SFFILES.BBS", big);
  DoorOptions options = bbs.Options();
  options.file_size_limit = 64 * 1024;
  DoorProcess door(options);
  PassBanner(door);
  door.Send("1");
  ASSERT_TRUE(door.WaitFor("\r\n\r\n\r\n\x07The disk is full - this program is not able to continue!\r\n"
                           "Please notify the Sysop!\r\n\r\nPress any key to continue..."));
  door.Send(" ");
  EXPECT_EQ(door.Finish(), 101);
  EXPECT_NE(door.Output().find("Runtime error 101 at "), std::string::npos);

  std::string log = bbs.PrivateLog();
  const std::string stars = "*** *** *** *** *** *** *** *** *** *** ***";
  std::size_t at = log.find("        .\r\n        .   " + stars + "\r\n        .   Out of disk space\r\n"
                            "        .   Error 101 at ");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("        .   (101) Disk Write Error\r\n        .   " + stars + "\r\n", at), std::string::npos);
  std::string alerts = bbs.AlertLog();
  EXPECT_NE(alerts.find("      Out of disk space\r\n      " + stars + "\r\n      Error 101 at "), std::string::npos);
  EXPECT_NE(alerts.find("      (101) Disk Write Error\r\n      " + stars + "\r\n"), std::string::npos);
  // A local session keeps what it wrote.
  EXPECT_TRUE(std::filesystem::exists(bbs.door_dir + "/LISTAR3.TXT"));
}

TEST(SessionFaults, AnIncompleteLastAreaRecordIsNeverUsed) {
  SessionBbs bbs;
  std::string areas = ReadFile(bbs.dir.Join("SF/SFFAREA.DAT"));
  bbs.dir.Write("SF/SFFAREA.DAT", areas + bbsfiles::AreaRecord({0, "HALF A RECORD", "C:\\X", true}).substr(0, 200));
  DoorProcess door(bbs.Options());
  FullListAndQuit(door);
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(bbs.ListFile(), ExpectedList("full_list.txt"));
  EXPECT_EQ(door.Output().find("HALF A RECORD"), std::string::npos);
}

// Fewer bytes than one record: no whole record, so no area, as for an
// empty area file; the door goes on to the menu.
TEST(SessionFaults, AnAreaFileShorterThanOneRecordListsNoArea) {
  SessionBbs bbs;
  bbs.dir.Write("SF/SFFAREA.DAT", ReadFile(bbs.dir.Join("SF/SFFAREA.DAT")).substr(0, 100));
  auto host_files = bbs.HostFiles();
  DoorProcess door(bbs.Options());
  FullListAndQuit(door);
  EXPECT_EQ(door.Finish(), 0);
  std::string full = ExpectedList("full_list.txt");
  std::string header = full.substr(0, full.find("\r\n\r\n\r\n\r\n\r\n") + 6);  // up to the first area
  EXPECT_EQ(bbs.ListFile(), header + "\r\n\r\nTotal Files Listed: 0\r\n");
  EXPECT_NE(door.Output().find("\r\n" + std::string(60, ' ') + "0 * Total *\r\n\r\n\r\n\r\nPROCESS: Completed"),
            std::string::npos)
      << door.Output();
  EXPECT_EQ(door.Output().find("Insufficient Memory"), std::string::npos);
  EXPECT_EQ(bbs.HostFiles(), host_files);
}

TEST(SessionFaults, GarbageListingsAreListedByTheRules) {
  SessionBbs bbs;
  std::mt19937 random(1994);
  std::string garbage;
  for (int i = 0; i < 200000; ++i) garbage += static_cast<char>(random() % 256 == 26 ? 0 : random() % 256);
  bbs.dir.Write("FILES/ONE/SFFILES.BBS", garbage);  // NUL bytes, lone CRs and LFs, no final line end
  std::string long_lines;
  for (int i = 0; i < 50; ++i) long_lines += std::string(10000 + i, 'L') + (i % 2 ? "\n" : "\r");
  bbs.dir.Write("FILES/ALL/SFFILES.BBS", long_lines);
  auto host_files = bbs.HostFiles();
  DoorProcess door(bbs.Options());
  FullListAndQuit(door);
  EXPECT_EQ(door.Finish(), 0);
  std::string list = bbs.ListFile();
  EXPECT_NE(list.find("\r\nTotal Files Listed: "), std::string::npos);
  // Each over-long line comes out as its first 255 characters.
  EXPECT_NE(list.find("\r\n" + std::string(255, 'L') + "\r\n" + std::string(255, 'L') + "\r\n"), std::string::npos);
  EXPECT_EQ(list.find(std::string(256, 'L')), std::string::npos);
  EXPECT_EQ(bbs.HostFiles(), host_files);
}

TEST(SessionFaults, AHundredMegabyteListingIsListed) {
  SessionBbs bbs;
  std::string line = bbsfiles::EntryLine("BIG.ZIP", 1000, "03-15-94", {std::string(900, 'd')}) + "\r\n";
  std::string chunk;
  for (int i = 0; i < 1000; ++i) chunk += line;
  int entries = 0;
  {
    std::filesystem::path path = bbs.dir.Join("FILES/ONE/SFFILES.BBS");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (std::size_t written = 0; written < 100u * 1024 * 1024; written += chunk.size(), entries += 1000)
      std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
  }
  std::string count = std::to_string(entries);
  count.insert(count.size() - 3, ",");
  DoorProcess door(bbs.Options());
  FullListAndQuit(door);
  EXPECT_EQ(door.Finish(60000), 0);
  EXPECT_NE(door.Output().find("<  1> ... PLAIN AREA                               " + count + " Files"),
            std::string::npos);
  // Every entry is cut to its first 255 characters.
  EXPECT_EQ(std::filesystem::file_size(bbs.door_dir + "/LISTAR3.TXT") > 257u * entries, true);
}

}  // namespace
}  // namespace testing_support
