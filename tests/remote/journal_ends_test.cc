// A remote session's journal after each way it can end, with the real door
// and the test as the caller on a pty: Q, the carrier lost at the menu and
// during a transfer, SIGTERM (and SIGTERM once the caller has gone), SIGHUP, a run-time error (a full disk). Each end is
// told once, last, with its cause. (The time limit and the inactivity end
// are told the same way; they run on the simulated clock beside the
// journal's unit.)
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/remote/remote_fixture.h"
#include "tests/support/door_prompts.h"

namespace {

using remote_testing::CallerLine;
using remote_testing::LineKind;
using remote_testing::RemoteBbs;
using testing_support::DoorProcess;
using testing_support::ReadFile;
using namespace door_prompts;

struct Call {
  RemoteBbs bbs;
  CallerLine line{LineKind::kPty};
  std::string journal = bbs.bbs.door_dir + "/JOURNAL.LOG";
  std::string got;

  bool Reach(const char* text) { return line.ReadUntil(text, got, 20000); }
  // From the menu to DSZ sending the plain list, and the caller gone then.
  void HangUpDuringATransfer() {
    line.Press("1");
    ASSERT_TRUE(Reach(kZip)) << got;
    line.Press("n");
    ASSERT_TRUE(Reach(kProtocols)) << got;
    line.Press("z");
    ASSERT_TRUE(Reach("Begin Receiving LISTAR1.TXT\r\n\r\n")) << got;
    line.HangUpCaller();
  }
};

struct EndCase {
  const char* name;
  long file_size_limit;
  std::function<void(Call&, DoorProcess&)> at_the_menu;  // what the caller does there
  int exit_code;
  std::string end;  // the end line's text, or its start when it ends in '*'
  std::string also; // another line the journal holds, or ""
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase kEnds[] = {
    {"Q", -1,
     [](Call& c, DoorProcess&) { c.line.Press("q"); },
     0, "Q with *", ""},
    {"CarrierLostAtTheMenu", -1,
     [](Call& c, DoorProcess&) { c.line.HangUpCaller(); },
     0, "carrier lost at the prompt \"ENTER CHOICE [1 2 ? Q]?\"", ""},
    // The caller goes while DSZ sends: DSZ fails, and the door finds the
    // carrier gone as it sends the receiver the transfer abort.
    {"CarrierLostDuringATransfer", -1,
     [](Call& c, DoorProcess&) { c.HangUpDuringATransfer(); },
     0, "carrier lost while sending the control bytes ^X^X^X^X^X^X^X^X^X^X^H^H^H^H^H^H^H^H^H^H*", "/adapters/DSZ.EXE) \"port 1 est 0 19200 sz LISTAR1.TXT\": "},
    // socat ends its child half a second after the connection closed: the
    // caller hung up while DSZ was sending, and that is how it ended.
    {"SigtermAfterTheCallerHungUp", -1,
     [](Call& c, DoorProcess& door) {
       ASSERT_NO_FATAL_FAILURE(c.HangUpDuringATransfer());
       door.Signal(SIGTERM);
     },
     0, "carrier lost*", ""},
    {"Sigterm", -1,
     [](Call&, DoorProcess& door) { door.Signal(SIGTERM); },
     0, "SIGTERM at the prompt \"ENTER CHOICE [1 2 ? Q]?\"", ""},
    // A hang-up signal is the carrier lost too.
    {"Sighup", -1,
     [](Call&, DoorProcess& door) { door.Signal(SIGHUP); },
     0, "carrier lost (SIGHUP) at the prompt \"ENTER CHOICE [1 2 ? Q]?\"", ""},
    // The list does not fit on the disk: the run-time error's report, and
    // the caller's key at its "Press any key".
    {"RunTimeError", 4096,
     [](Call& c, DoorProcess&) {
       c.line.Press("1");
       ASSERT_TRUE(c.Reach("Please notify the Sysop!\r\n\r\nPress any key to continue...")) << c.got;
       c.line.Press(" ");
     },
     101, "run-time error 101 at *", ": (101) Disk Write Error: LISTAR1.TXT ("},
};

class JournalOfARemoteSession : public ::testing::TestWithParam<EndCase> {};

TEST_P(JournalOfARemoteSession, TellsItsEndOnceWithItsCause) {
  const EndCase& c = GetParam();
  Call call;
  ASSERT_TRUE(call.line.ok());
  testing_support::DoorOptions options = call.bbs.Door(call.line);
  options.env.push_back("LISTARA_JOURNAL=" + call.journal);
  options.env.push_back("PATH=" LISTARA_BIN_DIR "/adapters:/usr/bin:/bin");
  options.file_size_limit = c.file_size_limit;
  DoorProcess door(options);
  ASSERT_TRUE(call.Reach(kAnyKey)) << call.got;
  call.line.Press(" ");
  ASSERT_TRUE(call.Reach(kMenu)) << call.got;
  c.at_the_menu(call, door);
  EXPECT_EQ(door.Finish(15000), c.exit_code) << door.Output();

  std::string journal = ReadFile(call.journal);
  ASSERT_TRUE(journal.ends_with("\n")) << journal;
  std::size_t last = journal.rfind('\n', journal.size() - 2);
  std::string end_line = journal.substr(last == std::string::npos ? 0 : last + 1);
  end_line.pop_back();
  std::size_t at = end_line.find(" node 1 end: ");
  ASSERT_NE(at, std::string::npos) << journal;
  std::string end = end_line.substr(at + 13);
  std::string status = "; exit status " + std::to_string(c.exit_code);
  if (c.end.ends_with("*")) {
    EXPECT_TRUE(end.starts_with(c.end.substr(0, c.end.size() - 1)) && end.ends_with(status)) << end;
  } else {
    EXPECT_EQ(end, c.end + status);
  }
  EXPECT_EQ(journal.find(" end: "), journal.rfind(" end: ")) << "one end only:\n" << journal;
  if (!c.also.empty()) {
    EXPECT_NE(journal.find(c.also), std::string::npos) << journal;
  }
  EXPECT_NE(journal.find(" node 1 start: caller \"Demo Caller\" (level 50), COM1 (LISTARA_COM1=" + call.line.spec() +
                         ") at 19200 baud, "),
            std::string::npos)
      << journal;
}

INSTANTIATE_TEST_SUITE_P(Ends, JournalOfARemoteSession, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
