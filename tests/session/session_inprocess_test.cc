// Whole sessions run in-process on the simulated machine: the door from its
// first start-up step to its exit code, with keys on a script and the
// caller on the machine's in-memory line.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/keyboard.h"
#include "platform/serial_line_memory.h"
#include "runtime/command_tail.h"
#include "runtime/system.h"
#include "session/program.h"
#include "tests/support/session_bbs.h"

namespace testing_support {
namespace {

// The simulated clock starts at 10:00:00; the caller logged on then.
platform::SimOptions OnBbs(SessionBbs& bbs, bool remote = false) {
  bbsfiles::DropSpec drop = bbs.Drop();
  drop.time_on = 36000;
  if (remote) {
    drop.port = 1;
    drop.baud_rate = 19200;
  }
  bbs.WriteDrop(drop);
  return platform::SimOptions{.environment = {"LISTARA_DRIVE_C=" + bbs.dir.path()}, .host_cwd = bbs.door_dir};
}

class InProcess : public ::testing::Test {
 protected:
  void TearDown() override { runtime::SetCommandTail(""); }
};

TEST_F(InProcess, ALocalSessionFromStartToEnd) {
  SessionBbs bbs;
  SimHarness sim(OnBbs(bbs));
  runtime::SetCommandTail(" /LOG=C:\\SF\\CALLERS.LOG");
  sim.machine().keys().TypeAt(1000, " ");
  sim.machine().keys().TypeAt(2000, "1");
  sim.machine().keys().TypeAt(3000, "n");
  sim.machine().keys().TypeAt(4000, "Q");
  EXPECT_EQ(sim.Run(session::ListaraProgram), 0);
  EXPECT_EQ(bbs.ListFile(), ReadFile(std::string(LISTARA_SOURCE_DIR) + "/tests/session/expected/full_list.txt"));
  EXPECT_TRUE(sim.Console().ends_with("< Returning to your Spitfire BBS >\r\n\r\n\x1b[0m"));
}

struct ErrorCase {
  const char* name;
  bool remote;
};

class RunErrorAtTheEnd : public InProcess, public ::testing::WithParamInterface<ErrorCase> {};

// A listing that cannot be read part-way is a run-time error: the exit
// procedure reports it three ways; a remote session's list files go.
TEST_P(RunErrorAtTheEnd, IsReportedAndCleansUp) {
  SessionBbs bbs;
  SimHarness sim(OnBbs(bbs, GetParam().remote));
  runtime::SetCommandTail(" /LOG=C:\\SF\\CALLERS.LOG");
  sim.machine().FailReads("C:\\FILES\\ONE\\SFFILES.BBS", 30, platform::SimMachine::kHoldForever);
  if (GetParam().remote) {
    platform::MemoryLine& line = sim.machine().line(1);
    line.DeliverAt(1000, " ");
    line.DeliverAt(2000, "1");
  } else {
    sim.machine().keys().TypeAt(1000, " ");
    sim.machine().keys().TypeAt(2000, "1");
  }
  int code = sim.Run(session::ListaraProgram);
  std::string shown = GetParam().remote ? sim.machine().line(1).Sent() : sim.Console();
  std::size_t at = shown.find("\r\n\r\n\r\n\x07" "An unexpected error occurred during Listara!\r\nError type: (");
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\nError at  : ", at), std::string::npos);
  EXPECT_NE(shown.find("\r\nPlease notify Sysop!\r\n\r\n", at), std::string::npos);
  EXPECT_NE(code, 0);

  std::string log = bbs.PrivateLog();
  const std::string stars = "*** *** *** *** *** *** *** *** *** *** ***";
  EXPECT_NE(log.find("        .\r\n        .   " + stars + "\r\n        .   Error " + std::to_string(code) + " at "),
            std::string::npos)
      << log;
  EXPECT_NE(bbs.AlertLog().find("      " + stars + "\r\n      Error " + std::to_string(code) + " at "),
            std::string::npos);
  EXPECT_EQ(std::filesystem::exists(bbs.door_dir + "/LISTAR3.TXT"), !GetParam().remote);
}

// The caller drops while the error report is on its way: their copy ends
// there, but both logs hold the whole report, the remote session's list
// files still go and the exit code is still the error's number.
TEST_F(InProcess, CarrierLostDuringTheErrorReportStillCleansUp) {
  auto session = [](SessionBbs& bbs, std::uint64_t drop_at_ms, std::string* sent) {
    SimHarness sim(OnBbs(bbs, /*remote=*/true));
    runtime::SetCommandTail(" /LOG=C:\\SF\\CALLERS.LOG");
    sim.machine().FailReads("C:\\FILES\\ONE\\SFFILES.BBS", 30, platform::SimMachine::kHoldForever);
    platform::MemoryLine& line = sim.machine().line(1);
    line.Pace(1);  // a slow modem: the report takes a while to go out
    line.DeliverAt(3000, " ");  // the banner takes over a second at this pace
    line.DeliverAt(6000, "1");
    if (drop_at_ms) line.SetCarrierAt(drop_at_ms, false);
    int code = sim.Run(session::ListaraProgram);
    if (sent) *sent = line.Sent();
    std::uint64_t report_at = 0;
    for (std::size_t i = 0, n = line.SentLog().size(); i + 2 < n; ++i)
      if (line.SentLog()[i].value == 0x07 && line.SentLog()[i + 1].value == 'A') report_at = line.SentLog()[i].at_ms;
    return std::pair<int, std::uint64_t>(code, report_at);
  };
  SessionBbs first;
  auto [code, report_at] = session(first, 0, nullptr);
  ASSERT_EQ(code, 30);
  ASSERT_GT(report_at, 6000u);

  SessionBbs bbs;
  std::string sent;
  auto [cut_code, ignored] = session(bbs, report_at + 20, &sent);
  EXPECT_EQ(cut_code, 30);
  EXPECT_NE(sent.find("An unexpected"), std::string::npos);
  EXPECT_EQ(sent.find("Please notify Sysop!"), std::string::npos) << "the report was cut short";
  EXPECT_FALSE(std::filesystem::exists(bbs.door_dir + "/LISTAR3.TXT"));
  const std::string stars = "*** *** *** *** *** *** *** *** *** *** ***";
  const std::string error = "Error 30 at ";
  std::string log = bbs.PrivateLog();
  std::size_t at = log.find("        .\r\n        .   " + stars + "\r\n        .   " + error);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("\r\n        .   (30) ", at), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("        .   " + stars + "\r\n")) << log;
  std::string alerts = bbs.AlertLog();
  at = alerts.find("      " + stars + "\r\n      " + error);
  ASSERT_NE(at, std::string::npos) << alerts;
  EXPECT_NE(alerts.find("\r\n      (30) ", at), std::string::npos) << alerts;
  EXPECT_TRUE(alerts.ends_with("      " + stars + "\r\n")) << alerts;
}

// A node file shorter than one record cannot be read at start-up: a
// run-time error, reported before the settings were ever loaded. The alert
// log's own load of them fails the same way, so the alerts go to ALERT.LOG
// in the current directory and the report still reaches all three.
TEST_F(InProcess, AShortNodeFileIsReportedInBothLogs) {
  SessionBbs bbs;
  bbs.dir.Write("SF/SFNODE.DAT", bbsfiles::NodeRecord("C:\\SF\\", "C:\\SF\\LISTS").substr(0, 100));
  SimHarness sim(OnBbs(bbs, /*remote=*/true));
  runtime::SetCommandTail(" /LOG=C:\\SF\\CALLERS.LOG");
  platform::MemoryLine& line = sim.machine().line(1);
  line.DeliverAt(1000, " ");
  EXPECT_EQ(sim.Run(session::ListaraProgram), 100);
  EXPECT_NE(line.Sent().find("An unexpected error occurred during Listara!\r\nError type: (100) "), std::string::npos)
      << line.Sent();
  EXPECT_NE(line.Sent().find("Please notify Sysop!\r\n\r\n"), std::string::npos);
  const std::string stars = "*** *** *** *** *** *** *** *** *** *** ***";
  EXPECT_NE(bbs.PrivateLog().find("        .   " + stars + "\r\n        .   Error 100 at "), std::string::npos)
      << bbs.PrivateLog();
  std::string alerts = ReadFile(bbs.door_dir + "/ALERT.LOG");
  EXPECT_TRUE(alerts.starts_with("    TEST CALLER issued warning on ")) << alerts;
  EXPECT_NE(alerts.find(" baud )\r\n  " + stars + "\r\n  Error 100 at "), std::string::npos) << alerts;
  EXPECT_TRUE(alerts.ends_with("\r\n  " + stars + "\r\n")) << alerts;
  EXPECT_EQ(bbs.AlertLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Sessions, RunErrorAtTheEnd,
                         ::testing::Values(ErrorCase{"Local", false}, ErrorCase{"Remote", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testing_support
