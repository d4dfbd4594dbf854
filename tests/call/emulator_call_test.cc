// listara-call in front of a BBS in a DOS emulator (MODE=emulator), with
// the scripted stand-in of the emulator's port and the real door: the
// caller relayed to the BBS, the door run when the BBS asks for it and the
// caller given back, and the odd moments of a hand-over. The same calls on
// Debian's DOSBox are in tests/install/dosbox_call_test.cc.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "call/answer.h"
#include "call/handover.h"
#include "tests/call/call_fixture.h"
#include "tests/support/door_prompts.h"
#include "tests/support/emulated_bbs.h"
#include "tests/support/emulator_stand_in.h"

namespace call_testing {
namespace {

using namespace door_prompts;
using call::EmulatorPort;
using testing_support::BbsBackText;
using testing_support::BbsGreeting;
using testing_support::EmulatorStandIn;
using testing_support::StandInScript;

using Record = std::vector<std::string>;

// The drop file the BBS writes for its caller on node 1 before it asks for the door.
std::string BbsDropFile() {
  // The name, port and baud rate come back in the journal of the test below: its start line must
  // read caller "Relayed Caller" and COM1 at 19200 baud, which shows that the door read this file
  // and no other.
  bbsfiles::DropSpec drop;
  drop.user_name = "Relayed Caller";
  drop.system_path = "C:\\SF\\";
  drop.port = 1;
  drop.baud_rate = 19200;
  // Set to the present second of the day, so the text differs from one call of this function to
  // the next. Whoever needs it for a comparison has to keep the string, as EmulatorPool does in
  // drop_file.
  drop.time_on = remote_testing::SecondsOfDayNow();
  return bbsfiles::DropFile(drop);
}

// A pool of one node whose BBS is the stand-in behind its emulator port.
struct EmulatorPool {
  explicit EmulatorPool(StandInScript script, const std::string& more = "", bool listening = true) {
    script.drop_file = drop_file;
    if (listening) {
      bbs = std::make_unique<EmulatorStandIn>(pool.NodeDir(1), script);
      port = bbs->port();
    } else {
      // A port nothing listens on: one the system gave and took back.
      remote_testing::Listener gone;
      // Read while the listener is still open. It goes out of scope at the end of this branch, and
      // with it the port, so a connection made later is refused.
      port = gone.port();
    }
    pool.Settings("MODE=emulator\nEMULATOR=127.0.0.1:" + std::to_string(port) + "\n" + more);
  }
  Pool pool{1};
  std::string drop_file = BbsDropFile();
  // Null when the pool was made with listening false. A test that can get such a pool has to look
  // before it uses the pointer.
  std::unique_ptr<EmulatorStandIn> bbs;
  int port = 0;
};

// From the banner to Q at the menu.
void ThroughTheDoor(Caller& caller) {
  // A failed ASSERT returns from this function only, not from the test that called it. Callers
  // that must not go on after a failure wrap the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(caller.ReadUntil(kAnyKey)) << caller.seen();
  caller.Press(" ");
  ASSERT_TRUE(caller.ReadUntil(kMenu)) << caller.seen();
  caller.Press("q");
}

// The whole path of a call that goes well: greeting, door, back at the BBS, hang-up. What the
// caller read is checked first, then what the BBS met, then the files and the lock on the node,
// and last the journal.
TEST(EmulatorCall, RelaysTheCallerToTheBbsRunsTheDoorAndGivesTheCallerBack) {
  EmulatorPool e(StandInScript{});
  remote_testing::Listener listener;
  // The caller connects before the listener accepts, and one thread is enough for both: the system
  // completes the connection in the listener's queue, where Accept then finds it.
  Call call(listener);
  // Answer closes the test's copy of the accepted end. With that copy still open, the caller would
  // not see the connection end when listara-call goes.
  std::unique_ptr<Process> answer = e.pool.Answer(call.answered);
  ASSERT_TRUE(call.caller.ReadUntil(BbsGreeting(1))) << call.caller.seen() << e.pool.Journal();
  ASSERT_NO_FATAL_FAILURE(ThroughTheDoor(call.caller));
  ASSERT_TRUE(call.caller.ReadUntil(BbsBackText(1))) << call.caller.seen() << e.pool.Journal();
  // The door's text came between the BBS's two.
  std::string seen = call.caller.seen();
  EXPECT_LT(seen.find(BbsGreeting(1)), seen.find("Listara - Download List of Available Files"));
  EXPECT_LT(seen.find(kMenu), seen.find(BbsBackText(1)));
  call.caller.Type("at the BBS again\r");
  // Received() has one text per call, empty until the caller's first bytes arrive, so back() is
  // this call's. Hanging up before the relay has passed the line on would make the check of
  // Received() below a matter of timing. The loop gives up after 2 s and leaves the failure to
  // that check.
  for (long long end = NowMs() + 2000; e.bbs->Received().back().empty() && NowMs() < end;) ::usleep(5'000);
  call.caller.HangUp();
  // Finish comes before the journal is read, since the line that says node 1 is free is written at
  // the very end of the call. The BBS notes the lost carrier in its own time, so its fourth record
  // is waited for separately.
  EXPECT_EQ(answer->Finish(), 0) << answer->Output();
  ASSERT_TRUE(e.bbs->WaitForRecord(4, 2000));
  EXPECT_EQ(e.bbs->Record(), (Record{"ready", "call", "back with carrier", "carrier gone"}));
  EXPECT_EQ(e.bbs->Replies(), std::vector<std::string>{"OK"});
  EXPECT_EQ(e.bbs->Received(), std::vector<std::string>{"at the BBS again\r"});
  // The BBS's own drop file, left as the BBS wrote it.
  EXPECT_EQ(ReadWhole(e.pool.NodeDir(1) + "/SFDOORS.DAT"), e.drop_file);
  EXPECT_EQ(platform::LookAtNodeLock(e.pool.NodeDir(1)).state, platform::NodeLockState::kFree);
  std::string journal = e.pool.Journal();
  // The lines are given in pieces because the caller's port, the process numbers and the times
  // differ from run to run. Each piece is searched for by itself, so neither their order nor their
  // being on one line is checked. A leading "] " stands where the bracket around the process
  // number closes.
  for (const std::string& line : std::vector<std::string>{
           "] node 1 call: 127.0.0.1:", " relayed to the BBS's emulator at 127.0.0.1:" + std::to_string(e.port) + " (modem)\n",
        "] node 1 door: the BBS asked for the door (" + e.pool.NodeDir(1) + "/LISTARA.REQ)\n",
        "] node 1 door: the door is process ", ", on the drop file the BBS wrote in " + e.pool.NodeDir(1) + "\n",
        std::string("] node 1 start: caller \"Relayed Caller\" (level 50), COM1 (LISTARA_COM1=fd:3) at 19200 baud"),
        std::string("] node 1 door: the door ended with exit status 0 after 0:0"),
        std::string("; the caller is back at the BBS\n"),
        std::string("] node 1 end: the caller hung up at the BBS; the link to the BBS was drained and closed, after "),
        std::string("; node 1 is free\n")}) {
    EXPECT_NE(journal.find(line), std::string::npos) << line << "\n" << journal;
  }
}

// The odd moments of a call at a BBS in an emulator, one row each: what
// the BBS does, what the caller does and reads, what the BBS met.
TEST(EmulatorCall, OddMomentsOfTheHandOver) {
  // The rows below fill this by position, with the defaults at the end left out where they fit. A
  // new field therefore belongs at the end: in the middle it would shift the values of the rows
  // after it.
  struct Case {
    const char* name;
    StandInScript script;
    std::string settings;  // more lines for the pool's settings
    // What the caller does and reads, at the node's directory and BBS.
    std::function<void(Caller&, const std::string& node_dir, EmulatorStandIn* bbs)> caller;
    // Compared in full, not searched for: an entry too many fails the row as much as one missing.
    // The same holds for replies and received, while journal is a list of pieces that must each
    // occur.
    Record record;                     // the BBS's record once the call is over
    std::vector<std::string> replies;  // the replies it met
    std::vector<std::string> journal;  // in the journal
    // The default is one call from which the BBS read nothing. A row whose BBS is never called
    // needs an empty list instead, and a row that only wants another status still has to write
    // this field out to get to it.
    std::vector<std::string> received = {""};  // what the BBS read from the caller, per call
    int status = 0;
    bool listening = true;
  };
  // The ASSERT in here leaves only this lambda. A row that calls it goes on to its next step after
  // a failure, and the failure is still counted against the test.
  auto greeted = [](Caller& c) { ASSERT_TRUE(c.ReadUntil(BbsGreeting(1))) << c.seen(); };
  auto back_then_hang_up = [](Caller& c) {
    ASSERT_TRUE(c.ReadUntil(BbsBackText(1))) << c.seen();
    c.HangUp();
  };
  // The two ways a request for the door can end, as the BBS records them. With the reply OK it
  // finds its caller still there, and "carrier gone" comes with the later hang-up; with HUP it
  // finds no carrier when its batch file goes on.
  const Record kBack = {"ready", "call", "back with carrier", "carrier gone"};
  const Record kGone = {"ready", "call", "back without carrier", "carrier gone"};
  // Has to outlive the loop at the end of the test, because the row TheDoorCannotStart puts a path
  // in this directory into its settings.
  install_testing::TempDir scratch;
  // A door that is there and may be run, and that exec cannot start.
  scratch.Write("broken-door", "#!/nonexistent/interpreter\n");
  ::chmod(scratch.Join("broken-door").c_str(), 0755);

  std::vector<Case> cases;
  // A request that cannot be read must still be answered, or the BBS's batch file would go on
  // waiting. The caller is on the line, so the reply is OK and the BBS takes the caller back
  // without a door in between.
  cases.push_back({"NotARequest", StandInScript{}.Request("LISTARA DOOR\r\n"), "",
                   [=](Caller& c, const std::string&, EmulatorStandIn*) {
                     greeted(c);
                     back_then_hang_up(c);
                   },
                   kBack, {"OK"},
                   {"/LISTARA.REQ is not a request; it must be the line \"LISTARA NODE 1\" (it held \"LISTARA DOOR\"): "
                    "answered back, without the door\n"}});
  // Well formed, but for node 2 while it lies in node 1's directory, so it is told apart from a
  // malformed one in the journal. BBS and caller are treated the same as in the row above.
  cases.push_back({"ARequestForAnotherNode", StandInScript{}.Request(call::RequestText(2)), "",
                   [=](Caller& c, const std::string&, EmulatorStandIn*) {
                     greeted(c);
                     back_then_hang_up(c);
                   },
                   kBack, {"OK"},
                   {"/LISTARA.REQ is for node 2, in the directory of node 1 (it held \"LISTARA NODE 2\"): answered "
                    "back, without the door\n"}});
  // The comparison of seen() is for the whole text, after the hang-up, so the caller got that one
  // line and nothing else. The second journal line has "node -" because no node took the call.
  // Exit status 1 marks a call that could not be served.
  cases.push_back({"TheEmulatorIsNotListening", {}, "",
                   [](Caller& c, const std::string&, EmulatorStandIn*) {
                     EXPECT_TRUE(c.SeesHangUp(3000));
                     EXPECT_EQ(c.seen(), call::kBbsNotAvailableLine);
                   },
                   {}, {},
                   {"] node 1 failure: the BBS's emulator at 127.0.0.1:", ": Connection refused (is it running?)\n",
                    "] node - failure: no free node's BBS answered; 127.0.0.1:",
                    " was told the BBS is not available\n"},
                   {}, 1, false});
  cases.push_back({"TheEmulatorEndsTheCall", [] {
                     StandInScript s;
                     s.hang_up_after_greeting = true;
                     return s;
                   }(),
                   "",
                   [=](Caller& c, const std::string&, EmulatorStandIn*) {
                     greeted(c);
                     EXPECT_TRUE(c.ReadUntil(call::kBbsEndedLine, 3000)) << c.seen();
                     EXPECT_TRUE(c.SeesHangUp(3000));
                   },
                   {"ready", "call", "carrier gone"}, {},
                   {"] node 1 end: the BBS ended the call at the BBS (the emulator closed the link), after "}});
  // This DOOR= line follows the pool's own and replaces it. The file named does exist; "No such
  // file or directory" in the journal is what exec reports when the interpreter on a script's
  // first line is missing. The caller is told, and goes back to the BBS rather than being cut off.
  cases.push_back({"TheDoorCannotStart", {}, "DOOR=" + scratch.Join("broken-door") + "\n",
                   [=](Caller& c, const std::string&, EmulatorStandIn*) {
                     greeted(c);
                     EXPECT_TRUE(c.ReadUntil(call::kDoorNotAvailableLine, 3000)) << c.seen();
                     back_then_hang_up(c);
                   },
                   kBack, {"OK"},
                   {"] node 1 failure: the door " + scratch.Join("broken-door") +
                    " could not be run: No such file or directory; the BBS is answered back, and the caller is at the "
                    "BBS again\n"}});
  cases.push_back({"TheCallerHangsUpDuringTheHandOver", [] {
                     // The BBS's last text before the door comes slowly.
                     StandInScript s;
                     s.after_request = std::string(100, '.');
                     // 100 dots at 1000 bytes a second take about 100 ms. The caller leaves after
                     // the first ten, some 10 ms in, which leaves about 90 ms in which the hang-up
                     // falls within the hand-over and not in the door.
                     s.bytes_per_second = 1000;
                     return s;
                   }(),
                   "",
                   [=](Caller& c, const std::string&, EmulatorStandIn*) {
                     greeted(c);
                     ASSERT_TRUE(c.ReadUntil("..........", 3000)) << c.seen();
                     c.HangUp();
                   },
                   kGone, {"HUP"},
                   {"] node 1 end: the caller hung up during the hand-over to the door; the link to the BBS was drained "
                    "and closed, and its request answered hung up, after "}});
  // Two end lines are expected because two programs write them: the door reports the prompt at
  // which it lost its carrier, and listara-call what became of the link and the request.
  cases.push_back({"TheCallerHangsUpInTheDoor", {}, "",
                   [=](Caller& c, const std::string&, EmulatorStandIn*) {
                     ASSERT_TRUE(c.ReadUntil(kAnyKey)) << c.seen();
                     c.HangUp();
                   },
                   kGone, {"HUP"},
                   {"] node 1 end: carrier lost at the prompt \"Press any key to continue...\"",
                    "] node 1 end: the caller hung up in the door; the link to the BBS was drained and closed, and its "
                    "request answered hung up, after "}});
  // The link goes 300 ms after the request, yet the caller can still use the door as far as the
  // menu and Q, and only then reads that the BBS ended the call. The reply is HUP although the
  // caller is still connected, since the BBS no longer has a carrier to come back to.
  cases.push_back({"TheEmulatorGoesWhileTheDoorRuns", [] {
                     StandInScript s;
                     s.hang_up_after_request_ms = 300;
                     return s;
                   }(),
                   "",
                   [=](Caller& c, const std::string&, EmulatorStandIn*) {
                     ASSERT_NO_FATAL_FAILURE(ThroughTheDoor(c));
                     EXPECT_TRUE(c.ReadUntil(call::kBbsEndedLine, 3000)) << c.seen();
                     EXPECT_TRUE(c.SeesHangUp(3000));
                   },
                   kGone, {"HUP"},
                   {"] node 1 end: the BBS ended the call in the door (the emulator closed the link); its request was "
                    "answered hung up, after "}});
  cases.push_back({"TheBbsTalksWhileTheDoorRuns", [] {
                     StandInScript s;
                     s.during_door = "News while you were in the door.\r\n";
                     s.during_door_ms = 250;
                     return s;
                   }(),
                   "",
                   [=](Caller& c, const std::string&, EmulatorStandIn*) {
                     ASSERT_TRUE(c.ReadUntil(kAnyKey)) << c.seen();
                     ::usleep(200'000);
                     // The key comes only after the pause, which keeps the caller in the door for
                     // longer while the BBS's text, due at 250 ms, arrives on the link.
                     c.Press(" ");
                     ASSERT_TRUE(c.ReadUntil(kMenu)) << c.seen();
                     c.Press("q");
                     ASSERT_TRUE(c.ReadUntil(BbsBackText(1))) << c.seen();
                     // Held while the door ran, and given to the caller after it.
                     std::size_t news = c.seen().find("News while you were in the door.\r\n");
                     EXPECT_GT(news, c.seen().find(kMenu)) << c.seen();
                     // The two comparisons need each other. If the news were missing, find would
                     // give npos, the largest value there is: greater than the menu's place, so
                     // the first would pass, but not less than the place of the BBS's text, so
                     // this one fails.
                     EXPECT_LT(news, c.seen().find(BbsBackText(1))) << c.seen();
                     c.HangUp();
                   },
                   kBack, {"OK"}, {}});
  // The caller types after reading the text that follows the request, so the keys fall between the
  // request and the door. The default for received says the rest: the BBS must not have read any
  // of "xyz".
  cases.push_back({"KeysTypedAsTheDoorIsAskedFor", [] {
                     StandInScript s;
                     s.after_request = "One moment...\r\n";
                     return s;
                   }(),
                   "",
                   [=](Caller& c, const std::string&, EmulatorStandIn*) {
                     ASSERT_TRUE(c.ReadUntil("One moment...\r\n")) << c.seen();
                     c.Type("xyz");
                     ASSERT_NO_FATAL_FAILURE(ThroughTheDoor(c));
                     back_then_hang_up(c);
                   },
                   kBack, {"OK"}, {}});
  // The loop below puts a directory that is not empty where the request file would be. Unlike
  // missing permissions, that stops a removal even for root. The record stays at "ready" and
  // received is empty, as the BBS must not be called while an old request could be taken for a new
  // one.
  cases.push_back({"LeftoversThatCannotBeCleared", {}, "",
                   [](Caller& c, const std::string&, EmulatorStandIn*) {
                     EXPECT_TRUE(c.SeesHangUp(3000));
                     EXPECT_EQ(c.seen(), call::kNotAvailableLine);
                   },
                   {"ready"}, {},
                   {"] node 1 failure: what an earlier call left in ", "/LISTARA.REQ: Directory not empty; 127.0.0.1:"},
                   {}, 1});
  cases.push_back({"ARequestThatCannotBeRemoved", [] {
                     // The request that listara-call meets is the test's, a directory.
                     StandInScript s;
                     s.request_after_ms = 5000;
                     return s;
                   }(),
                   "",
                   [=](Caller& c, const std::string& node_dir, EmulatorStandIn*) {
                     greeted(c);
                     std::filesystem::create_directories(node_dir + "/LISTARA.REQ/stuck");
                     EXPECT_TRUE(c.ReadUntil(call::kNotAvailableLine, 3000)) << c.seen();
                     EXPECT_TRUE(c.SeesHangUp(3000));
                   },
                   {"ready", "call", "carrier gone"}, {},
                   {"] node 1 failure: ", "/LISTARA.REQ cannot be removed (cannot remove ",
                    "): the BBS's batch file would meet it again, so the call is ended\n"},
                   {""}, 1});

  cases.push_back({"TheCallerSpeaksTelnet", [] {
                     // The request is no request: the caller stays at the BBS.
                     StandInScript s;
                     // The literal is in two parts because a hex escape takes in all the hex
                     // digits that follow: written in one, the B would become part of the escape.
                     s.bulletin = "A\xff" "B\r\n";
                     return s.Request("not yet\r\n");
                   }(),
                   "LINE=telnet\n",
                   [=](Caller& c, const std::string&, EmulatorStandIn* bbs) {
                     // listara-call's offers (IAC WILL ECHO first), then the BBS's 0xFF escaped.
                     ASSERT_TRUE(c.ReadUntil("\xff\xfb\x01")) << c.seen();
                     greeted(c);
                     // On the caller's side a data byte 0xFF has to be sent twice, as a single one
                     // starts a telnet command. The BBS's four bytes after the A, 0xFF B CR LF,
                     // thus arrive as five.
                     ASSERT_TRUE(c.ReadUntil("A\xff\xff" "B\r\n")) << c.seen();
                     ASSERT_TRUE(c.ReadUntil(BbsBackText(1))) << c.seen();
                     // IAC IAC is a data byte 0xFF; CR LF from a caller not in binary is a CR.
                     c.Type("\xff\xff" "k\r\n");
                     // Waits for the exact text, not just for any: the five bytes typed, 0xFF 0xFF
                     // k CR LF, must reach the BBS as three, 0xFF k CR. Hanging up earlier could
                     // cut them off.
                     for (long long end = NowMs() + 2000; bbs->Received().back() != "\xffk\r" && NowMs() < end;)
                       ::usleep(5'000);
                     c.HangUp();
                   },
                   kBack, {"OK"}, {}, {"\xffk\r"}});
  // Options settled between the caller and listara-call must hold in the door as well. The door is
  // told so through LISTARA_COM1=telnet:fd:3, where the raw calls have fd:3.
  cases.push_back({"TheDoorGoesOnFromTheCallersTelnet", {}, "LINE=telnet\n",
                   [=](Caller& c, const std::string&, EmulatorStandIn*) {
                     // The caller agrees to listara-call's offers, as a client does.
                     ASSERT_TRUE(c.ReadUntil(std::string("\xff\xfd\x00", 3))) << c.seen();
                     // DO ECHO, DO SUPPRESS-GO-AHEAD, DO BINARY and WILL BINARY, three bytes each.
                     // The length 12 is given because two of the commands end in a zero byte, at
                     // which a plain C string would stop: after eight bytes here.
                     c.Type(std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00", 12));
                     ASSERT_NO_FATAL_FAILURE(ThroughTheDoor(c));
                     ASSERT_TRUE(c.ReadUntil(BbsBackText(1))) << c.seen();
                     // The door took the options as they stood and offered nothing again.
                     EXPECT_EQ(Count(c.seen(), "\xff\xfb\x01"), 1) << c.seen();
                     c.HangUp();
                   },
                   kBack, {"OK"},
                   {"COM1 (LISTARA_COM1=telnet:fd:3) at 19200 baud"}});
  cases.push_back({"ANullModem", [] {
                     StandInScript s;
                     s.nullmodem = true;
                     s.bulletin = "A\xff" "B\r\n";
                     return s;
                   }(),
                   "EMULATOR_KIND=nullmodem\n",
                   [=](Caller& c, const std::string&, EmulatorStandIn* bbs) {
                     greeted(c);
                     ASSERT_TRUE(c.ReadUntil("A\xff" "B\r\n")) << c.seen();
                     ASSERT_NO_FATAL_FAILURE(ThroughTheDoor(c));
                     ASSERT_TRUE(c.ReadUntil(BbsBackText(1))) << c.seen();
                     c.Type("\xff" "k");
                     for (long long end = NowMs() + 2000; bbs->Received().back() != "\xffk" && NowMs() < end;)
                       ::usleep(5'000);
                     // Hung up: DTR dropped on the link, which the BBS sees as DSR gone.
                     c.HangUp();
                   },
                   kBack, {"OK"}, {"(nullmodem)\n"}, {"\xffk"}});
  // The counterpart of TheEmulatorEndsTheCall: here the hang-up is read from the DTR signal and
  // not from a closed link, and the journal has to name the one that it was. To the caller both
  // look alike.
  cases.push_back({"ANullModemBbsHangsUp", [] {
                     StandInScript s;
                     s.nullmodem = true;
                     s.hang_up_after_greeting = true;
                     return s;
                   }(),
                   "EMULATOR_KIND=nullmodem\n",
                   [=](Caller& c, const std::string&, EmulatorStandIn*) {
                     greeted(c);
                     EXPECT_TRUE(c.ReadUntil(call::kBbsEndedLine, 3000)) << c.seen();
                     EXPECT_TRUE(c.SeesHangUp(3000));
                   },
                   {"ready", "call", "carrier gone"}, {},
                   {"] node 1 end: the BBS hung up (it dropped DTR) at the BBS, after "}});

  // One listener serves all the rows, but each row gets a new pool, so no record, journal or lock
  // is carried over from the row before.
  remote_testing::Listener listener;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatorPool e(c.script, c.settings, c.listening);
    // Must stand between the pool, which makes the node's directory, and Answer, which starts the
    // program that clears it.
    if (std::string(c.name) == "LeftoversThatCannotBeCleared")
      std::filesystem::create_directories(e.pool.NodeDir(1) + "/LISTARA.REQ/stuck");
    Call call(listener);
    std::unique_ptr<Process> answer = e.pool.Answer(call.answered);
    c.caller(call.caller, e.pool.NodeDir(1), e.bbs.get());
    // A row cut short by a failed ASSERT may leave its caller on the line. Hanging up here lets
    // listara-call come to an end before Finish waits for it.
    call.caller.HangUp();
    EXPECT_EQ(answer->Finish(), c.status) << answer->Output() << e.pool.Journal();
    std::string journal = e.pool.Journal();
    for (const std::string& line : c.journal) EXPECT_NE(journal.find(line), std::string::npos) << line << "\n" << journal;
    EXPECT_EQ(platform::LookAtNodeLock(e.pool.NodeDir(1)).state, platform::NodeLockState::kFree);
    if (!e.bbs) continue;
    // The BBS may write its last records after listara-call has gone, so they are waited for by
    // number before the full comparison.
    EXPECT_TRUE(e.bbs->WaitForRecord(c.record.size(), 3000));
    EXPECT_EQ(e.bbs->Record(), c.record) << journal;
    EXPECT_EQ(e.bbs->Replies(), c.replies) << journal;
    EXPECT_EQ(e.bbs->Received(), c.received) << journal;
  }
}

// Between calls: a BBS that asks for the door with nobody on its node (the
// sysop's own logon) is answered hung up at once by the pool's watcher; a
// request on a node that a call holds is that call's to answer, until the
// call has gone.
TEST(EmulatorCall, TheWatcherAnswersARequestThatHasNoCaller) {
  // The test makes no call. It writes requests into two node directories and watches what a
  // separate --watch process does with them, first with nobody on the node, then with the node's
  // lock held, then with only the mark of a running door left.
  EmulatorPool e(StandInScript{});
  // This replaces the settings that EmulatorPool wrote, the EMULATOR line included. NODES=1-2
  // overrides the pool's 1-1, and since the pool made a directory for node 1 only, node 2's has to
  // be made here.
  e.pool.Settings("MODE=emulator\nNODES=1-2\n");
  std::filesystem::create_directories(e.pool.NodeDir(2));
  Process watcher({{kListaraCall, "--config", e.pool.config, "--watch"}, {"PATH=/usr/bin:/bin"}, e.pool.dir.path()});
  // The watcher's first journal line shows that it is running. Without this wait its starting time
  // would count towards the 500 ms allowed for the answer below.
  for (long long end = NowMs() + 3000; e.pool.Journal().find("] node - watch: nodes 1-2") == std::string::npos &&
                                       NowMs() < end;)
    ::usleep(5'000);
  long long asked = NowMs();
  e.bbs->RequestWithNoCaller();
  ASSERT_TRUE(e.bbs->WaitForRecord(2, 2000)) << e.pool.Journal();
  EXPECT_LT(NowMs() - asked, 500);
  EXPECT_EQ(e.bbs->Record(), (Record{"ready", "back without carrier"}));
  EXPECT_EQ(e.bbs->Replies(), std::vector<std::string>{"HUP"});

  std::string request = e.pool.NodeDir(2) + "/LISTARA.REQ";
  {
    // The lock, held by the test itself, stands for a call on node 2. It has to be taken before
    // the request is written, or the watcher could answer the request in between.
    platform::NodeLock call = platform::NodeLock::TryTake(e.pool.NodeDir(2));
    ASSERT_TRUE(call.held());
    bbsfiles::WriteHostFile(request, call::RequestText(2));
    ::usleep(300'000);
    EXPECT_TRUE(std::filesystem::exists(request)) << "a call's request was taken from it";
  }
  // The lock was given up at the end of the block above, so the same request, untouched until
  // then, now has no call to answer it and falls to the watcher.
  for (long long end = NowMs() + 3000; std::filesystem::exists(request) && NowMs() < end;) ::usleep(10'000);
  EXPECT_FALSE(std::filesystem::exists(request)) << e.pool.Journal();
  EXPECT_TRUE(std::filesystem::exists(e.pool.NodeDir(2) + "/LISTARA.HUP"));

  // A call that died while its door ran, with the BBS waiting for a reply.
  std::string failure;
  // The mark is set without the node's lock being held, which is the state a call leaves behind
  // when it dies with its door running. The watcher has to clear it without there being a new
  // request.
  ASSERT_TRUE(call::MarkDoorRunning(e.pool.NodeDir(2), &failure)) << failure;
  for (long long end = NowMs() + 3000; call::DoorRunningMarked(e.pool.NodeDir(2)) && NowMs() < end;) ::usleep(10'000);
  EXPECT_FALSE(call::DoorRunningMarked(e.pool.NodeDir(2)));
  EXPECT_TRUE(std::filesystem::exists(e.pool.NodeDir(2) + "/LISTARA.HUP"));

  ::kill(watcher.pid(), SIGTERM);
  EXPECT_EQ(watcher.Finish(), 0) << watcher.Output();
  std::string journal = e.pool.Journal();
  for (const std::string& line :
       {"] node 1 watch: a request with no caller on the node (" + e.pool.NodeDir(1) +
            "/LISTARA.REQ, \"LISTARA NODE 1\") was answered hung up\n",
        "] node 2 watch: a request with no caller on the node (" + request + ", \"LISTARA NODE 2\") was answered "
            "hung up\n"})
    EXPECT_NE(journal.find(line), std::string::npos) << line << "\n" << journal;

  // A pool that answers calls with the door has nothing to watch.
  e.pool.Settings("");
  // With the pool's own lines alone the mode is the default, door. The program must then end by
  // itself with status 1 and the reason, and not keep running with nothing to do.
  install_testing::Ran door = install_testing::RunToEnd({{kListaraCall, "--config", e.pool.config, "--watch"}, {}});
  EXPECT_EQ(door.code, 1);
  EXPECT_NE(door.output.find("has MODE=door: there are no BBSes to watch (--watch is for MODE=emulator)"),
            std::string::npos)
      << door.output;
}

// listara-call killed while the door runs: the door goes on with the
// caller, and once both have gone the next call answers the BBS, which
// still waits for the door to end, before it calls it. A stop signal in
// the door ends the call, the BBS's wait with it.
TEST(EmulatorCall, NoBbsIsLeftWaitingByACallThatDiesOrIsStopped) {
  EmulatorPool e(StandInScript{});
  remote_testing::Listener listener;
  auto listara_call = [&] {
    for (std::string journal = e.pool.Journal();; journal = e.pool.Journal()) {
      std::size_t at = journal.rfind("listara-call[");
      // 13 is the length of "listara-call[", and stoi stops at the closing bracket. rfind takes
      // the last such line in the journal, which belongs to the call now running, not to an
      // earlier one.
      if (at != std::string::npos) return static_cast<pid_t>(std::stoi(journal.substr(at + 13)));
      ::usleep(5'000);
    }
  };
  {
    SCOPED_TRACE("killed");
    Call call(listener);
    std::unique_ptr<Process> answer = e.pool.Answer(call.answered);
    ASSERT_TRUE(call.caller.ReadUntil(kAnyKey)) << call.caller.seen() << e.pool.Journal();
    ::kill(listara_call(), SIGKILL);
    // The exit status is not checked, since the process was killed. The door is a process of its
    // own and still has the caller, so the caller's hang-up on the next line is what ends it.
    answer->Finish();
    call.caller.HangUp();
    // The node stays locked for as long as the door runs, even with listara-call gone. Only when
    // it is free can the next call take it. The record after the loop shows that the BBS has had
    // no answer up to then.
    for (long long end = NowMs() + 5000;
         platform::LookAtNodeLock(e.pool.NodeDir(1)).state != platform::NodeLockState::kFree && NowMs() < end;)
      ::usleep(10'000);
    EXPECT_EQ(e.bbs->Record(), (Record{"ready", "call"}));
  }
  {
    SCOPED_TRACE("stopped in the door");
    Call call(listener);
    std::unique_ptr<Process> answer = e.pool.Answer(call.answered);
    // Entries 3 and 4, "back without carrier" and "carrier gone", belong to the first call. They
    // must come before the greeting, because the second call has to release the BBS from its old
    // wait before it can call it.
    ASSERT_TRUE(e.bbs->WaitForRecord(4, 3000)) << e.pool.Journal();
    ASSERT_TRUE(call.caller.ReadUntil(BbsGreeting(1))) << call.caller.seen() << e.pool.Journal();
    ASSERT_TRUE(call.caller.ReadUntil(kAnyKey)) << call.caller.seen() << e.pool.Journal();
    ::kill(listara_call(), SIGTERM);
    // On a line of its own, not after the door's prompt.
    EXPECT_TRUE(call.caller.ReadUntil("\r\nThis node is not available just now: please call again later.\r\n", 3000))
        << call.caller.seen();
    EXPECT_TRUE(call.caller.SeesHangUp(3000));
    EXPECT_EQ(answer->Finish(), 0) << answer->Output();
  }
  // Four entries from before and three from this call: "call", "back without carrier", "carrier
  // gone". The stop signal is thus answered to the BBS with HUP as well, which makes two of them
  // in Replies().
  ASSERT_TRUE(e.bbs->WaitForRecord(7, 3000)) << e.pool.Journal();
  EXPECT_EQ(e.bbs->Record(), (Record{"ready", "call", "back without carrier", "carrier gone", "call",
                                      "back without carrier", "carrier gone"}));
  EXPECT_EQ(e.bbs->Replies(), (std::vector<std::string>{"HUP", "HUP"}));
  std::string journal = e.pool.Journal();
  for (const std::string& line : std::vector<std::string>{
           "] node 1 warning: an earlier call ended without answering its BBS, which asked for the door; the BBS was "
           "answered hung up\n",
           "] node 1 stop: SIGTERM: passed on to the door, process ",
           "] node 1 end: the call was ended by SIGTERM in the door, after "})
    EXPECT_NE(journal.find(line), std::string::npos) << line << "\n" << journal;
}

// --who says whether the caller is at the BBS or in the door, --check
// looks at each node's emulator port without calling it.
TEST(EmulatorCall, WhoAndCheckSayWhereTheCallerIsAndWhetherEachBbsIsThere) {
  StandInScript script;
  // The 400 ms are the time in which --who must be run to find the caller still at the BBS; after
  // that the BBS asks for the door.
  script.request_after_ms = 400;  // the caller at the BBS for a moment
  EmulatorPool e(script);
  // Node 2's emulator would be on the next port, where nothing listens.
  EmulatorPort next{EmulatorPort::Kind::kTcp, "127.0.0.1", e.port + 1, ""};
  std::string detail;
  if (call::LooksListening(next, &detail) != call::Listening::kNo) GTEST_SKIP() << detail;
  e.pool.Settings("MODE=emulator\nNODES=1-2\nEMULATOR=127.0.0.1:{" + std::to_string(e.port - 1) + "+node}\n");
  std::filesystem::create_directories(e.pool.NodeDir(2));
  remote_testing::Listener listener;
  Call call(listener);
  std::unique_ptr<Process> answer = e.pool.Answer(call.answered);
  ASSERT_TRUE(call.caller.ReadUntil(BbsGreeting(1))) << call.caller.seen();
  std::string bbs = "the BBS at 127.0.0.1:" + std::to_string(e.port);
  std::string bbs2 = "the BBS at 127.0.0.1:" + std::to_string(e.port + 1);
  auto who = [&] { return install_testing::RunToEnd({{kListaraCall, "--config", e.pool.config, "--who"}, {}}).output; };
  const std::string when = " since \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d, ";
  std::string at_bbs = who();
  // regex_match covers the whole output, so these two lines must be all there is. The later look,
  // in the door, searches for node 1's line alone.
  EXPECT_TRUE(std::regex_match(at_bbs, std::regex("node 1: a caller from 127\\.0\\.0\\.1:\\d+" + when + "at " + bbs +
                                                  ", listara-call process \\d+\nnode 2: free; " + bbs2 +
                                                  ": nothing listens there\n")))
      << at_bbs;
  ASSERT_TRUE(call.caller.ReadUntil(kAnyKey)) << call.caller.seen();
  std::string in_door = who();
  EXPECT_TRUE(std::regex_search(in_door, std::regex("node 1: a caller from 127\\.0\\.0\\.1:\\d+" + when +
                                                    "in the door, process \\d+ \\(" + bbs + " waits\\)\n")))
      << in_door;

  std::vector<std::string> check = {kListaraCall, "--config", e.pool.config, "--check"};
  // As root, the check is asked to look with the rights of nobody, who would otherwise have no
  // access to the test's files. The top directory needs its own chmod, since the iterator gives
  // only what is below it.
  if (::geteuid() == 0) {
    ::chmod(e.pool.dir.path().c_str(), 0777);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(e.pool.dir.path()))
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    check.insert(check.end(), {"--user", "nobody"});
  }
  install_testing::Ran checked = install_testing::RunToEnd({check, {"PATH=/usr/bin:/bin"}});
  // Node 2 has no emulator, and that one fault is enough for status 1. Node 1 passes although its
  // caller is in the door during the check.
  EXPECT_EQ(checked.code, 1) << checked.output;
  for (const std::string& line : std::vector<std::string>{
           "ok   MODE=emulator (line 7)\n",
           "ok   EMULATOR_KIND=modem (default)\n",
           "ok   emulator: each call is relayed to its node's BBS at 127.0.0.1:{" + std::to_string(e.port - 1) +
               "+node} (modem), which writes the call's drop file and asks for the door with LISTARA.REQ",
           "ok   node 1 emulator: something listens at 127.0.0.1:" + std::to_string(e.port) + "\n",
           "FAIL node 2 emulator: nothing listens at 127.0.0.1:" + std::to_string(e.port + 1) +
               ": start the node's emulator (systemctl start listara-dosbox@2, which runs it only once "
               "/etc/listara/dosbox/node2.conf is there), or set EMULATOR to where it is\n",
           "ok   node 2: " + e.pool.NodeDir(2) + ": listara --check: ok, a session would start\n",
           "verdict: FAIL, 1 fault to put right first\n"}) {
    EXPECT_NE(checked.output.find(line), std::string::npos) << line << "\n" << checked.output;
  }
  {
    SCOPED_TRACE("a call holds node 2, whose DOSBox listens no more while it has the call");
    // Nothing has changed but the lock, which the test takes in place of a call. The same silent
    // port is now reported as ok and the status goes from 1 to 0, so the verdict on a port depends
    // on whether its node is in use.
    platform::NodeLock held = platform::NodeLock::TryTake(e.pool.NodeDir(2));
    ASSERT_TRUE(held.held());
    checked = install_testing::RunToEnd({check, {"PATH=/usr/bin:/bin"}});
    EXPECT_EQ(checked.code, 0) << checked.output;
    std::string line = "ok   node 2 emulator: nothing listens at 127.0.0.1:" + std::to_string(e.port + 1) +
                       " while the call on the node is up: DOSBox's modem takes no other connection meanwhile, and "
                       "listens again once the call has ended\n";
    EXPECT_NE(checked.output.find(line), std::string::npos) << checked.output;
  }
  // The caller has been waiting at the door's first prompt through all the checks. Taking the call
  // to its normal end shows that --who and --check did not disturb it.
  call.caller.Press(" ");
  ASSERT_TRUE(call.caller.ReadUntil(kMenu)) << call.caller.seen();
  call.caller.Press("q");
  ASSERT_TRUE(call.caller.ReadUntil(BbsBackText(1))) << call.caller.seen();
  call.caller.HangUp();
  EXPECT_EQ(answer->Finish(), 0) << answer->Output();
}

}  // namespace
}  // namespace call_testing
