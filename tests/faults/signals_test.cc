// Signals from the operating system end the real door in order: SIGHUP is
// the carrier dropping (in a local session, the terminal gone), SIGTERM and
// SIGINT a request to end. Every one goes through the exit procedures: a
// remote session's list files are removed and its port released with the
// line left up for the BBS, a local session's colours are reset and its
// terminal given back, and the exit code is 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/faults/fault_support.h"
#include "tests/faults/terminal_door.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/session_bbs.h"

namespace faults_testing {
namespace {

using remote_testing::CallerLine;
using remote_testing::LineKind;
using remote_testing::NowMs;
using remote_testing::RemoteBbs;
using testing_support::DoorProcess;
using testing_support::PassBanner;
using testing_support::SessionBbs;

enum class Where { kLocal, kPty, kSocket };
enum class When { kAtTheMenu, kDuringABuild };

struct SignalCase {
  Where where;
  int signal_number;
  When when;
};

std::string CaseName(const ::testing::TestParamInfo<SignalCase>& info) {
  const SignalCase& c = info.param;
  std::string name = c.where == Where::kLocal ? "Local" : c.where == Where::kPty ? "Pty" : "Socket";
  name += c.signal_number == SIGHUP ? "Hup" : c.signal_number == SIGTERM ? "Term" : "Int";
  name += c.when == When::kAtTheMenu ? "AtTheMenu" : "DuringABuild";
  return name;
}

class LocalSignalEnd : public ::testing::TestWithParam<SignalCase> {};
class RemoteSignalEnd : public ::testing::TestWithParam<SignalCase> {};

// A local session: at the menu, or inside the build while the first area's
// listing is held by another program (the door retries its open).
TEST_P(LocalSignalEnd, LocalSessionEndsInOrder) {
  const SignalCase& c = GetParam();
  SessionBbs bbs;
  auto host_files = bbs.HostFiles();
  DoorProcess door(bbs.Options());
  PassBanner(door);
  std::unique_ptr<Holder> holder;
  if (c.when == When::kDuringABuild) {
    holder = std::make_unique<Holder>(bbs.dir.path(), "0x12", 30, "C:\\FILES\\ONE\\SFFILES.BBS");
    ASSERT_TRUE(holder->first_line().starts_with("held /")) << holder->first_line();
    door.Send("1");
    ASSERT_TRUE(door.WaitFor("   <  1> ... PLAIN AREA"));
  }
  long long sent = NowMs();
  door.Signal(c.signal_number);
  EXPECT_EQ(door.Finish(5000), 0) << door.Output();
  EXPECT_LT(NowMs() - sent, 1500);

  // The exit procedure's colour reset is the last thing shown.
  EXPECT_TRUE(door.Output().ends_with("\x1b[0m")) << door.Output().substr(door.Output().size() - 40);
  // A local session keeps what it wrote: the list as far as it got.
  EXPECT_EQ(std::filesystem::exists(bbs.door_dir + "/LISTAR3.TXT"), c.when == When::kDuringABuild);
  std::string log = bbs.PrivateLog();
  EXPECT_TRUE(WholeLines(log, LogKind::kPrivate));
  EXPECT_EQ(log.find("Option Q"), std::string::npos);
  EXPECT_EQ(bbs.HostFiles(), host_files);
}

// A remote session on a pty or a socket: the same ends, the caller's list
// files gone, and the line still up for the BBS afterwards.
TEST_P(RemoteSignalEnd, RemoteSessionEndsInOrderAndLeavesTheLineUp) {
  const SignalCase& c = GetParam();
  CallerLine line(c.where == Where::kPty ? LineKind::kPty : LineKind::kSocket);
  ASSERT_TRUE(line.ok());
  RemoteBbs bbs;
  auto host_files = HostFiles(bbs.dir.path());
  DoorProcess door(bbs.Door(line));
  std::string got;
  ASSERT_TRUE(line.ReadUntil("Press any key to continue...", got)) << got;
  line.Press(" ");
  ASSERT_TRUE(line.ReadUntil("ENTER CHOICE [1 2 ? Q]? ", got)) << got;
  std::unique_ptr<Holder> holder;
  std::string last_shown = "ENTER CHOICE [1 2 ? Q]? ";
  if (c.when == When::kDuringABuild) {
    // A list built before, so that there is one to remove.
    line.Press("1");
    ASSERT_TRUE(line.ReadUntil("Should I PKZIP the file? [Y/n] ", got)) << got;
    line.Press("n");
    ASSERT_TRUE(line.ReadUntil("ENTER CHOICE  [X Y B Z Q] ", got)) << got;
    line.Press("Q");
    got.clear();
    ASSERT_TRUE(line.ReadUntil("ENTER CHOICE [1 2 ? Q]? ", got)) << got;
    ASSERT_TRUE(bbs.ListFileThere());
    holder = std::make_unique<Holder>(bbs.dir.path(), "0x12", 30, "C:\\FILES\\MAIN\\SFFILES.BBS");
    ASSERT_TRUE(holder->first_line().starts_with("held /")) << holder->first_line();
    line.Press("1");
    last_shown = "   <  1> ... MAIN FILES" + std::string(41 - 10, ' ');
    ASSERT_TRUE(line.ReadUntil(last_shown, got)) << got;
  }
  long long sent = NowMs();
  door.Signal(c.signal_number);
  EXPECT_EQ(door.Finish(5000), 0) << door.Output();
  EXPECT_LT(NowMs() - sent, 1500);

  // A hang-up is the carrier lost: an empty line on the local screen, as
  // for a caller who drops. The others end without a word.
  std::string local_end = c.signal_number == SIGHUP ? last_shown + "\r\n" : last_shown;
  EXPECT_TRUE(door.Output().ends_with(local_end)) << door.Output().substr(door.Output().size() - 80);
  EXPECT_FALSE(bbs.ListFileThere());
  EXPECT_FALSE(line.SeesHangUp(200));
  EXPECT_TRUE(line.CarriesToTheBbs());
  EXPECT_TRUE(WholeLines(testing_support::ReadFile(bbs.dir.Join("SF/CALLERS.LOG")), LogKind::kPrivate));
  EXPECT_EQ(HostFiles(bbs.dir.path()), host_files);
}

std::vector<SignalCase> Cases(std::vector<Where> wheres) {
  std::vector<SignalCase> cases;
  for (Where where : wheres)
    for (int s : {SIGHUP, SIGTERM, SIGINT})
      for (When when : {When::kAtTheMenu, When::kDuringABuild}) cases.push_back({where, s, when});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, LocalSignalEnd, ::testing::ValuesIn(Cases({Where::kLocal})), CaseName);
INSTANTIATE_TEST_SUITE_P(Signals, RemoteSignalEnd, ::testing::ValuesIn(Cases({Where::kPty, Where::kSocket})),
                         CaseName);

// A stop that comes while the exit procedures already run ends no exit
// procedure, but it does end the disk-full report's wait for a key: the
// door ends within a second, the report's lines are in the log, the
// program still ends with the error's number, and a second stop changes
// nothing of that.
TEST(SignalInTheExitProcedures, EndsTheReportsKeyWaitButNotTheEnd) {
  SessionBbs bbs;
  std::string big;
  for (int i = 0; i < 4000; ++i)
    big += bbsfiles::EntryLine("F" + std::to_string(i) + ".ZIP", 1000 + i, "03-15-94", {"Filler entry"}) + "\r\n";
  bbs.dir.Write("FILES/ONE/SFFILES.BBS", big);
  testing_support::DoorOptions options = bbs.Options();
  options.file_size_limit = 64 * 1024;
  DoorProcess door(options);
  PassBanner(door);
  door.Send("1");
  ASSERT_TRUE(door.WaitFor("Please notify the Sysop!\r\n\r\nPress any key to continue..."));
  long long signalled = NowMs();
  door.Signal(SIGTERM);
  door.Signal(SIGTERM);
  EXPECT_EQ(door.Finish(5000), 101);
  EXPECT_LT(NowMs() - signalled, remote_testing::SoonMs(1000));
  EXPECT_NE(door.Output().find("Runtime error 101 at "), std::string::npos);
  std::string log = bbs.PrivateLog();
  EXPECT_NE(log.find("        .   (101) Disk Write Error\r\n"), std::string::npos) << log;
  EXPECT_TRUE(WholeLines(log, LogKind::kPrivate));
}

// --- The terminal: the door in a real terminal (an 80x25 tmux window),
// whose mode must be as it was before once the door has ended.

class TerminalSignals : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_P(TerminalSignals, ALocalSessionGivesTheTerminalBack) {
  SessionBbs bbs;
  TerminalDoor window(bbs.door_dir, {"LISTARA_DRIVE_C=" + bbs.dir.path()}, {"/LOG=C:\\SF\\CALLERS.LOG"});
  ASSERT_TRUE(window.WaitFor("Press any key to continue...")) << window.Screen();
  window.Keys("Space");
  ASSERT_TRUE(window.WaitFor("ENTER CHOICE [1 2 ? Q]?")) << window.Screen();
  window.Signal(GetParam());
  ASSERT_TRUE(window.WaitFor("exit=0")) << window.Screen();
  window.ExpectModeRestored();
}

TEST_P(TerminalSignals, ARemoteSessionGivesTheTerminalBackAndRemovesTheList) {
  CallerLine line(LineKind::kPty);
  ASSERT_TRUE(line.ok());
  RemoteBbs bbs;
  TerminalDoor window(bbs.bbs.door_dir, {"LISTARA_DRIVE_C=" + bbs.dir.path(), "LISTARA_COM1=" + line.spec()},
                      {"/LOG=C:\\SF\\CALLERS.LOG"});
  std::string got;
  ASSERT_TRUE(line.ReadUntil("Press any key to continue...", got)) << window.Screen();
  line.Press(" ");
  ASSERT_TRUE(line.ReadUntil("ENTER CHOICE [1 2 ? Q]? ", got));
  line.Press("1");
  ASSERT_TRUE(line.ReadUntil("Should I PKZIP the file? [Y/n] ", got));
  ASSERT_TRUE(bbs.ListFileThere());
  window.Signal(GetParam());
  ASSERT_TRUE(window.WaitFor("exit=0")) << window.Screen();
  window.ExpectModeRestored();
  EXPECT_FALSE(bbs.ListFileThere());
  EXPECT_TRUE(line.CarriesToTheBbs());
}

// SIGQUIT is not an orderly end: the door ends as the signal means, and
// still puts the terminal back on its way out.
TEST(TerminalLastChance, SigquitStillGivesTheTerminalBack) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  SessionBbs bbs;
  TerminalDoor window(bbs.door_dir, {"LISTARA_DRIVE_C=" + bbs.dir.path()}, {"/LOG=C:\\SF\\CALLERS.LOG"});
  ASSERT_TRUE(window.WaitFor("Press any key to continue...")) << window.Screen();
  window.Signal(SIGQUIT);
  ASSERT_TRUE(window.WaitFor("exit=131")) << window.Screen();
  window.ExpectModeRestored();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignals, ::testing::Values(SIGHUP, SIGTERM, SIGINT),
                         [](const auto& info) {
                           return std::string(info.param == SIGHUP ? "Hup" : info.param == SIGTERM ? "Term" : "Int");
                         });

}  // namespace
}  // namespace faults_testing
