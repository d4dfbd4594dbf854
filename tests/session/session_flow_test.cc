// The session's own texts end to end: welcome, banner, menu, info, the
// security check, quitting, and the private log of a whole session.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/session_bbs.h"

namespace testing_support {
namespace {

// The whole transcript, from the welcome to the last byte before exit, is compared with
// session_flow.txt, so changing any text the door shows on this path means changing that file too.
TEST(SessionFlow, WelcomeMenuInfoAndQuitAreExact) {
  SessionBbs bbs;
  DoorProcess door(bbs.Options());
  PassBanner(door);
  door.Send("\r");  // Enter alone does nothing at the menu
  door.Send("?");
  ASSERT_TRUE(door.WaitFor("Press any key to continue..."));
  door.Send("x");
  ASSERT_TRUE(door.WaitFor("ENTER CHOICE [1 2 ? Q]? "));
  door.Send("q");  // a small q quits
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(door.Output(), ExpectedList("session_flow.txt"));
}

TEST(SessionFlow, ReturnMessageNamesTheBbsWhenItHasAName) {
  struct Case {
    std::vector<std::string> env;
    std::string message;
  } cases[] = {
      {{}, "< Returning to your Spitfire BBS >\r\n\r\n"},
      {{"LISTARA_BBSNAME=The Corvane BBS"}, "< Returning to The Corvane BBS >\r\n\r\n"},
  };
  // Each case gets a fresh BBS and door process; only the environment differs, and without
  // LISTARA_BBSNAME the message falls back to "your Spitfire BBS".
  for (const Case& c : cases) {
    SessionBbs bbs;
    DoorProcess door(bbs.Options({}, c.env));
    PassBanner(door);
    door.Send("Q");
    EXPECT_EQ(door.Finish(), 0);
    // The Q, a blank line, the message and the ANSI reset must be the very last bytes, so output
    // added after the farewell fails here.
    EXPECT_TRUE(door.Output().ends_with("Q\r\n\r\n" + c.message + "\x1b[0m")) << door.Output();
  }
}

TEST(SessionFlow, SecurityCheck) {
  struct Case {
    const char* name;
    int level;
    std::vector<std::string> args;
    bool admitted;
  } cases[] = {
      {"no /sec admits level 0", 0, {}, true},
      {"level below /sec is denied", 19, {"/sec=20"}, false},
      {"its own level as a switch admits it", 19, {"/sec=20", "/19"}, true},
      {"level equal to /sec", 20, {"/sec=20"}, true},
      {"a negative level is always denied", -5, {}, false},
      {"even with its own switch", -5, {"/-5"}, false},
  };
  for (const Case& c : cases) {
    // The caller's level goes in through the generated BBS, the switches through the door's
    // arguments: level 19 with /sec=20 is refused, and adding /19 lets the same caller in.
    SessionBbs bbs(c.level);
    DoorProcess door(bbs.Options(c.args));
    // Admitted and refused callers both get this prompt first; only what follows the key tells
    // them apart.
    ASSERT_TRUE(door.WaitFor("Press any key to continue...")) << c.name;
    door.Send(" ");
    if (c.admitted) {
      ASSERT_TRUE(door.WaitFor("ENTER CHOICE [1 2 ? Q]? ")) << c.name;
      door.Send("Q");
      EXPECT_EQ(door.Finish(), 0) << c.name;
      continue;
    }
    ASSERT_TRUE(door.WaitFor("Your security level does not allow you access to this door\r\n\r\n"
                             "Press any key to continue...")) << c.name;
    door.Send(" ");
    // A refusal also exits with 0, so the exit code cannot show it; the screen text and the log
    // line below must.
    EXPECT_EQ(door.Finish(), 0) << c.name;
    EXPECT_NE(door.Output().find("\x07Your security level"), std::string::npos) << c.name;
    EXPECT_EQ(door.Output().find("ENTER CHOICE"), std::string::npos) << c.name;
    // The line break right after the number makes the match exact, sign included: level -5 must be
    // logged as "-5".
    EXPECT_NE(bbs.PrivateLog().find("        .   Denied access to security level of " + std::to_string(c.level) +
                                    "\r\n"),
              std::string::npos)
        << c.name;
  }
}

TEST(SessionFlow, PrivateLogOfAWholeSession) {
  SessionBbs bbs;
  DoorProcess door(bbs.Options());
  PassBanner(door);
  door.Send("2");
  ASSERT_TRUE(door.WaitFor("[MM-DD-YY] "));
  // Six digits without dashes are enough: 120194 appears in the log as 12-01-94.
  door.Send("120194\r");
  ASSERT_TRUE(door.WaitFor("Should I PKZIP the file? [Y/n] "));
  door.Send("n");
  ASSERT_TRUE(door.WaitFor("ENTER CHOICE [1 2 ? Q]? "));
  door.Send("Q");
  EXPECT_EQ(door.Finish(), 0);
  // Equality, not a search, so an extra line fails too: answering N to the PKZIP offer must leave
  // no trace in the log.
  EXPECT_EQ(bbs.PrivateLog(),
            "        Test Caller began Listara with 60 minutes left\r\n"
            "        .   Option 2 selected - Building list of files as of 12-01-94\r\n"
            "        .   ERROR: File C:\\FILES\\GONE\\SFFILES.BBS\r\n"
            "        .   (2) File not found\r\n"
            "        .   Option Q selected with 60 minutes left\r\n");
}

// A /LOG= path of 100 characters (a long DOS form of a host directory):
// the log lines go there, indented, and nothing to the fallback.
TEST(SessionFlow, ALongLogPathIsTheLog) {
  SessionBbs bbs;
  const std::string directory = std::string(100 - 16, 'L');  // C:\SF\ + it + \NODE3.LOG
  const std::string log = "C:\\SF\\" + directory + "\\NODE3.LOG";
  ASSERT_EQ(log.size(), 100u);
  bbs.dir.Write("SF/" + directory + "/NODE3.LOG", "");
  DoorOptions options = bbs.Options();
  // This replaces the whole argument list instead of adding to it, leaving /LOG= as the only
  // switch.
  options.args = {"/LOG=" + log};
  DoorProcess door(options);
  PassBanner(door);
  door.Send("Q");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(ReadFile(bbs.dir.Join("SF/" + directory + "/NODE3.LOG")),
            "        Test Caller began Listara with 60 minutes left\r\n"
            "        .   Option Q selected with 60 minutes left\r\n");
  // The comparison above would still pass if the lines were written to both places; this check
  // rules that out.
  EXPECT_FALSE(std::filesystem::exists(bbs.dir.Join("PRIVATE.LOG")));
}

}  // namespace
}  // namespace testing_support
