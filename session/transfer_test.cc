#include "session/transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "environment/logs.h"
#include "environment/switches.h"
#include "runtime/crt.h"
#include "session/session_state.h"
#include "tests/console/console_fixture.h"

namespace session {
namespace {

using testing_support::TempDir;

// The door's directory and a BIN directory on the PATH with stand-ins for
// PKZIP and DSZ that record what they were given.
struct TransferPlace {
  TempDir dir;
  TransferPlace() {
    dir.Write("DOOR/LISTAR1.TXT", "the list\r\n");
    dir.Write("BIN/.keep", "");
  }
  platform::SimOptions Options(bool with_path = true) const {
    std::vector<std::string> env = {"LISTARA_DRIVE_C=" + dir.path()};
    if (with_path) env.push_back("PATH=C:\\BIN");
    return platform::SimOptions{.environment = env, .host_cwd = dir.Join("DOOR")};
  }
  // With makes: the program first writes those bytes to the file its
  // first word names, as PKZIP makes its archive.
  void Program(const std::string& name, int code, const std::string& makes = "") const {
    std::string make = makes.empty() ? "" : "printf '" + makes + "' > \"$1\"\n";
    dir.Write("BIN/" + name, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > ../" + name + ".args\n" +
                                 make + "exit " + std::to_string(code) + "\n");
    ::chmod(dir.Join("BIN/" + name).c_str(), 0755);
  }
  std::string Args(const std::string& name) const { return dir.Read(name + ".args"); }
};

// The place comes first, so that the machine can be made on it.
struct WithPlace {
  TransferPlace place_;
};

class TransferTest : public WithPlace, public console_testing::RemoteConsoleFixture {
 protected:
  TransferTest() : RemoteConsoleFixture(place_.Options()) {
    environment::SetCmdLine(" /LOG=C:\\CALLERS.LOG");
    environment::Door().UserName = "Test Caller";  // no copy of a screen capture on the line
  }
  int Send(bool remote = true) {
    auto body = [] {
      environment::LogSetup();
      SessionState& s = Session();
      s.ListFileName = "LISTAR1.TXT";
      s.ZipFileName = "LISTAR1.ZIP";
      SendList();
    };
    if (remote) return RunRemote(body);
    environment::Door().PortNumber = 0;
    return Run(body);
  }
  std::string Log() { return place_.dir.Read("CALLERS.LOG"); }
};

TEST_F(TransferTest, ZmodemAfterPkzipWithTheDesignedTailsAndLines) {
  place_.Program("PKZIP.EXE", 0, "zipped");
  place_.Program("DSZ.EXE", 0);
  line().DeliverAt(machine().Ticks() + 10, "\rz");  // Enter means yes; a small z is Zmodem
  EXPECT_EQ(Send(), 0);
  EXPECT_EQ(place_.Args("PKZIP.EXE"), "[LISTAR1.ZIP][LISTAR1.TXT][-m]");
  EXPECT_EQ(place_.Args("DSZ.EXE"), "[port][1][est][0][19200][sz][LISTAR1.ZIP]");
  std::string sent = line().Sent();
  EXPECT_NE(sent.find("Should I PKZIP the file? [Y/n] Y\r\n\r\n"
                      "PKZIP LISTAR1.ZIP LISTAR1.TXT  -m   [Please Wait...]"
                      "\r\nPKZIP ended with completion code of 0\r\n\r\n\r\n\r\n"
                      "Ready to transfer LISTAR1.ZIP ( 6 bytes );\r\n\r\n"
                      "Please select a transfer protocol: \r\n\r\n"
                      "   <X>  Xmodem\r\n   <Y>  Ymodem       (1K-Xmodem)\r\n"
                      "   <B>  Ymodem Batch (true Ymodem)\r\n   <Z>  Zmodem\r\n\r\n"
                      "   <Q>  Quit and return to menu\r\n\r\n"
                      "ENTER CHOICE  [X Y B Z Q] Z\r\n\r\nBegin Receiving LISTAR1.ZIP\r\n\r\n"
                      "\r\n\r\nDSZ ended with completion code of 0\r\n\r\n"),
            std::string::npos)
      << sent;
  EXPECT_EQ(Log(), "        .   PKZIP returned code of 0\r\n        .   DSZ returned code of 0\r\n");
  EXPECT_EQ(Session().SendFileName, "LISTAR1.ZIP");
}

TEST_F(TransferTest, EachProtocolKeyGivesItsCommand) {
  struct Case {
    const char* key;
    const char* words;
  } cases[] = {{"x", "[sx]"}, {"Y", "[sx][-k]"}, {"b", "[sb][-k]"}, {"Z", "[sz]"}};
  for (const Case& c : cases) {
    place_.Program("DSZ.EXE", 0);
    line().DeliverAt(machine().Ticks() + 10, std::string("n") + c.key);
    Send();
    EXPECT_EQ(place_.Args("DSZ.EXE"), std::string("[port][1][est][0][19200]") + c.words + "[LISTAR1.TXT]") << c.key;
  }
}

TEST_F(TransferTest, QuitAtTheProtocolMenuRunsNothingAndLogsNothing) {
  place_.Program("DSZ.EXE", 0);
  line().DeliverAt(machine().Ticks() + 10, "NQ");
  Send();
  EXPECT_TRUE(place_.Args("DSZ.EXE").empty());
  EXPECT_EQ(Log(), "");
  EXPECT_NE(line().Sent().find("ENTER CHOICE  [X Y B Z Q] Q\r\n\r\n"), std::string::npos);
}

TEST_F(TransferTest, FailedProgramsAreReportedToTheSysop) {
  place_.Program("PKZIP.EXE", 4);
  place_.Program("DSZ.EXE", 3);
  line().DeliverAt(machine().Ticks() + 10, "YZ");
  Send();
  EXPECT_NE(line().Sent().find("PKZIP ended with completion code of 4\r\n\r\nPKZIP Failed  -  Sysop has been notified!"
                               "\r\n\r\n\r\nReady to transfer LISTAR1.TXT ("),
            std::string::npos);
  EXPECT_NE(line().Sent().find("DSZ ended with completion code of 3\r\n\r\nDSZ Failed  -  Sysop has been notified!\r\n"),
            std::string::npos);
  EXPECT_EQ(place_.Args("DSZ.EXE"), "[port][1][est][0][19200][sz][LISTAR1.TXT]");
  std::string log = Log();
  EXPECT_NE(log.find(".   PKZIP returned code of 4\r\n"), std::string::npos);
  EXPECT_NE(log.find("SCREEN CAPTURE INVOKED"), std::string::npos);
  EXPECT_NE(log.find(".   DSZ returned code of 3\r\n"), std::string::npos);
  std::string alerts = place_.dir.Read("DOOR/ALERT.LOG");  // no host settings here: the fallback
  EXPECT_NE(alerts.find("  .   PKZIP returned code of 4\r\n"), std::string::npos);
  EXPECT_NE(alerts.find("  .   DSZ returned code of 3\r\n"), std::string::npos);
}

TEST_F(TransferTest, AMissingPkzipGives255AndOffersTheList) {
  place_.Program("DSZ.EXE", 0);
  line().DeliverAt(machine().Ticks() + 10, "YQ");
  Send();
  EXPECT_NE(line().Sent().find("PKZIP ended with completion code of 255\r\n\r\nPKZIP Failed  -  Sysop has been notified!"),
            std::string::npos);
  EXPECT_NE(line().Sent().find("Ready to transfer LISTAR1.TXT ( 10 bytes );"), std::string::npos);
  EXPECT_NE(Console().find(" Unable to find PKZIP in your PATH!"), std::string::npos);
}

TEST_F(TransferTest, WhatTheReceiverSendsAfterTheTransferIsNotAKey) {
  place_.Program("DSZ.EXE", 0);
  line().DeliverAt(machine().Ticks() + 10, "NZ");
  // Zmodem's closing frames arrive while the door pauses after DSZ.
  std::uint64_t after_program = machine().Ticks() + 400;
  line().DeliverAt(after_program, "2OO");
  int code = RunRemote([] {
    environment::LogSetup();
    Session().ListFileName = "LISTAR1.TXT";
    Session().ZipFileName = "LISTAR1.ZIP";
    SendList();
    std::uint8_t c;
    if (console::ComReadChar(1, c)) runtime::Halt(99);  // left over: it would be taken as a menu key
  });
  EXPECT_EQ(code, 0);
}

// The abort a caller's X/Y/Zmodem receiver understands.
const std::string kCancel = std::string(10, '\x18') + std::string(10, '\b');

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The caller's rz, started for a transfer that never began: its opening
// header every ten seconds, until five CAN bytes in a row reach it.
class WaitingReceiver {
 public:
  static constexpr std::string_view kHeader = "**\x18" "B0100000023be50\r\x8a\x11";
  WaitingReceiver(platform::MemoryLine& line, std::uint64_t from_ms) : line_(line) {
    for (int i = 0; i < 30; ++i) line.DeliverAt(from_ms + static_cast<std::uint64_t>(i) * 10'000, kHeader);
    line.OnSent([this](std::uint8_t byte) {
      cans_ = byte == 0x18 ? cans_ + 1 : 0;
      if (cans_ == 5 && !stopped_) {
        stopped_ = true;
        line_.DropScheduled();
      }
    });
  }
  ~WaitingReceiver() { line_.OnSent(nullptr); }
  bool stopped() const { return stopped_; }

 private:
  platform::MemoryLine& line_;
  int cans_ = 0;
  bool stopped_ = false;
};

// DSZ is not on the PATH, and the caller's receiver goes on waiting: it is
// aborted, and in the minute after the menu comes back not one byte of it
// is there to be taken for a key.
TEST_F(TransferTest, AReceiverLeftRunningByAFailedDszIsAbortedAndChoosesNothing) {
  line().DeliverAt(machine().Ticks() + 10, "NZ");
  WaitingReceiver rz(line(), machine().Ticks() + 20);
  int code = RunRemote([] {
    environment::LogSetup();
    Session().ListFileName = "LISTAR1.TXT";
    Session().ZipFileName = "LISTAR1.ZIP";
    SendList();
    runtime::Delay(60'000);
    std::uint8_t c;
    if (console::ComReadChar(1, c)) runtime::Halt(99);  // it would be taken as a menu key
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(rz.stopped());
  const std::string& sent = line().Sent();
  EXPECT_NE(sent.find("Begin Receiving LISTAR1.TXT\r\n\r\n" + kCancel +
                      "\r\n\r\nDSZ ended with completion code of 255\r\n\r\n"
                      "DSZ Failed  -  Sysop has been notified!\r\n"),
            std::string::npos)
      << sent;
  EXPECT_EQ(Count(sent, kCancel), 1u);
  EXPECT_EQ(Console().find('\x18'), std::string::npos) << "the abort is the caller's only";
  EXPECT_EQ(Count(Log(), "returned code of"), 1u) << Log();
  EXPECT_NE(Log().find("        .   DSZ returned code of 255\r\n"), std::string::npos) << Log();
}

// After DSZ: a transfer that worked keeps the one-second pause alone; after
// a failure the receiver is aborted (again, if it is still heard a second
// later) and the menu waits for three quiet seconds, twenty at the most.
TEST_F(TransferTest, AfterAFailedTransferTheLineSettlesBeforeTheMenu) {
  struct Case {
    const char* what;
    int dsz_code;
    std::uint64_t talk_ms;    // the caller's side sends a byte every 500 ms for this long
    bool after_talk;          // the wait counts from the last byte, not from "Begin Receiving"
    std::uint64_t settle_ms;  // until the completion code goes out
    std::size_t aborts;
  } cases[] = {
      {"a transfer that worked", 0, 0, false, 1000, 0},
      {"a failure on a quiet line", 3, 0, false, 1000 + 3000, 1},
      {"a receiver that stops five seconds after the abort", 3, 6000, true, 3000, 2},
      {"a line that never goes quiet", 3, 120'000, false, 1000 + 20'000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    line().TakeSent();
    place_.Program("DSZ.EXE", c.dsz_code);
    std::uint64_t start = machine().Ticks();
    line().DeliverAt(start + 10, "NZ");
    for (std::uint64_t t = 500; t <= c.talk_ms; t += 500) line().DeliverAt(start + t, "C");
    Send();
    line().DropScheduled();
    const std::string sent = line().Sent();
    const std::string begin = "Begin Receiving LISTAR1.TXT\r\n\r\n";
    std::size_t begun = sent.find(begin), ended = sent.find("\r\n\r\nDSZ ended with completion code of ");
    ASSERT_NE(begun, std::string::npos) << sent;
    ASSERT_NE(ended, std::string::npos) << sent;
    std::uint64_t from = c.after_talk ? start + c.talk_ms : line().SentLog()[begun + begin.size() - 1].at_ms;
    std::uint64_t to = line().SentLog()[ended].at_ms;
    EXPECT_NEAR(static_cast<double>(to - from), static_cast<double>(c.settle_ms), 100);
    EXPECT_EQ(Count(sent, kCancel), c.aborts) << sent;
  }
}

TEST_F(TransferTest, ALocalSessionZipsWithoutAnnouncementOrProtocolMenu) {
  place_.Program("PKZIP.EXE", 0);
  Type({'y'});
  EXPECT_EQ(Send(/*remote=*/false), 0);
  EXPECT_EQ(place_.Args("PKZIP.EXE"), "[LISTAR1.ZIP][LISTAR1.TXT][-m]");
  EXPECT_EQ(Console().find("Please select a transfer protocol"), std::string::npos);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r).find("Listara v3.2 from Ned Varrick"), std::string::npos) << r;
}

// An archive left in the directory by an earlier session (a local session
// keeps its list files) would be added to, and its files sent with the
// list: it goes before PKZIP runs, in a local session as in a remote one.
// One that cannot go is PKZIP's failure, with the DOS code, and the list
// is offered as it is.
TEST_F(TransferTest, AnArchiveLeftBehindGoesBeforePkzipRuns) {
  for (bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    place_.dir.Write("DOOR/LISTAR1.ZIP", "an earlier session's archive");
    place_.dir.Write("BIN/PKZIP.EXE", "#!/bin/sh\n[ -e \"$1\" ] && echo there > ../PKZIP.saw\nprintf zipped > \"$1\"\n");
    ::chmod(place_.dir.Join("BIN/PKZIP.EXE").c_str(), 0755);
    if (remote) {
      place_.Program("DSZ.EXE", 0);
      line().DeliverAt(machine().Ticks() + 10, "yq");
    } else {
      Type({'y'});
    }
    EXPECT_EQ(Send(remote), 0);
    EXPECT_FALSE(place_.dir.Exists("PKZIP.saw"));
    EXPECT_EQ(place_.dir.Read("DOOR/LISTAR1.ZIP"), "zipped");
    EXPECT_NE(Log().find("        .   PKZIP returned code of 0\r\n"), std::string::npos) << Log();
  }
}

TEST_F(TransferTest, AnArchiveThatCannotGoMeansNoPkzipRun) {
  place_.Program("PKZIP.EXE", 0, "zipped");
  place_.Program("DSZ.EXE", 0);
  std::filesystem::create_directory(place_.dir.Join("DOOR/LISTAR1.ZIP"));
  line().DeliverAt(machine().Ticks() + 10, "yq");
  EXPECT_EQ(Send(), 0);
  EXPECT_FALSE(place_.dir.Exists("PKZIP.EXE.args"));
  std::string sent = line().Sent();
  EXPECT_NE(sent.find("\r\nPKZIP ended with completion code of 5\r\n\r\nPKZIP Failed  -  Sysop has been notified!\r\n"
                      "\r\n\r\nReady to transfer LISTAR1.TXT ( 10 bytes );"),
            std::string::npos)
      << sent;
}

// With the real PKZIP: the caller's archive holds the list and nothing else.
TEST_F(TransferTest, TheArchiveHoldsOnlyTheList) {
  if (!std::filesystem::exists("/usr/bin/zip") || !std::filesystem::exists("/usr/bin/unzip"))
    GTEST_SKIP() << "Info-ZIP zip and unzip are not installed";
  std::filesystem::create_symlink(LISTARA_BIN_DIR "/adapters/PKZIP.EXE", place_.dir.Join("BIN/PKZIP.EXE"));
  place_.dir.Write("SECRET.TXT", "another session's file");
  testing_support::TempDir scratch;
  std::string zipped = "cd " + place_.dir.path() + " && zip -q DOOR/LISTAR1.ZIP SECRET.TXT";
  ASSERT_EQ(std::system(zipped.c_str()), 0);
  Type({'y'});
  EXPECT_EQ(Send(/*remote=*/false), 0);
  std::string members = scratch.Join("members");
  ASSERT_EQ(std::system(("unzip -Z1 " + place_.dir.Join("DOOR/LISTAR1.ZIP") + " > " + members).c_str()), 0);
  EXPECT_EQ(testing_support::ReadFile(members), "LISTAR1.TXT\n");
}

}  // namespace
}  // namespace session
