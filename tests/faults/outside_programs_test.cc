// Outside programs that misbehave: stand-ins for PKZIP.EXE and DSZ.EXE on
// the real door's PATH that crash, flood the screen, hang, or leave
// something behind that holds their output open. A crash is a completion
// code like any other failure; a flood is shown and the session goes on; a
// hung program is waited for (the door makes no checks while a program
// runs) until the door is asked to stop, and then it is ended first.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tests/faults/fault_support.h"
#include "tests/faults/terminal_door.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/descriptors.h"
#include "tests/support/door_prompts.h"
#include "tests/support/session_bbs.h"

namespace faults_testing {
namespace {

using remote_testing::CallerLine;
using remote_testing::LineKind;
using remote_testing::NowMs;
using remote_testing::RemoteBbs;
using testing_support::DoorProcess;
using testing_support::ReadFile;
using namespace door_prompts;

// A remote caller on a socket, with the stand-ins first on the door's PATH.
struct Call {
  explicit Call(LineKind kind = LineKind::kSocket) : line(kind) {}
  void Start() {
    testing_support::DoorOptions options = bbs.Door(line);
    options.env.push_back(programs.PathSetting());
    door = std::make_unique<DoorProcess>(options);
  }
  // Waits for text that comes after everything already waited for. The
  // local screen is read all the while, as a terminal would take it: a
  // flood must not find the door's standard output full.
  void Expect(const std::string& text, int timeout_ms = 15000) {
    std::string fresh = got.substr(seen);
    long long end = NowMs() + timeout_ms;
    bool found = false;
    while (!(found = fresh.find(text) != std::string::npos) && NowMs() < end) {
      door->WaitFor("\x01(never shown)\x02", 10);
      line.ReadUntil(text, fresh, 10);
    }
    got = got.substr(0, seen) + fresh;
    ASSERT_TRUE(found) << "waiting for: " << text << "\ngot:\n" << got.substr(seen);
    seen += fresh.find(text) + text.size();
  }
  void ToPkzipQuestion() {
    Expect(kAnyKey);
    line.Press(" ");
    Expect(kMenu);
    line.Press("1");
    Expect(kZip);
  }
  std::string Log() const { return ReadFile(bbs.dir.Join("SF/CALLERS.LOG")); }
  std::string Alerts() const { return ReadFile(bbs.dir.Join("SF/HEYSYSOP.LOG")); }
  void ExpectCleanEnd(const HostSnapshot& host_files) {
    EXPECT_FALSE(bbs.ListFileThere());
    EXPECT_FALSE(bbs.dir.Exists("DOOR/LISTAR1.ZIP"));
    EXPECT_TRUE(WholeLines(Log(), LogKind::kPrivate));
    EXPECT_TRUE(WholeLines(Alerts(), LogKind::kAlert));
    EXPECT_EQ(HostFiles(bbs.dir.path()), host_files);
  }

