// The door's main job end to end: the real binary in a local session on a
// generated BBS, keys typed as the prompts appear, the list file compared
// byte for byte with a hand-checked copy.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/session_bbs.h"

namespace testing_support {
namespace {

// Builds a list from the main menu: option 1, or option 2 with a date
// (empty: Enter alone), answering N to the PKZIP offer.
void BuildList(DoorProcess& door, char option, const std::string& date = "") {
  door.Send(std::string(1, option));
  if (option == '2') {
    ASSERT_TRUE(door.WaitFor("...Specify The Date For Processing [MM-DD-YY] "));
    door.Send(date.empty() ? "\r" : date + "\r");
  }
  ASSERT_TRUE(door.WaitFor("Should I PKZIP the file? [Y/n] "));
  door.Send("n");
  ASSERT_TRUE(door.WaitFor("ENTER CHOICE [1 2 ? Q]? "));
}

int Quit(DoorProcess& door) {
  door.Send("q");
  return door.Finish();
}

TEST(SessionEndToEnd, FullListIsExactToTheByte) {
  SessionBbs bbs;
  auto host_files = bbs.HostFiles();
  DoorProcess door(bbs.Options());
  PassBanner(door);
  BuildList(door, '1');
  EXPECT_EQ(Quit(door), 0);
  EXPECT_EQ(bbs.ListFile(), ExpectedList("full_list.txt"));
  EXPECT_EQ(bbs.HostFiles(), host_files) << "the BBS's files must never change";
}

TEST(SessionEndToEnd, NewFilesSinceADate) {
  SessionBbs bbs;
  DoorProcess door(bbs.Options());
  PassBanner(door);
  BuildList(door, '2', "031594");
  EXPECT_EQ(Quit(door), 0);
  EXPECT_EQ(bbs.ListFile(), ExpectedList("new_since_031594.txt"));
}

TEST(SessionEndToEnd, EnterAloneListsFromTheFirstOf1981) {
  SessionBbs bbs;
  DoorProcess door(bbs.Options());
  PassBanner(door);
  BuildList(door, '2');
  EXPECT_NE(door.Output().find("...Specify The Date For Processing [MM-DD-YY] 01-01-81"), std::string::npos);
  EXPECT_EQ(Quit(door), 0);
  std::string list = bbs.ListFile();
  EXPECT_NE(list.find("\r\n  Listing All Files As Of 01-01-81 For this Spitfire BBS\r\n"), std::string::npos);
  // 01-01-81 keeps every dated entry, those of the year 2000 too; only
  // the blank line between two entries, which has no date, is left out.
  EXPECT_NE(list.find("Y2K.ZIP"), std::string::npos);
  EXPECT_NE(list.find("ARJ250.EXE"), std::string::npos);
  EXPECT_NE(list.find("\r\nTotal Files Listed: 9\r\n"), std::string::npos) << list;
}

TEST(SessionEndToEnd, OptionTwoThenOptionOneGivesTheFullList) {
  SessionBbs bbs;
  DoorProcess door(bbs.Options());
  PassBanner(door);
  BuildList(door, '2', "120194");
  EXPECT_NE(bbs.ListFile().find("As Of 12-01-94"), std::string::npos);
  BuildList(door, '1');
  EXPECT_EQ(Quit(door), 0);
  EXPECT_EQ(bbs.ListFile(), ExpectedList("full_list.txt"));
}

TEST(SessionEndToEnd, CallerSeesOneAlignedLinePerArea) {
  SessionBbs bbs;
  DoorProcess door(bbs.Options());
  PassBanner(door);
  BuildList(door, '1');
  Quit(door);
  const std::string& out = door.Output();
  // Counts, dashes and the total all end in column 61.
  EXPECT_NE(out.find("\r\n   <  1> ... PLAIN AREA                                     5 Files"), std::string::npos);
  EXPECT_NE(out.find("\r\n   < 10> ... FORTY CHARACTERS OF AREA NAME ..........       2 Files"),
            std::string::npos);
  EXPECT_NE(out.find("\r\n   <  7> ... ZERO BYTES                               \r\n   <  8>"), std::string::npos);
  EXPECT_NE(out.find("\r\n   <  8> ... MISSING LISTING                          Unable to process this file area!\r\n"
                     "(2) File not found\r\nSysop has been notified!\r\n"),
            std::string::npos);
  EXPECT_NE(out.find("\r\n" + std::string(53, ' ') + "--------\r\n" + std::string(59, ' ') + "10 * Total *\r\n"),
            std::string::npos);
  EXPECT_NE(out.find("\r\n\r\nPROCESS: Completed\r\n\r\nSize of LISTAR3.TXT is "), std::string::npos);
  EXPECT_EQ(out.find("HIDDEN HIGH"), std::string::npos);
  EXPECT_EQ(out.find("EXACT TWENTY"), std::string::npos);
}

TEST(SessionEndToEnd, AllAreasLevelShowsEveryArea) {
  SessionBbs bbs(/*security_level=*/100);
  DoorProcess door(bbs.Options());
  PassBanner(door);
  BuildList(door, '1');
  Quit(door);
  EXPECT_NE(door.Output().find("<  2> ... HIDDEN HIGH"), std::string::npos);
  EXPECT_NE(door.Output().find("<  4> ... EXACT TWENTY"), std::string::npos);
}

TEST(SessionEndToEnd, MissingListingIsLoggedAndAlerted) {
  SessionBbs bbs;
  DoorProcess door(bbs.Options());
  PassBanner(door);
  BuildList(door, '1');
  Quit(door);
  std::string log = bbs.PrivateLog();
  EXPECT_NE(log.find("        .   ERROR: File C:\\FILES\\GONE\\SFFILES.BBS\r\n        .   (2) File not found\r\n"),
            std::string::npos);
  std::string alerts = bbs.AlertLog();
  EXPECT_NE(alerts.find("    TEST CALLER issued warning on "), std::string::npos);
  EXPECT_NE(alerts.find("      ERROR: File C:\\FILES\\GONE\\SFFILES.BBS\r\n      (2) File not found\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace testing_support
