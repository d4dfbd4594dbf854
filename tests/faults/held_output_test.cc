// A caller who sends XOFF at the menu and never lifts it: the door's output
// waits, but the clock does not. The session ends at the inactivity end or
// at the time limit as it would at any prompt, the modem is hung up and
// the line dropped, and a remote session's list files go with it. On the
// simulated clock in full, and once end to end over a pty.
#include <gtest/gtest.h>

#include <string>

#include "platform/serial_line_memory.h"
#include "runtime/command_tail.h"
#include "session/program.h"
#include "tests/faults/fault_support.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/session_bbs.h"

namespace faults_testing {
namespace {

using remote_testing::CallerLine;
using remote_testing::LineKind;
using remote_testing::NowMs;
using remote_testing::RemoteBbs;
using testing_support::DoorProcess;
using testing_support::SimHarness;

struct HoldCase {
  const char* name;
  std::int32_t this_time;  // minutes
  std::int32_t logged_on_s;  // seconds before the door starts
  std::uint64_t ends_within_ms;
  const char* end_message;
};

class XoffAtTheMenu : public ::testing::TestWithParam<HoldCase> {
 protected:
  void TearDown() override { runtime::SetCommandTail(""); }
};

TEST_P(XoffAtTheMenu, EndsTheSessionAtItsLimit) {
  const HoldCase& c = GetParam();
  testing_support::SessionBbs bbs;
  bbsfiles::DropSpec drop = bbs.Drop();
  drop.port = 1;
  drop.baud_rate = 19200;
  drop.this_time = c.this_time;
  drop.time_on = 36000 - c.logged_on_s;
  bbs.WriteDrop(drop);
  bbs.dir.Write("DOOR/LISTAR3.TXT", "a list of this session");
  bbs.dir.Write("DOOR/LISTAR3.ZIP", "and its archive");
  runtime::SetCommandTail(" /LOG=C:\\SF\\CALLERS.LOG");
  SimHarness sim(platform::SimOptions{.environment = {"LISTARA_DRIVE_C=" + bbs.dir.path()}, .host_cwd = bbs.door_dir});
  platform::MemoryLine& line = sim.machine().line(1);
  line.DeliverAt(1000, " ");
  line.DeliverAt(2000, "\x13");
  EXPECT_EQ(sim.Run(session::ListaraProgram), 0);
  sim.machine().Delay(100);

  EXPECT_TRUE(line.Sent().ends_with("ENTER CHOICE [1 2 ? Q]? ")) << "nothing got past the XOFF";
  EXPECT_TRUE(sim.Console().ends_with(c.end_message)) << sim.Console().substr(sim.Console().size() - 80);
  ASSERT_TRUE(line.hung_up());
  EXPECT_LT(line.hung_up_at_ms(), c.ends_within_ms);
  EXPECT_FALSE(bbs.dir.Exists("DOOR/LISTAR3.TXT"));
  EXPECT_FALSE(bbs.dir.Exists("DOOR/LISTAR3.ZIP"));
  EXPECT_TRUE(WholeLines(bbs.PrivateLog(), LogKind::kPrivate));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, XoffAtTheMenu,
    ::testing::Values(HoldCase{"InactivityEndWithinFourMinutes", 60, 0, 4 * 60'000,
                               "You have not pressed a key for 3 minutes!\r\n\r\n"},
                      // 50 s left: "1 minutes left" on the status row.
                      HoldCase{"TimeLimitWithOneMinuteLeftWithinTwoMinutes", 1, 10, 2 * 60'000,
                               "YOU HAVE RUN OUT OF LOGON TIME!\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same over a pty with the real door, with a few seconds of the one
// minute left so that the test is short: the session ends within the 16 s
// the held output may wait and the hang-up sequence, the line is dropped
// though the BBS no longer holds it, and the list files are gone.
TEST(XoffAtTheMenuEndToEnd, TheTimeLimitStillEndsTheCall) {
  bbsfiles::DropSpec drop = RemoteBbs::Caller();
  drop.this_time = 0;
  drop.extra_time = 6;  // seconds
  RemoteBbs bbs(drop);
  bbs.dir.Write("DOOR/LISTAR1.TXT", "a list of this session");
  bbs.dir.Write("DOOR/LISTAR1.ZIP", "and its archive");
  CallerLine line(LineKind::kPty);
  ASSERT_TRUE(line.ok());
  DoorProcess door(bbs.Door(line));
  std::string got;
  ASSERT_TRUE(line.ReadUntil("Press any key to continue...", got)) << got;
  line.Press(" ");
  ASSERT_TRUE(line.ReadUntil("ENTER CHOICE [1 2 ? Q]? ", got)) << got;
  line.Write("\x13");
  long long held = NowMs();
  line.LetGo();

  ASSERT_TRUE(line.SeesHangUp(60'000)) << door.Output();
  EXPECT_LT(line.gone_at_ms() - held, 40'000);
  EXPECT_EQ(door.Finish(5000), 0) << door.Output();
  EXPECT_NE(door.Output().find("YOU HAVE RUN OUT OF LOGON TIME!"), std::string::npos);
  EXPECT_FALSE(bbs.ListFileThere());
  EXPECT_FALSE(bbs.dir.Exists("DOOR/LISTAR1.ZIP"));
}

}  // namespace
}  // namespace faults_testing