  RemoteBbs bbs;
  CallerLine line;
  StandIns programs;
  std::unique_ptr<DoorProcess> door;
  std::string got;
  std::size_t seen = 0;
};

// PKZIP dies of a signal after it has made part of the archive: the code
// is the exit word of a program ended by a critical error, the plain list
// is offered, the sysop is told, and at the end of the remote session the
// half-made archive goes with the list.
TEST(OutsidePrograms, APkzipThatCrashesIsAFailureLikeAnyOther) {
  Call call;
  call.programs.Add("PKZIP.EXE", "echo 'PK half an archive' > LISTAR1.ZIP\nkill -SEGV $$");
  auto host_files = HostFiles(call.bbs.dir.path());
  call.Start();
  call.ToPkzipQuestion();
  call.line.Press("y");
  call.Expect("\r\nPKZIP ended with completion code of 512\r\n\r\n");
  call.Expect("PKZIP Failed  -  Sysop has been notified!\r\n");
  call.Expect("Ready to transfer LISTAR1.TXT ( ");
  call.Expect(kProtocols);
  EXPECT_TRUE(call.bbs.dir.Exists("DOOR/LISTAR1.ZIP"));
  call.line.Press("Q");
  call.Expect(kMenu);
  call.line.Press("Q");
  EXPECT_EQ(call.door->Finish(), 0);
  EXPECT_NE(call.Log().find("        .   PKZIP returned code of 512\r\n"), std::string::npos) << call.Log();
  EXPECT_NE(call.Alerts().find("      .   PKZIP returned code of 512\r\n"), std::string::npos) << call.Alerts();
  call.ExpectCleanEnd(host_files);
}

TEST(OutsidePrograms, ADszThatCrashesIsReportedAndTheMenuComesBack) {
  Call call;
  call.programs.Add("DSZ.EXE", "kill -SEGV $$");
  auto host_files = HostFiles(call.bbs.dir.path());
  call.Start();
  call.ToPkzipQuestion();
  call.line.Press("n");
  call.Expect(kProtocols);
  call.line.Press("z");
  call.Expect("\r\n\r\nDSZ ended with completion code of 512\r\n\r\n");
  call.Expect("DSZ Failed  -  Sysop has been notified!\r\n");
  call.Expect(kMenu);
  call.line.Press("Q");
  EXPECT_EQ(call.door->Finish(), 0);
  EXPECT_NE(call.Log().find("        .   DSZ returned code of 512\r\n"), std::string::npos);
  EXPECT_NE(call.Log().find("SCREEN CAPTURE INVOKED"), std::string::npos);
  call.ExpectCleanEnd(host_files);
}

struct FloodCase {
  const char* name;
  const char* script;
  int code;
};

class Flood : public ::testing::TestWithParam<FloodCase> {};

// Megabytes of output, text or any bytes at all: all of it goes to the
// local screen and none to the caller, the code is the program's, and a
// failure's screen capture still gives whole log lines.
TEST_P(Flood, IsShownLocallyAndTheSessionGoesOn) {
  Call call;
  call.programs.Add("PKZIP.EXE", GetParam().script);
  auto host_files = HostFiles(call.bbs.dir.path());
  call.Start();
  call.ToPkzipQuestion();
  call.line.Press("y");
  call.Expect("\r\nPKZIP ended with completion code of " + std::to_string(GetParam().code) + "\r\n\r\n", 30000);
  call.Expect(kProtocols);
  call.line.Press("Q");
  call.Expect(kMenu);
  call.line.Press("Q");
  EXPECT_EQ(call.door->Finish(), 0);
  EXPECT_GT(call.door->Output().size(), 1'500'000u);
  EXPECT_LT(call.got.size(), 20'000u) << "the program's output is the sysop's alone";
  call.ExpectCleanEnd(host_files);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Flood,
    ::testing::Values(
        FloodCase{"Text", "yes 'A program that will not stop talking, line after line after line' | head -n 40000", 0},
        FloodCase{"AnyBytes", "head -c 3000000 /dev/urandom\nexit 3", 3},
        FloodCase{"EscapeSequences",
                  "i=0; while [ $i -lt 20000 ]; do printf '\\033[%d;%dH\\033[1;3%dmX\\033[2J\\033[K\\033[99999A\\033[s\\033[u'"
                  " $i $i $((i % 8)); i=$((i + 1)); done | head -c 3000000; head -c 1000000 /dev/zero\nexit 2",
                  2}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that has ended but left something running that still holds its
// output: the door goes on once the program itself is done.
TEST(OutsidePrograms, WhatAProgramLeftRunningIsNotWaitedFor) {
  Call call;
  call.programs.Add("PKZIP.EXE", "sleep 30 &\necho 'zipped (not really)'\nexit 0");
  call.Start();
  call.ToPkzipQuestion();
  long long asked = NowMs();
  call.line.Press("y");
  call.Expect("\r\nPKZIP ended with completion code of 0\r\n\r\n");
  EXPECT_LT(NowMs() - asked, 2000);
  call.Expect(kProtocols);
  call.line.Press("Q");
  call.Expect(kMenu);
  call.line.Press("Q");
  EXPECT_EQ(call.door->Finish(), 0);
}

bool ProcessGone(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool GoneWithin(pid_t pid, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (ProcessGone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ProcessGone(pid);
}

struct HangCase {
  const char* name;
  const char* program;  // PKZIP.EXE or DSZ.EXE
  bool ignores_term;    // so that only the kill after the grace period ends it
  int signal_number;
};

class Hang : public ::testing::TestWithParam<HangCase> {};

// The door waits for a hung program as long as it runs; a stop asked of the
// door ends the program (and what it started) first, then the door in
// order.
TEST_P(Hang, IsWaitedForUntilTheDoorIsAskedToStop) {
  const HangCase& c = GetParam();
  Call call;
  std::string pid_file = call.programs.Join("child.pid");
  call.programs.Add(c.program, std::string(c.ignores_term ? "trap '' TERM\n" : "") + "sleep 30 &\necho $! > '" +
                                   pid_file + "'\nwait\nwait");
  auto host_files = HostFiles(call.bbs.dir.path());
  call.Start();
  call.ToPkzipQuestion();
  if (std::string(c.program) == "PKZIP.EXE") {
    call.line.Press("y");
    call.Expect("  -m   [Please Wait...]");
  } else {
    call.line.Press("n");
    call.Expect(kProtocols);
    call.line.Press("z");
    call.Expect("Begin Receiving LISTAR1.TXT\r\n\r\n");
  }
  for (int waited = 0; waited < 5000 && ReadFile(pid_file).empty(); waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pid_t child = std::atoi(ReadFile(pid_file).c_str());
  ASSERT_GT(child, 0);
  // Still waiting: nothing more comes to the caller.
  EXPECT_EQ(call.line.ReadFor(500), "");
  EXPECT_FALSE(ProcessGone(child));

  long long sent = NowMs();
  call.door->Signal(c.signal_number);
  EXPECT_EQ(call.door->Finish(5000), 0) << call.door->Output();
  long long took = NowMs() - sent;
  if (c.ignores_term) {
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 2500);
  } else {
    EXPECT_LT(took, 1000);
  }
  EXPECT_TRUE(GoneWithin(child, 1000)) << "what the program started is ended with it";
  EXPECT_EQ(call.Log().find("returned code of"), std::string::npos) << "the door ended before it could report";
  call.ExpectCleanEnd(host_files);
}

INSTANTIATE_TEST_SUITE_P(Programs, Hang,
                         ::testing::Values(HangCase{"PkzipTerm", "PKZIP.EXE", false, SIGTERM},
                                           HangCase{"PkzipHangUp", "PKZIP.EXE", false, SIGHUP},
                                           HangCase{"DszInterrupt", "DSZ.EXE", false, SIGINT},
                                           HangCase{"PkzipDeafToTerm", "PKZIP.EXE", true, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// PKZIP and DSZ get their standard three and what the BBS handed the door
// to pass on (the caller's socket among it, which DSZ needs), never one of
// the door's own: the line it opened, its logs, the speaker's record, the
// files of the BBS it read.
TEST(OutsidePrograms, GetNoDescriptorOfTheDoors) {
  for (LineKind kind : {LineKind::kSocket, LineKind::kPty}) {
    SCOPED_TRACE(remote_testing::KindName(kind));
    Call call(kind);
    for (const char* name : {"PKZIP.EXE", "DSZ.EXE"})
      call.programs.Add(name, std::string("exec /bin/ls -l /proc/self/fd > '") + call.programs.Join(name) + ".fds'");
    std::set<int> handed = testing_support::DescriptorsPassedOn();
    for (int fd : call.line.inherit()) handed.insert(fd);
    testing_support::DoorOptions options = call.bbs.Door(call.line);
    options.env.push_back(call.programs.PathSetting());
    options.env.push_back("LISTARA_SPEAKER=" + call.programs.Join("speaker.log"));
    call.door = std::make_unique<DoorProcess>(options);
    call.ToPkzipQuestion();
    call.line.Press("y");
    call.Expect(kProtocols);
    call.line.Press("z");
    call.Expect("DSZ ended with completion code of 0");
    call.Expect(kMenu);
    call.line.Press("Q");
    EXPECT_EQ(call.door->Finish(), 0);
    for (const char* name : {"PKZIP.EXE", "DSZ.EXE"}) {
      SCOPED_TRACE(name);
      std::string listing = ReadFile(call.programs.Join(name) + ".fds");
      std::set<int> seen = testing_support::ListedDescriptors(listing);
      for (int fd : {0, 1, 2}) EXPECT_TRUE(seen.count(fd)) << fd << "\n" << listing;
      for (int fd : seen) {
        if (fd > 2) {
          EXPECT_TRUE(handed.count(fd)) << "descriptor " << fd << " is the door's\n" << listing;
        }
      }
      // An inherited line is the BBS's, and DSZ needs it.
      if (std::string(name) == "DSZ.EXE") {
        for (int fd : call.line.inherit()) EXPECT_TRUE(seen.count(fd)) << "the caller's line, fd " << fd << "\n" << listing;
      }
    }
  }
}

// In a local session the stand-in runs the same way; its crash leaves the
// list where it is.
TEST(OutsidePrograms, ALocalSessionsPkzipThatCrashesKeepsTheList) {
  testing_support::SessionBbs bbs;
  StandIns programs;
  programs.Add("PKZIP.EXE", "kill -SEGV $$");
  DoorProcess door(bbs.Options({}, {programs.PathSetting()}));
  testing_support::PassBanner(door);
  door.Send("1");
  ASSERT_TRUE(door.WaitFor(kZip));
  door.Send("y");
  ASSERT_TRUE(door.WaitFor("\r\nPKZIP ended with completion code of 512\r\n\r\nPKZIP Failed  -  Sysop has been notified!\r\n"));
  ASSERT_TRUE(door.WaitFor(kMenu));
  door.Send("Q");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_TRUE(std::filesystem::exists(bbs.door_dir + "/LISTAR3.TXT"));
  EXPECT_TRUE(WholeLines(bbs.PrivateLog(), LogKind::kPrivate));
  EXPECT_TRUE(WholeLines(bbs.AlertLog(), LogKind::kAlert));
}

// The door in the sysop's terminal, and a program that sets the terminal's
// mode (as a program that asks the sysop something would): it runs to its
// end, as it would under a shell, and the door goes on.
TEST(OutsidePrograms, AProgramThatUsesTheTerminalIsNotStoppedForIt) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  testing_support::SessionBbs bbs;
  StandIns programs;
  programs.Add("PKZIP.EXE", "stty \"$(stty -g < /dev/tty)\" < /dev/tty && exit 7");
  TerminalDoor window(bbs.door_dir, {"LISTARA_DRIVE_C=" + bbs.dir.path(), programs.PathSetting()},
                      {"/LOG=C:\\SF\\CALLERS.LOG"});
  ASSERT_TRUE(window.WaitFor(kAnyKey)) << window.Screen();
  window.Keys("Space");
  ASSERT_TRUE(window.WaitFor("ENTER CHOICE [1 2 ? Q]?")) << window.Screen();
  window.Keys("1");
  ASSERT_TRUE(window.WaitFor("Should I PKZIP the file? [Y/n]")) << window.Screen();
  window.Keys("y");
  ASSERT_TRUE(window.WaitFor("PKZIP ended with completion code of 7", 5000)) << window.Screen();
  window.Keys("q");
  ASSERT_TRUE(window.WaitFor("exit=0")) << window.Screen();
  window.ExpectModeRestored();
}

// The same door, its program hung in the terminal's foreground, asked to
// stop: the program is ended, the door takes the terminal back, ends in
// order and leaves the terminal as it found it.
TEST(OutsidePrograms, AStopWhileAProgramHasTheTerminalGivesItBack) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  testing_support::SessionBbs bbs;
  StandIns programs;
  programs.Add("PKZIP.EXE", "exec sleep 30");
  TerminalDoor window(bbs.door_dir, {"LISTARA_DRIVE_C=" + bbs.dir.path(), programs.PathSetting()},
                      {"/LOG=C:\\SF\\CALLERS.LOG"});
  ASSERT_TRUE(window.WaitFor(kAnyKey)) << window.Screen();
  window.Keys("Space");
  ASSERT_TRUE(window.WaitFor("ENTER CHOICE [1 2 ? Q]?")) << window.Screen();
  window.Keys("1");
  ASSERT_TRUE(window.WaitFor("Should I PKZIP the file? [Y/n]")) << window.Screen();
  window.Keys("y");
  ASSERT_TRUE(window.WaitFor("[Please Wait...]")) << window.Screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  window.Signal(SIGTERM);
  ASSERT_TRUE(window.WaitFor("exit=0", 5000)) << window.Screen();
  window.ExpectModeRestored();
}

}  // namespace
}  // namespace faults_testing
