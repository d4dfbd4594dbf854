// A caller whose line drops: at every prompt of the real door, during a
// build and during the disk-full report, over a pty and over a socket. The
// door ends at once with the lost-carrier end (exit code 0; after a
// run-time error, its number), takes the caller's list files with it and
// leaves whole lines in its logs and the BBS's files as they were.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "tests/faults/fault_support.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/door_prompts.h"

namespace faults_testing {
namespace {

using remote_testing::CallerLine;
using remote_testing::LineKind;
using remote_testing::NowMs;
using testing_support::DoorProcess;
using testing_support::ReadFile;
using testing_support::TempDir;
using namespace door_prompts;

// The caller's steps to a prompt, each a key sent once the text before it
// has come.
struct Step {
  const char* wait_for;
  const char* keys;  // nullptr: the line drops here
};

struct DropCase {
  const char* name;
  std::vector<Step> steps;
};

const char* const kDate = "...Specify The Date For Processing [MM-DD-YY] ";

const std::vector<DropCase>& Cases() {
  static const std::vector<DropCase> cases = {
      {"AtTheBanner", {{kAnyKey, nullptr}}},
      {"AtTheMenu", {{kAnyKey, " "}, {kMenu, nullptr}}},
      {"AtTheDateEntry", {{kAnyKey, " "}, {kMenu, "2"}, {kDate, nullptr}}},
      {"HalfWayThroughADate", {{kAnyKey, " "}, {kMenu, "2"}, {kDate, "031"}, {"03-1", nullptr}}},
      {"AtThePkzipQuestion", {{kAnyKey, " "}, {kMenu, "1"}, {kZip, nullptr}}},
      {"AtTheProtocolMenu", {{kAnyKey, " "}, {kMenu, "1"}, {kZip, "n"}, {kProtocols, nullptr}}},
      {"AtTheInfoPressAnyKey", {{kAnyKey, " "}, {kMenu, "?"}, {kAnyKey, nullptr}}},
      {"AtTheMenuAfterAList",
       {{kAnyKey, " "}, {kMenu, "1"}, {kZip, "n"}, {kProtocols, "q"}, {kMenu, nullptr}}},
  };
  return cases;
}

struct Param {
  LineKind kind;
  std::size_t index;
};

// The demo BBS with a caller on COM1; its private log is C:\SF\CALLERS.LOG.
struct Call {
  explicit Call(LineKind kind) : line(kind) {}
  remote_testing::RemoteBbs bbs;
  CallerLine line;
};

class LineDrop : public ::testing::TestWithParam<Param> {};

TEST_P(LineDrop, EndsAtOnceAndCleansUp) {
  const DropCase& c = Cases()[GetParam().index];
  Call call(GetParam().kind);
  ASSERT_TRUE(call.line.ok());
  auto host_files = HostFiles(call.bbs.dir.path());
  DoorProcess door(call.bbs.Door(call.line));
  for (const Step& step : c.steps) {
    std::string got;
    ASSERT_TRUE(call.line.ReadUntil(step.wait_for, got)) << "waiting for " << step.wait_for << ":\n" << got;
    if (step.keys != nullptr) call.line.Press(step.keys);
  }
  long long dropped = NowMs();
  call.line.HangUpCaller();
  EXPECT_EQ(door.Finish(5000), 0) << door.Output();
  EXPECT_LT(NowMs() - dropped, remote_testing::SoonMs(1000));
  // The lost-carrier end: an empty line on the local screen, nothing logged.
  EXPECT_TRUE(door.Output().ends_with("\r\n")) << door.Output().substr(door.Output().size() - 60);
  EXPECT_FALSE(call.bbs.ListFileThere());
  EXPECT_FALSE(call.bbs.dir.Exists("DOOR/LISTAR1.ZIP"));
  std::string log = ReadFile(call.bbs.dir.Join("SF/CALLERS.LOG"));
  EXPECT_TRUE(WholeLines(log, LogKind::kPrivate));
  EXPECT_EQ(log.find("Option Q"), std::string::npos);
  EXPECT_TRUE(WholeLines(ReadFile(call.bbs.dir.Join("SF/HEYSYSOP.LOG")), LogKind::kAlert));
  EXPECT_EQ(HostFiles(call.bbs.dir.path()), host_files);
}

std::vector<Param> Params() {
  std::vector<Param> params;
  for (LineKind kind : {LineKind::kPty, LineKind::kSocket})
    for (std::size_t i = 0; i < Cases().size(); ++i) params.push_back({kind, i});
  return params;
}

INSTANTIATE_TEST_SUITE_P(Prompts, LineDrop, ::testing::ValuesIn(Params()), [](const auto& info) {
  return std::string(remote_testing::KindName(info.param.kind)) + Cases()[info.param.index].name;
});

// A BBS of many areas for a remote caller: the build shows a progress line
// for each, long enough to drop the line in the middle of it.
struct BigCall {
  explicit BigCall(LineKind kind) : line(kind), bbs(bbsfiles::WriteBigBbs(dir.path(), 200, 40)) {
    bbsfiles::DropSpec drop = remote_testing::RemoteBbs::Caller();
    drop.system_path = "C:\\SF\\";
    bbsfiles::WriteHostFile(bbs.door_dir + "/SFDOORS.DAT", bbsfiles::DropFile(drop));
  }
  testing_support::DoorOptions Door() const {
    testing_support::DoorOptions options;
    options.args = {"/LOG=C:\\SF\\CALLERS.LOG"};
    options.env = {"LISTARA_DRIVE_C=" + dir.path(), "LISTARA_COM1=" + line.spec()};
    options.cwd = bbs.door_dir;
    options.inherit_fds = line.inherit();
    return options;
  }
  TempDir dir;
  CallerLine line;
  bbsfiles::DemoBbs bbs;
};

class LineDropInABuild : public ::testing::TestWithParam<LineKind> {};

TEST_P(LineDropInABuild, EndsBeforeTheNextArea) {
  BigCall call(GetParam());
  ASSERT_TRUE(call.line.ok());
  auto host_files = HostFiles(call.dir.path());
  DoorProcess door(call.Door());
  std::string got;
  ASSERT_TRUE(call.line.ReadUntil(kAnyKey, got));
  call.line.Press(" ");
  ASSERT_TRUE(call.line.ReadUntil(kMenu, got));
  call.line.Press("1");
  ASSERT_TRUE(call.line.ReadUntil("   <  5> ... FILE AREA NUMBER 5", got)) << got;
  long long dropped = NowMs();
  call.line.HangUpCaller();
  EXPECT_EQ(door.Finish(5000), 0) << door.Output();
  EXPECT_LT(NowMs() - dropped, 1000);
  // The build went no further than the area it was in.
  EXPECT_EQ(door.Output().find("<200> ... FILE AREA NUMBER 200"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(call.bbs.door_dir + "/LISTAR1.TXT"));
  EXPECT_TRUE(WholeLines(ReadFile(call.dir.Join("SF/CALLERS.LOG")), LogKind::kPrivate));
  EXPECT_EQ(HostFiles(call.dir.path()), host_files);
}

// The disk fills while the list is written; the caller hears the disk-full
// report and drops at its "Press any key" (or the door gets a hang-up
// signal, or a supervisor's stop, there): the report ends there at once,
// and the exit procedure still removes the list and lets the port go. The
// program ends with the error's number.
TEST_P(LineDropInABuild, AtTheDiskFullReportStillCleansUp) {
  for (int by_signal : {0, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(by_signal == SIGHUP ? "SIGHUP" : by_signal == SIGTERM ? "SIGTERM" : "the caller hangs up");
    BigCall call(GetParam());
    ASSERT_TRUE(call.line.ok());
    auto host_files = HostFiles(call.dir.path());
    testing_support::DoorOptions options = call.Door();
    options.file_size_limit = 32 * 1024;
    DoorProcess door(options);
    std::string got;
    ASSERT_TRUE(call.line.ReadUntil(kAnyKey, got));
    call.line.Press(" ");
    ASSERT_TRUE(call.line.ReadUntil(kMenu, got));
    call.line.Press("1");
    got.clear();
    ASSERT_TRUE(call.line.ReadUntil("The disk is full - this program is not able to continue!\r\n"
                                    "Please notify the Sysop!\r\n\r\nPress any key to continue...",
                                    got))
        << got;
    ASSERT_TRUE(std::filesystem::exists(call.bbs.door_dir + "/LISTAR1.TXT"));
    long long ended = NowMs();
    if (by_signal != 0)
      door.Signal(by_signal);
    else
      call.line.HangUpCaller();
    EXPECT_EQ(door.Finish(5000), 101) << door.Output();
    EXPECT_LT(NowMs() - ended, remote_testing::SoonMs(1000));
    EXPECT_NE(door.Output().find("Runtime error 101 at "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(call.bbs.door_dir + "/LISTAR1.TXT"));
    if (by_signal != 0) {
      EXPECT_TRUE(call.line.CarriesToTheBbs()) << "released, not hung up";
    }
    std::string log = ReadFile(call.dir.Join("SF/CALLERS.LOG"));
    EXPECT_NE(log.find("        .   Out of disk space\r\n"), std::string::npos) << log;
    EXPECT_TRUE(WholeLines(log, LogKind::kPrivate));
    EXPECT_TRUE(WholeLines(ReadFile(call.dir.Join("SF/HEYSYSOP.LOG")), LogKind::kAlert));
    EXPECT_EQ(HostFiles(call.dir.path()), host_files);
  }
}

// Another program holds the list file (left from an earlier call) when
// the caller asks for a new list, so the list cannot be written: run-time
// error 5. The caller's line takes only what they read, and they drop
// while the report comes to them: the logs hold the whole report all the
// same, the session's list goes, and the exit code is the error's.
TEST(LineDropInTheErrorReport, LeavesTheWholeReportInBothLogs) {
  Call call(LineKind::kSocket);
  ASSERT_TRUE(call.line.ok());
  ASSERT_TRUE(call.line.NarrowDoorSide());
  auto host_files = HostFiles(call.bbs.dir.path());
  testing_support::DoorOptions options = call.bbs.Door(call.line);
  // The line holds a handful of sends, not of bytes: with a pause before
  // each character every one leaves in a send of its own, so the door is
  // held a few characters after what the caller read, as a modem holds it.
  options.args.push_back("/syncdelay=1");
  DoorProcess door(options);
  std::string got;
  ASSERT_TRUE(call.line.ReadUntil(kAnyKey, got)) << got;
  call.line.Press(" ");
  ASSERT_TRUE(call.line.ReadUntil(kMenu, got)) << got;
  call.bbs.dir.Write("DOOR/LISTAR1.TXT", "an earlier list\r\n");
  auto holder = std::make_unique<Holder>(call.bbs.dir.path(), "0x12", 30, "C:\\DOOR\\LISTAR1.TXT");
  ASSERT_TRUE(holder->first_line().starts_with("held /")) << holder->first_line();
  call.line.Press("1");
  got.clear();
  ASSERT_TRUE(call.line.ReadUntil("\x07", got)) << got;
  holder.reset();  // gone before the door cleans up, so the list can go
  long long dropped = NowMs();
  call.line.HangUpCaller();
  EXPECT_EQ(door.Finish(5000), 5) << door.Output();
  EXPECT_LT(NowMs() - dropped, 1000);
  EXPECT_EQ(door.Output().find("Please notify Sysop!"), std::string::npos) << "the caller's copy was cut short";
  EXPECT_NE(door.Output().find("Runtime error 5 at "), std::string::npos);
  EXPECT_FALSE(call.bbs.ListFileThere());
  EXPECT_FALSE(call.bbs.dir.Exists("DOOR/LISTAR1.ZIP"));

  const std::string stars = "(\\*\\*\\* ){10}\\*\\*\\*";
  const std::string error = "Error 5 at [0-9A-F]{4}:[0-9A-F]{4}";
  std::string log = ReadFile(call.bbs.dir.Join("SF/CALLERS.LOG"));
  EXPECT_TRUE(std::regex_search(log, std::regex(" {8}\\.\r\n {8}\\.   " + stars + "\r\n {8}\\.   " + error +
                                                "\r\n {8}\\.   \\(5\\) [^\r]+\r\n {8}\\.   " + stars + "\r\n$")))
      << log;
  EXPECT_TRUE(WholeLines(log, LogKind::kPrivate));
  std::string alerts = ReadFile(call.bbs.dir.Join("SF/HEYSYSOP.LOG"));
  EXPECT_TRUE(std::regex_search(alerts, std::regex("\r\n {6}" + stars + "\r\n {6}" + error +
                                                   "\r\n {6}\\(5\\) [^\r]+\r\n {6}" + stars + "\r\n$")))
      << alerts;
  EXPECT_TRUE(WholeLines(alerts, LogKind::kAlert));
  EXPECT_EQ(HostFiles(call.bbs.dir.path()), host_files);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineDropInABuild, ::testing::Values(LineKind::kPty, LineKind::kSocket),
                         [](const auto& info) { return std::string(remote_testing::KindName(info.param)); });

}  // namespace
}  // namespace faults_testing
