// The real door in a remote session on the demo BBS, with the test as the
// caller on the far end of COM1: over a pty as a modem's line or a telnet
// bridge's pty would be, and over an inherited socket (fd:N).
#include <gtest/gtest.h>

#include <string>

#include "tests/remote/remote_fixture.h"

namespace {

using remote_testing::CallerLine;
using remote_testing::LineKind;
using remote_testing::NowMs;
using remote_testing::RemoteBbs;
using testing_support::DoorProcess;

using remote_testing::BannerScreen;
using remote_testing::kAnyKeyErased;
using remote_testing::kInfo;
using remote_testing::kMenu;
using remote_testing::kPressAnyKey;
using remote_testing::kWelcome;

class RemoteSession : public ::testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override { ASSERT_TRUE(line.ok()) << "no " << remote_testing::KindName(GetParam()) << " line"; }

  // Starts the door and takes the caller through the banner to the menu.
  void StartAtTheMenu(DoorProcess& door) {
    std::string got;
    ASSERT_TRUE(line.ReadUntil(kPressAnyKey, got)) << got << "\n--- local screen:\n" << door.Output();
    EXPECT_EQ(got, kWelcome + BannerScreen());
    line.Press(" ");
    got.clear();
    ASSERT_TRUE(line.ReadUntil("ENTER CHOICE [1 2 ? Q]? ", got)) << got;
    EXPECT_EQ(got, kAnyKeyErased + "\x1b[0m" + "\r\n\r\n" + kMenu);
  }

  CallerLine line{GetParam()};
};

TEST_P(RemoteSession, CallerDrivesTheMenuBuildsAListPausesOutputAndHangsUp) {
  RemoteBbs bbs;
  DoorProcess door(bbs.Door(line));
  StartAtTheMenu(door);

  // Option 1 builds the full list; no PKZIP, no transfer.
  line.Press("1");
  std::string got;
  ASSERT_TRUE(line.ReadUntil("Should I PKZIP the file? [Y/n] ", got)) << got;
  EXPECT_EQ(got.rfind("1\r\n\r\n\r\nEXTRACTING: Please Wait...\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("   <  1> ... MAIN FILES                                     5 Files\r\n"), std::string::npos)
      << got;
  EXPECT_NE(got.find("37 * Total *"), std::string::npos) << got;
  EXPECT_NE(got.find("Size of LISTAR1.TXT is "), std::string::npos) << got;
  EXPECT_TRUE(bbs.ListFileThere());
  line.Press("n");
  got.clear();
  ASSERT_TRUE(line.ReadUntil("ENTER CHOICE  [X Y B Z Q] ", got)) << got;
  line.Press("Q");
  got.clear();
  ASSERT_TRUE(line.ReadUntil("ENTER CHOICE [1 2 ? Q]? ", got)) << got;

  // XOFF with the next key: the answer waits until XON, then all of it
  // comes, in order.
  line.Press("\x13?");
  EXPECT_EQ(line.ReadFor(400), "");
  line.Write("\x11");
  got.clear();
  ASSERT_TRUE(line.ReadUntil(kPressAnyKey, got)) << got;
  EXPECT_EQ(got, kInfo);
  line.Press("x");
  got.clear();
  ASSERT_TRUE(line.ReadUntil("ENTER CHOICE [1 2 ? Q]? ", got)) << got;
  EXPECT_EQ(got, kAnyKeyErased + kMenu);

  // The caller drops the call at the prompt.
  long long dropped = NowMs();
  line.HangUpCaller();
  int code = door.Finish(5000);
  long long ended = NowMs();
  EXPECT_EQ(code, 0) << door.Output();
  EXPECT_LT(ended - dropped, 1000);
  EXPECT_FALSE(bbs.ListFileThere());  // a remote session takes its list files with it
}

TEST_P(RemoteSession, QuitLeavesTheLineUpForTheBbs) {
  RemoteBbs bbs;
  DoorProcess door(bbs.Door(line));
  StartAtTheMenu(door);
  line.Press("q");
  std::string got;
  ASSERT_TRUE(line.ReadUntil("< Returning to your Spitfire BBS >\r\n\r\n", got)) << got;
  EXPECT_EQ(got, "Q\r\n\r\n\x1b[0m< Returning to your Spitfire BBS >\r\n\r\n");
  EXPECT_EQ(door.Finish(5000), 0) << door.Output();
  EXPECT_FALSE(line.SeesHangUp(200));
  EXPECT_TRUE(line.CarriesToTheBbs());
}

// Time used up at the first prompt: the message, the modem's attention
// bytes and "ATH", each after its pause, then the line is dropped though
// the BBS still holds its end. A socket has no modem: the same pauses
// without the bytes, then the connection is shut down.
TEST_P(RemoteSession, TimeUsedUpAtAPromptHangsTheModemUp) {
  bbsfiles::DropSpec drop = RemoteBbs::Caller();
  drop.this_time = 0;
  drop.extra_time = 2;  // seconds
  RemoteBbs bbs(drop);
  DoorProcess door(bbs.Door(line));
  std::string got;
  ASSERT_TRUE(line.ReadUntil(kPressAnyKey, got)) << got << "\n--- local screen:\n" << door.Output();
  // A pty is only hung up once nobody holds it; a socket is shut down anyway.
  if (line.kind() == LineKind::kPty) line.LetGo();

  const std::string message = "\r\n\r\nYOU HAVE RUN OUT OF LOGON TIME!\r\n";
  got.clear();
  ASSERT_TRUE(line.ReadUntil(message, got, 10000)) << got;
  long long told = NowMs();
  EXPECT_EQ(got, message);
  if (line.kind() == LineKind::kSocket) {
    EXPECT_EQ(line.ReadFor(6000), "");
    ASSERT_TRUE(line.SeesHangUp(5000));
    EXPECT_EQ(door.Finish(5000), 0) << door.Output();
    EXPECT_NEAR(line.gone_at_ms() - told, 6400, 400);
    return;
  }
  got.clear();
  ASSERT_TRUE(line.ReadUntil("\x01\x01\x01", got, 5000));
  long long attention = NowMs();
  EXPECT_EQ(got, "\x01\x01\x01");
  got.clear();
  ASSERT_TRUE(line.ReadUntil("ATH\r", got, 5000));
  long long hang_up = NowMs();
  EXPECT_EQ(got, "ATH\r");
  ASSERT_TRUE(line.SeesHangUp(5000));
  long long dropped = line.gone_at_ms();
  EXPECT_EQ(door.Finish(5000), 0) << door.Output();

  EXPECT_NEAR(attention - told, 3200, 300);
  EXPECT_NEAR(hang_up - attention, 1600, 300);
  EXPECT_NEAR(dropped - hang_up, 1600, 300);
}

INSTANTIATE_TEST_SUITE_P(Lines, RemoteSession, ::testing::Values(LineKind::kPty, LineKind::kSocket),
                         [](const auto& info) { return std::string(remote_testing::KindName(info.param)); });

}  // namespace
