#include "console/console_io.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/serial.h"
#include "console/session_clock.h"
#include "environment/switches.h"
#include "platform/memory.h"
#include "platform/serial_line_memory.h"
#include "platform/coded_line.h"
#include "platform/serial_hardware.h"
#include "platform/uart8250.h"
#include "runtime/system.h"
#include "tests/console/console_fixture.h"

namespace console {
namespace {

using console_testing::ConsoleFixture;
using console_testing::kAltF2;
using console_testing::kBackspace;
using console_testing::kEnter;
using console_testing::kF1;
using console_testing::Key;
using console_testing::RemoteConsoleFixture;

class ConsoleIo : public ConsoleFixture {};

// --- Hot-key prompt.

struct HotKeyCase {
  const char* name;
  const char* allowed;
  // What ENTER turns into before it is matched. A blank that allowed does not contain makes ENTER
  // a key without effect.
  char enter_key;
  std::vector<Key> keys;
  char expected;
};

class HotKey : public ConsoleFixture, public ::testing::WithParamInterface<HotKeyCase> {};

TEST_P(HotKey, TakesTheFirstAllowedKey) {
  const HotKeyCase& c = GetParam();
  // Everything is queued before the prompt starts. GetHotKey does not flush, so it meets the keys
  // in this order and has to refuse the early ones itself.
  for (const Key& k : c.keys) keys().TypeKey(k.bios);
  char got = 0;
  Run([&] { got = GetHotKey(c.allowed, c.enter_key); });
  EXPECT_EQ(got, c.expected);
  EXPECT_EQ(Console(), "");  // nothing is echoed
}

// In the first case ENTER becomes a blank and F1 becomes 59 + 128 = 187; neither is in "12?Q", so
// the prompt waits on until q, upper-cased, matches. In the last case the line feed is in the
// allowed text, yet '2' wins, because WaitForKey drops line feeds before GetHotKey can compare
// them.
INSTANTIATE_TEST_SUITE_P(
    Prompts, HotKey,
    ::testing::Values(
        HotKeyCase{"EnterIgnoredSmallLetterTakenF1Ignored", "12?Q", ' ', {kEnter, kF1, 'q'}, 'Q'},
        HotKeyCase{"EnterChoosesTheReplacement", "YN", 'Y', {kEnter}, 'Y'},
        HotKeyCase{"OtherKeysWait", "YN", 'Y', {'x', '1', 'n'}, 'N'},
        HotKeyCase{"AllowedTextUpperCased", "yn", ' ', {'N'}, 'N'},
        HotKeyCase{"SpaceItselfIsNotAllowed", "12?Q", ' ', {' ', '?'}, '?'},
        HotKeyCase{"LineFeedAndNulNeverArrive", "12?Q\n", ' ', {'\n', Key('\0'), '2'}, '2'}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Date entry.

struct DateCase {
  const char* name;
  std::vector<Key> keys;
  const char* result;
  // The whole mirror output, with the dashes ReadDate adds by itself and the rub-outs. Refused
  // keys leave no trace in it.
  std::string echo;
};

class DateEntry : public ConsoleFixture, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateEntry, BuildsTheDateKeyByKey) {
  const DateCase& c = GetParam();
  for (const Key& k : c.keys) keys().TypeKey(k.bios);
  ShortText got;
  Run([&] { got = ReadDate("01-01-81"); });
  EXPECT_EQ(got, c.result);
  EXPECT_EQ(Console(), c.echo);
}

// Step back, overwrite with a blank, step back again: what ReadDate writes for each character it
// takes off the screen.
const std::string kRubOut = "\b \b";

// The length typed so far decides which keys count. After "12" the dash comes unasked, so one
// backspace at length 3 leaves "1" and writes two rub-outs. After "02-" a 3 is refused, and after
// "02-2" a 9 is; "04-3" takes only 0, "12-3" takes 0 or 1. ENTER in mid-date is mapped to a blank,
// which no position accepts; only at length 0 or 8 does it arrive as ENTER.
INSTANTIATE_TEST_SUITE_P(
    Prompts, DateEntry,
    ::testing::Values(
        DateCase{"EnterFirstGivesTheDefault", {kEnter}, "01-01-81", "01-01-81"},
        DateCase{"BackspaceTakesTheDashAndTheDigit",
                 {'1', '2', kBackspace, '0', '1', '5', '9', '4', kEnter},
                 "10-15-94",
                 "12-" + kRubOut + kRubOut + "0-15-94"},
        DateCase{"MonthStartsWithZeroOrOne", {'2', '3', '1', '0', '0', '7', '7', '0', kEnter}, "10-07-70",
                 "10-07-70"},
        DateCase{"FebruaryDayStartsWithZeroToTwo", {'0', '2', '3', '2', '9', '8', '9', '9', kEnter}, "02-28-99",
                 "02-28-99"},
        DateCase{"AprilThirtyOnly", {'0', '4', '3', '1', '0', '0', '0', kEnter}, "04-30-00", "04-30-00"},
        DateCase{"DecemberThirtyOne", {'1', '2', '3', '2', '1', '5', '5', kEnter}, "12-31-55", "12-31-55"},
        DateCase{"DayZeroNeedsADigit", {'0', '1', '0', '0', '1', '8', '8', kEnter}, "01-01-88", "01-01-88"},
        DateCase{"EnterBeforeEightDoesNothing",
                 {'1', kEnter, '1', '0', kEnter, '1', '2', '0', kEnter},
                 "11-01-20",
                 "11-01-20"},
        DateCase{"BackspaceOnTheYear", {'0', '5', '0', '5', '9', '9', kBackspace, '8', kEnter}, "05-05-98",
                 "05-05-99" + kRubOut + "8"},
        // Three backspaces from eight characters take four: the second dash
        // goes with the day digit before it.
        DateCase{"BackspacesPastADash",
                 {'0', '5', '0', '5', '9', '9', kBackspace, kBackspace, kBackspace, '1', '0', '0', kEnter},
                 "05-01-00", "05-05-99" + kRubOut + kRubOut + kRubOut + kRubOut + "1-00"}),
    [](const auto& info) { return std::string(info.param.name); });

// The mirror holds "1" without a dash, since the dash is added only at length 2. The '0' behind
// Alt-F2 is never echoed: WaitForKey halts before it hands a key back to the date entry.
TEST_F(ConsoleIo, AltF2EndsThePromptAndTheProgramAtOnce) {
  Type({'1', kAltF2, '0'});
  bool after = false;
  int code = Run([&] {
    ReadDate("01-01-81");
    after = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after);
  EXPECT_EQ(Console(), "1");
  EXPECT_EQ(machine().Ticks(), 0u);  // at once: no pause on the way out
}

// --- Keys.

struct ScanCase {
  std::uint8_t scan;
  // An int, so that -1 stays apart from the codes, which fill the range of a byte.
  int result;  // -1: the key has no code and is skipped
};

// The scan codes sit on the edges of TakeLocalKey's ranges and in the gaps between them. Up to 127
// a mapped key gives scan + 128 (15 gives 143, 127 gives 255); from 128 to 140 it gives scan + 6
// (133 gives 139).
TEST_F(ConsoleIo, ReadLocalKeyMapsExtendedKeys) {
  const ScanCase cases[] = {{15, 143}, {25, 153}, {26, -1},  {29, -1},  {30, 158},  {38, 166},  {39, -1},
                            {44, 172}, {50, 178}, {51, -1},  {59, 187}, {68, 196},  {69, -1},   {71, 199},
                            {73, 201}, {74, -1},  {75, 203}, {76, -1},  {77, 205},  {78, -1},   {79, 207},
                            {105, 233}, {127, 255}, {128, 134}, {133, 139}, {140, 146}, {141, -1}, {0, -1}};
  for (const ScanCase& c : cases) {
    keys().TypeKey(platform::BiosKey{0, c.scan});
    // ReadLocalKey loops until a key has a code. The z behind each scan code gives a skipped key
    // something to end on; without it the call would go on waiting.
    keys().Type("z");
    std::uint8_t got = 0;
    Run([&] { got = ReadLocalKey(); });
    EXPECT_EQ(got, c.result < 0 ? 'z' : c.result) << "scan " << int(c.scan);
    // A mapped key leaves its z unread; it must go, or the next case would read it first.
    keys().Flush();
  }
  // E9h is 233, the same value as kAltF2Code. ReadLocalKey returns it like any other key, because
  // the end of the program on that code is WaitForKey's doing.
  Type({'a', Key('\xE9')});
  std::uint8_t a = 0, e = 0;
  Run([&] {
    a = ReadLocalKey();
    e = ReadLocalKey();
  });
  EXPECT_EQ(a, 'a');
  EXPECT_EQ(e, 0xE9);
}

// Each of the first three keys makes a pass that yields 0, so the wait goes on. The carriage
// return comes back unchanged as 13; replacing it is left to GetHotKey.
TEST_F(ConsoleIo, WaitForKeySkipsLineFeedsNulsAndKeysWithoutCode) {
  Type({'\n', Key('\0'), Key::Extended(26), '\r'});
  std::uint8_t got = 0;
  Run([&] { got = WaitForKey(); });
  EXPECT_EQ(got, 13);
}

// The key comes in the middle of a second. The answer at 2500 and not at 3000 shows that input
// breaks the sleep, which otherwise runs to a whole second of the clock.
TEST_F(ConsoleIo, WaitForKeyAnswersWhenTheKeyComes) {
  TypeAt(2500, {'k'});
  std::uint8_t got = 0;
  Run([&] { got = WaitForKey(); });
  EXPECT_EQ(got, 'k');
  EXPECT_EQ(machine().Ticks(), 2500u);
}

TEST_F(ConsoleIo, PressAnyKeyFlushesWaitsAndErasesItsPrompt) {
  Type({'x'});  // typed ahead: thrown away
  TypeAt(4000, {'y'});
  Run([&] { PressAnyKey(); });
  // The 28 blanks are exactly the length of the prompt, written between two carriage returns so
  // that the cursor ends in the first column.
  EXPECT_EQ(Console(), "Press any key to continue...\r" + std::string(28, ' ') + "\r");
  EXPECT_EQ(machine().Ticks(), 4000u);
  EXPECT_EQ(keys().flushes(), 1u);
  EXPECT_TRUE(keys().Exhausted());
}

// --- Output in a local session.

TEST_F(ConsoleIo, LocalOutputGoesToTheMirrorOnly) {
  // With no port open WriteRemote falls back to WriteBoth, so caller-only text shows up on the
  // mirror as well. The clock stays at 0 because the sync delay and the wait for the line apply
  // only to an open port.
  Run([&] {
    WriteBoth("");
    WriteBoth("Hello\r\n");
    WriteRemote("remote");
    SendBell();
    ResetColors();
  });
  EXPECT_EQ(Console(), "Hello\r\nremote\a\x1b[0m");
  EXPECT_EQ(Row(2), "remote");
  EXPECT_EQ(machine().Ticks(), 0u);
}

// ConsoleExit is called by hand while the program still runs. Once mirror_open is off and no port
// is open, WriteBoth has nowhere left to put its text.
TEST_F(ConsoleIo, MirrorClosedByTheExitProcedure) {
  Run([&] {
    WriteBoth("open");
    ConsoleExit();
    WriteBoth("closed");
  });
  EXPECT_EQ(Console(), "open");
}

void MarkPrevious();
// An exit procedure takes no arguments and returns nothing, so a global is its way to report that
// it ran.
bool g_previous_ran = false;
void MarkPrevious() { g_previous_ran = true; }

// Uses harness_.Run and calls ConsoleInit itself, because MarkPrevious must be installed first to
// be saved as the previous procedure. At the end ConsoleExit puts it back and it runs in turn,
// which sets the flag.
TEST_F(ConsoleIo, InitEmptiesTheLabelsAndChainsTheExitProcedure) {
  StatusUserLabel() = " someone ";
  StatusDoorLabel() = " door ";
  g_previous_ran = false;
  harness_.Run([&] {
    runtime::SetExitProc(MarkPrevious);
    ConsoleInit();
    EXPECT_TRUE(StatusUserLabel().Empty());
    EXPECT_TRUE(StatusDoorLabel().Empty());
    EXPECT_EQ(runtime::ExitProc(), &ConsoleExit);
  });
  EXPECT_TRUE(g_previous_ran);
}

struct SyncCase {
  const char* command_line;
  std::uint16_t delay;
  const char* notice;
};

// The sign is tested on the 32-bit value and only then is it cut to 16 bits: 70000 - 65536 = 4464,
// and the notice shows the cut value. A switch that gives no positive number leaves the delay at 0
// and prints nothing.
TEST_F(ConsoleIo, SyncDelaySwitch) {
  const SyncCase cases[] = {{"", 0, ""},
                            {"/syncdelay=40", 40, "Sync Delay Set to 40\r\n"},
                            {"/SYNCDELAY:25 /x", 25, "Sync Delay Set to 25\r\n"},
                            {"/syncdelay=0", 0, ""},
                            {"/syncdelay=abc", 0, ""},
                            {"/syncdelay=70000", 4464, "Sync Delay Set to 4464\r\n"}};
  for (const SyncCase& c : cases) {
    environment::SetCmdLine(c.command_line);
    ClearConsole();
    // A value none of the cases expects, so a delay of 0 must really have come from SyncDelay.
    std::uint16_t delay = 99;
    harness_.Run([&] {
      ConsoleInit();
      delay = SyncDelay();
    });
    EXPECT_EQ(delay, c.delay) << c.command_line;
    EXPECT_EQ(Console(), c.notice) << c.command_line;
  }
}

// --- The port in a local session.

TEST_F(ConsoleIo, LocalSessionOpensNothing) {
  // The door's port number is 0 here, so OpenCallerPort returns without touching the driver and
  // ReleasePort finds nothing to close. Only /DEBUG makes the first of them say so.
  Run([&] {
    OpenCallerPort();
    EXPECT_FALSE(PortIsOpen());
    ReleasePort();
  });
  EXPECT_EQ(Console(), "");
  environment::SetCmdLine("/DEBUG");
  Run([&] { OpenCallerPort(); });
  EXPECT_EQ(Console(), "Port not opened - a local connection is made\r\n");
}

// Port 5 lies outside the 1 to 4 that OpenCallerPort configures, but the open is still tried, and
// the driver's error number ends up in the notice. The exit code is 0 even for this end.
TEST_F(ConsoleIo, PortThatCannotOpenEndsTheProgram) {
  environment::Door().PortNumber = 5;
  environment::Door().BaudRate = 2400;
  bool after = false;
  int code = Run([&] {
    OpenCallerPort();
    after = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after);
  EXPECT_EQ(Console(),
            "Port failed the open - 001\r\nPort open error: 1\r\nPortnumber is 5\r\nAborting program...\r\n");
}

// The halt comes before the first pause, hence 0 ticks. The mirror stays empty because the blank
// line belongs to the lost-carrier end, not to this one.
TEST_F(ConsoleIo, HangUpInALocalSessionJustEnds) {
  bool after = false;
  int code = Run([&] {
    HangUp();
    after = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after);
  EXPECT_EQ(machine().Ticks(), 0u);
  EXPECT_EQ(Console(), "");
}

TEST_F(ConsoleIo, FlushInputDiscardsTypeAhead) {
  Type({'a', 'b'});
  Run([&] { FlushInput(); });
  EXPECT_TRUE(keys().Exhausted());
}

// --- A remote caller on COM1.

class RemoteConsole : public RemoteConsoleFixture {
 protected:
  // The line as the BBS needs it back: DTR up, and still up a while later
  // (a modem takes a long enough DTR drop as a hang-up).
  void ExpectLineLeftUp() {
    EXPECT_FALSE(ComPorts[1].IsOpen);
    EXPECT_TRUE(line().dtr());
    machine().Delay(100);
    EXPECT_FALSE(line().hung_up());
  }
};

TEST_F(RemoteConsole, OutputGoesToTheLineAndTheMirror) {
  int code = RunRemote([&] {
    WriteBoth("Hello\r\n");
    WriteRemote("caller only");
    SendBell();
    ResetColors();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(line().Sent(), "Hello\r\ncaller only\a\x1b[0m");
  EXPECT_EQ(Console(), "Hello\r\n\x1b[0m");
  ExpectLineLeftUp();
}

// The carrier is looked at in AwaitLine, once for each character about to go out. An empty text
// has none, so the body runs to its end although the carrier is already gone.
TEST_F(RemoteConsole, EmptyTextMakesNoCarrierCheck) {
  bool after = false;
  RunRemote([&] {
    line().SetCarrier(false);
    WriteBoth("");
    WriteRemote("");
    after = true;
  });
  EXPECT_TRUE(after);
  EXPECT_EQ(Console(), "");
}

struct CarrierCase {
  const char* name;
  std::function<void()> body;
  std::string mirrored;  // what the local screen showed before the end
  std::string sent;      // what the caller got
};

class CarrierLost : public RemoteConsole, public ::testing::WithParamInterface<CarrierCase> {};

// A slow line (10 ms a byte) loses carrier at 35 ms: the character after
// that is not written anywhere, the session ends with an empty local line
// and exit code 0, and the port is released with DTR up.
TEST_P(CarrierLost, EndsWithAnEmptyLocalLineAndTheLineLeftUp) {
  const CarrierCase& c = GetParam();
  // Unpaced bytes leave at once, and the whole text could be out before the carrier drops. At 10
  // ms a byte, AwaitLine blocks between characters and the loss at 35 ms falls in the middle of
  // the text.
  line().Pace(10);
  line().SetCarrierAt(35, false);
  bool after = false;
  int code = RunRemote([&] {
    c.body();
    after = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after);
  // The final line break is written by EndForLostCarrier to the program's own output, so it shows
  // locally and is absent from the bytes sent.
  EXPECT_EQ(Console(), c.mirrored + "\r\n");
  ExpectLineLeftUp();
  EXPECT_EQ(line().Sent(), c.sent);
}

// In the prompt case no text is going out, so the loss has to be noticed by the key wait itself
// and not by the wait for the line.
INSTANTIATE_TEST_SUITE_P(
    Remote, CarrierLost,
    ::testing::Values(
        // One character in the UART and one queued behind it: the mirror runs
        // at most two characters ahead of the caller.
        CarrierCase{"InWriteBoth", [] { WriteBoth("0123456789"); }, "012345", "012345"},
        CarrierCase{"InWriteRemote", [] { WriteRemote("0123456789"); }, "", "012345"},
        CarrierCase{"AtAPrompt", [] { WaitForKey(); }, "", ""},
        CarrierCase{"BeforeTheFirstCharacter",
                    [] {
                      // Lets the drop at 35 ms pass first. AwaitLine runs before the mirror gets
                      // the character, so not even the first letter appears locally.
                      platform::M().Delay(50);
                      WriteBoth("late");
                    },
                    "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteConsole, KeysFromTheLineReachPromptsButNulLineFeedAndFlowBytesNever) {
  // The length is given because the text contains a NUL, at which a plain literal would stop.
  // WaitForKey drops the line feed and the NUL, the driver keeps the flow bytes to itself, and x
  // is refused by the prompt.
  line().Deliver(std::string("\n\0\x13\x11x", 5));
  line().DeliverAt(2000, "q");
  char got = 0;
  RunRemote([&] { got = GetHotKey("12?Q\n", ' '); });
  EXPECT_EQ(got, 'Q');
  EXPECT_EQ(machine().Ticks(), 2000u);
}

// Bytes waiting in the receive buffer are taken one pass after another,
// without sleeping in between: a pasted burst costs no time at a prompt.
TEST_F(RemoteConsole, APastedBurstIsTakenWithoutSleeping) {
  // 2500 digits fit in the 4000-byte receive buffer. None of them is allowed, so the prompt needs
  // one pass for each before it reaches the q.
  line().DeliverAt(1000, std::string(2500, '5') + "q");
  char got = 0;
  std::uint64_t waits = 0;
  RunRemote([&] {
    got = GetHotKey("12?Q", ' ');
    // Read inside the body, so that waits made while the program ends are not counted.
    waits = machine().waits();
  });
  EXPECT_EQ(got, 'Q');
  EXPECT_EQ(machine().Ticks(), 1000u);
  EXPECT_LE(waits, 2u);  // the one until the burst came
  EXPECT_EQ(line().Sent(), "");
}

// The line's byte is there first, yet comes second: a pass of WaitForKey reads the line only when
// the keyboard has nothing. The byte stays in the receive buffer for the next pass.
TEST_F(RemoteConsole, LocalKeyboardGoesFirst) {
  std::string got;
  RunRemote([&] {
    line().Deliver("2");
    Type({'1'});
    machine().AdvanceMs(1);  // both are waiting now
    got.push_back(static_cast<char>(WaitForKey()));
    got.push_back(static_cast<char>(WaitForKey()));
  });
  EXPECT_EQ(got, "12");
}

TEST_F(RemoteConsole, FlushInputPurgesWhatTheCallerTypedAhead) {
  line().Deliver("typed ahead");
  line().DeliverAt(1000, "k");
  std::uint8_t got = 0;
  RunRemote([&] {
    machine().AdvanceMs(10);  // the bytes are in the receive buffer
    FlushInput();
    got = WaitForKey();
  });
  EXPECT_EQ(got, 'k');
  EXPECT_EQ(keys().flushes(), 1u);
}

TEST_F(RemoteConsole, AltF2EndsWithTheLineLeftUp) {
  Type({kAltF2});
  int code = RunRemote([&] { GetHotKey("12?Q", ' '); });
  EXPECT_EQ(code, 0);
  ExpectLineLeftUp();
  EXPECT_EQ(line().Sent(), "");
}

// XOFF from the caller holds the door's output: each character waits for
// the one before to leave, at most 16 seconds, and goes on regardless.
TEST_F(RemoteConsole, OutputHeldByXoffWaitsSixteenSecondsACharacter) {
  line().DeliverAt(1, "\x13");
  line().DeliverAt(40'000, "\x11");
  std::uint64_t written_at = 0;
  RunRemote([&] {
    // Lets the XOFF arrive before the first character, which would otherwise leave at once. The
    // output is then held for about 32 s while the text is written, less than the hold that ends a
    // session.
    machine().AdvanceMs(1);
    WriteBoth("abc");
    written_at = machine().Ticks();
    EXPECT_EQ(line().Sent(), "");
    while (ComTxCount(1) != 0) machine().AdvanceMs(100);
  });
  // 'a' is queued at once; 'b' and 'c' each wait until the clock's second
  // has moved on 16 times (the first wait is 1 ms short of 16 s).
  EXPECT_EQ(written_at, 32'000u);
  EXPECT_EQ(Console(), "abc");
  EXPECT_EQ(line().Sent(), "abc");
  EXPECT_EQ(line().SentLog().front().at_ms, 40'000u);
}

// The pause comes before each character, the first included, so the bytes leave at 40, 80 and 120
// ms.
TEST_F(RemoteConsole, SyncDelayPausesBeforeEachCharacter) {
  environment::SetCmdLine("/syncdelay=40");
  RunRemote([&] {
    ClearConsole();
    WriteBoth("abc");
  });
  ASSERT_EQ(line().SentLog().size(), 3u);
  EXPECT_EQ(line().SentLog()[0].at_ms, 40u);
  EXPECT_EQ(line().SentLog()[2].at_ms, 120u);
}

// The modem hang-up: 3 s, the three 01h bytes, 1.6 s, "ATH" CR, 1.6 s,
// then DTR is dropped and the program ends.
TEST_F(RemoteConsole, HangUpSendsItsBytesWithItsPausesThenDropsDtr) {
  line().DeliverAt(1000, "during the first pause");
  line().DeliverAt(4000, "after the 01h bytes");
  bool after = false;
  int code = RunRemote([&] {
    HangUp();
    after = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after);
  using Sent = platform::MemoryLine::SentByte;
  // The times add up from HangUp's pauses: 3000 + 200 = 3200 for the 01h bytes, then 1500 + 100
  // more gives 4800 for the command, and the same again gives 6400, when DTR drops.
  const std::vector<Sent> expected = {{3200, 1},    {3200, 1},    {3200, 1},  {4800, 'A'},
                                      {4800, 'T'}, {4800, 'H'}, {4800, '\r'}};
  EXPECT_EQ(line().SentLog(), expected);
  EXPECT_EQ(keys().flushes(), 3u);
  EXPECT_EQ(Console(), "");  // nothing of it on the local screen
  EXPECT_FALSE(ComPorts[1].IsOpen);
  EXPECT_FALSE(line().dtr());
  // A short DTR drop does not count as a hang-up; the line must stay low for kDtrHangUpMs, so the
  // clock has to move on before it can be seen.
  machine().Delay(100);
  EXPECT_TRUE(line().hung_up());
  EXPECT_EQ(line().hung_up_at_ms(), 6400u + platform::Uart8250::kDtrHangUpMs);
}

// The carrier goes at 1000 ms, but pauses and flushes do not look at it. The first look is the
// wait before the first 01h byte, at 3200 ms, and the end there comes before DTR would be dropped.
TEST_F(RemoteConsole, HangUpToACallerWhoHasGoneEndsAtItsFirstByte) {
  line().SetCarrierAt(1000, false);
  int code = RunRemote([&] { HangUp(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(line().Sent(), "");
  EXPECT_EQ(Console(), "\r\n");
  EXPECT_EQ(machine().Ticks(), 3200u);
  EXPECT_TRUE(line().dtr());  // released, not hung up by the door
}

// A socket has no modem: the same pauses and input flushes, none of the
// modem's bytes (a caller would see them as ^A^A^AATH), then the dropped
// DTR shuts the connection down. A pty may lead to a modem and gets them.
struct HangUpLine {
  const char* name;
  platform::LineKind kind;
  std::string sent;
};

class HangUpByLine : public RemoteConsole, public ::testing::WithParamInterface<HangUpLine> {};

TEST_P(HangUpByLine, ModemBytesOnlyWhereAModemMayListen) {
  line().SetKind(GetParam().kind);
  line().DeliverAt(1000, "during the first pause");
  int code = RunRemote([&] { HangUp(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(line().Sent(), GetParam().sent);
  EXPECT_EQ(keys().flushes(), 3u);
  EXPECT_FALSE(line().dtr());
  machine().Delay(100);
  EXPECT_TRUE(line().hung_up());
  EXPECT_EQ(line().hung_up_at_ms(), 6400u + platform::Uart8250::kDtrHangUpMs);
}

// The literal is split after the third 01h because a hex escape takes every hex digit that
// follows; unsplit, the A of ATH would become part of it.
INSTANTIATE_TEST_SUITE_P(Remote, HangUpByLine,
                         ::testing::Values(HangUpLine{"Pty", platform::LineKind::kPty, "\x01\x01\x01" "ATH\r"},
                                           HangUpLine{"Socket", platform::LineKind::kSocket, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the first modem byte would have gone, a socket caller who has gone
// ends the session as a lost carrier.
TEST_F(RemoteConsole, HangUpToASocketCallerWhoHasGoneEndsWhereTheBytesWouldGo) {
  // No command byte goes to a socket, so AwaitLine never runs here. HangUp looks at the carrier
  // itself in place of each command, which keeps the end at the same 3200 ms as with a modem.
  line().SetKind(platform::LineKind::kSocket);
  line().SetCarrierAt(1000, false);
  int code = RunRemote([&] { HangUp(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Console(), "\r\n");
  EXPECT_EQ(machine().Ticks(), 3200u);
  EXPECT_TRUE(line().dtr());
}

TEST_F(RemoteConsole, ReleasePortLeavesTheLineUp) {
  RunRemote([&] {
    WriteBoth("bye");
    ReleasePort();
    EXPECT_FALSE(PortIsOpen());
    // ReleasePort also clears the stored port number, so from here on the remote paths take the
    // session for a local one and the text skips the line.
    WriteBoth(" local");  // with the port released, the mirror only
  });
  EXPECT_EQ(line().Sent(), "bye");
  EXPECT_EQ(Console(), "bye local");
  EXPECT_EQ(line().format().baud, 19200u);
  ExpectLineLeftUp();
}

// --- Keys as terminals and clients send them.

// A prompt, run on the caller's bytes; what it gave, as text.
struct Prompt {
  const char* name;
  std::function<std::string()> run;
};

const Prompt kMenu{"Menu", [] { return std::string(1, GetHotKey("12?Q", ' ')); }};
const Prompt kYesNo{"YesNo", [] { return std::string(1, GetHotKey("YN", 'Y')); }};
const Prompt kProtocol{"Protocol", [] { return std::string(1, GetHotKey("XYBZQ", ' ')); }};
const Prompt kDate{"Date", [] { return std::string(ReadDate("01-01-81").View()); }};
const Prompt kAnyKey{"AnyKey", [] {
                       PressAnyKey();
                       return std::string("any");
                     }};

struct ArrivalCase {
  std::string name;
  Prompt first, second;
  std::vector<std::string> arrivals;  // a second apart, each arriving whole
  std::string first_gave, second_gave;
};

class Arrivals : public RemoteConsole, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(Arrivals, EachPromptTakesItsOwnAnswer) {
  const ArrivalCase& c = GetParam();
  std::uint64_t at = 0;
  for (const std::string& bytes : c.arrivals) line().DeliverAt(at += 1000, bytes);
  std::string first, second;
  RunRemote([&] {
    first = c.first.run();
    second = c.second.run();
  });
  EXPECT_EQ(first, c.first_gave);
  EXPECT_EQ(second, c.second_gave);
}

std::vector<ArrivalCase> ArrivalCases() {
  const std::string esc = "\x1b";
  std::vector<ArrivalCase> cases = {
      // A line-mode client: a key and its line end together. The line end
      // answers nothing; the next prompt waits for its own answer.
      {"KeyAndCrTogether", kMenu, kYesNo, {"1\r", "n"}, "1", "N"},
      {"KeyAndCrTogetherBeforeTheDate", kMenu, kDate, {"2\r", "\r"}, "2", "01-01-81"},
      {"DateTypedAsALine", kMenu, kDate, {"2\r", "010194\r"}, "2", "01-01-94"},
      {"AnyKeyAndCr", kAnyKey, kYesNo, {"x\r", "n"}, "any", "N"},
      {"RejectedKeysThenKeyAndCr", kMenu, kYesNo, {"xy1\r", "n"}, "1", "N"},
      // Typed on purpose: a line end of its own, or another key, is kept.
      {"CrLaterIsAKey", kMenu, kYesNo, {"1", "\r"}, "1", "Y"},
      {"TypeAheadKept", kMenu, kYesNo, {"1n"}, "1", "N"},
      {"EnterAloneAnswers", kYesNo, kMenu, {"\r", "q"}, "Y", "Q"},
      // A lone ESC stays a key of its own; so does what follows it later.
      {"LoneEscAtAnyKey", kAnyKey, kMenu, {esc, "2"}, "any", "2"},
      {"LoneEscThenBracketBLater", kProtocol, kMenu, {esc, "[B", "q"}, "B", "Q"},
  };
  // A terminal's key sequence is one key that no prompt takes: the
  // prompt's answer is the key after it.
  const std::vector<std::pair<std::string, std::string>> sequences = {
      {"Down", esc + "[B"}, {"UpApplication", esc + "OA"}, {"CtrlRight", esc + "[1;5C"}, {"Delete", esc + "[3~"}};
  for (const auto& [seq_name, bytes] : sequences) {
    cases.push_back({seq_name + "AtTheMenu", kMenu, kYesNo, {bytes, "2", "y"}, "2", "Y"});
    cases.push_back({seq_name + "AtTheQuestion", kYesNo, kMenu, {bytes, "n", "q"}, "N", "Q"});
    cases.push_back({seq_name + "AtTheProtocols", kProtocol, kMenu, {bytes, "z", "q"}, "Z", "Q"});
    cases.push_back({seq_name + "AtTheDate", kDate, kMenu, {bytes, "\r", "q"}, "01-01-81", "Q"});
    cases.push_back({seq_name + "AtAnyKey", kAnyKey, kMenu, {bytes, "q"}, "any", "Q"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Remote, Arrivals, ::testing::ValuesIn(ArrivalCases()),
                         [](const auto& info) { return info.param.name; });

// --- A caller on a telnet line: the door's coded line over the in-memory
// one, the caller's client beneath it.

const std::string kGoAhead = "\xff\xf9";
const std::string kRefuseGoAhead = "\xff\xfe\x03";  // DONT SUPPRESS-GO-AHEAD

class TelnetConsole : public RemoteConsole {
 protected:
  TelnetConsole() {
    auto memory = std::make_unique<platform::MemoryLine>([this] { return machine().Ticks(); });
    memory->SetKind(platform::LineKind::kSocket);
    memory->HoldInputWhileRtsLow(true);
    client_ = memory.get();
    machine().serial().Attach(1, platform::CodeLine(std::move(memory), {.telnet = true}));
    client_->TakeSent();  // the door's offers
  }
  platform::MemoryLine& client() { return *client_; }

 private:
  platform::MemoryLine* client_ = nullptr;
};

// A client that refused to suppress go-ahead shows a prompt once GA comes:
// GA follows each prompt that waits, once for all that went before it, and
// not again for a key the prompt ignores.
TEST_F(TelnetConsole, EachWaitingPromptIsFollowedByGoAheadForAClientThatWaitsForIt) {
  client().Deliver(kRefuseGoAhead);
  client().DeliverAt(1000, "x");
  client().DeliverAt(2000, "1");
  client().DeliverAt(3000, " ");
  RunRemote([&] {
    WriteBoth("Menu? ");
    WriteBoth(ShortText(1, GetHotKey("12", ' ')));
    PressAnyKey();
  });
  // Binary was never agreed: each CR of the erase that no LF follows is CR NUL.
  EXPECT_EQ(client().Sent(), "Menu? " + kGoAhead + "1Press any key to continue..." + kGoAhead +
                                 std::string("\r\0", 2) + std::string(28, ' ') + "\r");
}

TEST_F(TelnetConsole, NoGoAheadForAClientThatSuppressesIt) {
  client().Deliver("\xff\xfd\x03");  // DO SUPPRESS-GO-AHEAD
  client().DeliverAt(1000, "1");
  RunRemote([&] {
    WriteBoth("Menu? ");
    GetHotKey("12", ' ');
  });
  EXPECT_EQ(client().Sent(), "Menu? ");
}

// A client that sends its Enter as a LF alone answers the prompts that
// take Enter: the date prompt's default here.
TEST_F(TelnetConsole, ALineFeedAloneIsTheCallersEnter) {
  client().DeliverAt(1000, "\n");
  ShortText date;
  RunRemote([&] { date = ReadDate("01-01-81"); });
  EXPECT_EQ(date, "01-01-81");
}

struct OpenCase {
  const char* name;
  bool dte_lock;
  std::int32_t baud_rate;
  std::uint16_t max_baud;
  // The UART's rate divisor, 115200 divided by the rate the port was opened at; it shows which of
  // the two rates was chosen.
  std::uint16_t divisor;
  bool cts_hold_and_dtr_flow;
};

class CallerPortOpen : public RemoteConsole, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(CallerPortOpen, SetsTheOptionsAndTheSpeed) {
  const OpenCase& c = GetParam();
  environment::Door().DteLock = c.dte_lock;
  environment::Door().BaudRate = c.baud_rate;
  environment::Door().MaxBaud = c.max_baud;
  RunRemote([&] {
    ASSERT_TRUE(PortIsOpen());
    const ComPort& p = ComPorts[1];
    EXPECT_EQ(p.RxSize, 4000);
    EXPECT_EQ(p.TxSize, 2000);
    EXPECT_TRUE(p.HonourXonXoff);
    EXPECT_TRUE(p.SendXonXoff);
    EXPECT_FALSE(p.KeepFlowChars);
    EXPECT_TRUE(p.RtsFlow);
    EXPECT_EQ(p.HoldOnCts, c.cts_hold_and_dtr_flow);
    EXPECT_EQ(p.DtrFlow, c.cts_hold_and_dtr_flow);
    // LineConfigure does not set these two, so they show the driver's own defaults: neither DSR
    // nor carrier detect holds the output back.
    EXPECT_FALSE(p.HoldOnDsr);
    EXPECT_FALSE(p.HoldOnDcd);
    platform::Uart8250& uart = *machine().serial().uart(1);
    EXPECT_EQ(uart.divisor(), c.divisor);
    EXPECT_EQ(uart.lcr(), 0x03);  // 8 data bits, 1 stop bit, no parity
    // DTR (1), RTS (2) and OUT2 (8), which on a PC lets the UART's interrupts through.
    EXPECT_EQ(uart.mcr(), 0x0B);
  });
  EXPECT_EQ(Console(), "");
}

// A locked port uses the connect rate: 115200 / 2400 = 48, and 115200 / 38400 = 3. An unlocked one
// uses the maximum: 115200 / 19200 = 6. In the last case 65536 + 9600 keeps only 9600 in its low
// 16 bits, which gives 12.
INSTANTIATE_TEST_SUITE_P(
    Remote, CallerPortOpen,
    ::testing::Values(OpenCase{"LockedAtTheConnectRate", true, 2400, 19200, 48, false},
                      OpenCase{"UnlockedAtTheMaximumRate", false, 2400, 19200, 6, true},
                      OpenCase{"Locked38400", true, 38400, 9600, 3, false},
                      // Only the low 16 bits of the connect rate count.
                      OpenCase{"LockedRateCutTo16Bits", true, 0x10000 + 9600, 19200, 12, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailedOpenCase {
  const char* name;
  std::uint8_t port;
  std::uint16_t max_baud;
  bool line_behind_com1;
  const char* notice;
};

// Builds its own harness instead of using the remote fixture, since whether COM1 has a line must
// be settled before the machine exists, and the open has to happen inside the body.
class CallerPortFails : public ::testing::TestWithParam<FailedOpenCase> {};

TEST_P(CallerPortFails, ShowsTheFourLinesAndEnds) {
  const FailedOpenCase& c = GetParam();
  platform::SimOptions options;
  options.serial_lines[0] = c.line_behind_com1;
  // The door data is global and keeps what earlier tests put there, so it starts afresh here.
  environment::Door() = environment::DoorInfo{};
  environment::Door().PortNumber = c.port;
  environment::Door().BaudRate = 19200;
  environment::Door().MaxBaud = c.max_baud;
  environment::SetCmdLine("");
  testing_support::SimHarness h(options);
  // Taken before the run and compared after it: a failed open must leave no heap block behind.
  std::size_t heap = h.machine().heap().MaxAvail();
  bool after = false;
  int code = h.Run([&] {
    // The driver's port table has to be set up before OpenCallerPort writes the console's settings
    // into it.
    ComInit();
    ConsoleInit();
    OpenCallerPort();
    after = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after);
  EXPECT_EQ(h.Console(), c.notice);
  EXPECT_EQ(h.machine().heap().MaxAvail(), heap);
  if (c.port == 1) {
    EXPECT_FALSE(ComPorts[1].IsOpen);
  }
}

// In the last case the port is not locked, so the rate comes from MaxBaud; its 0 is refused
// although BaudRate is 19200.
INSTANTIATE_TEST_SUITE_P(
    Remote, CallerPortFails,
    ::testing::Values(
        FailedOpenCase{"NoUartBehindTheLine", 1, 19200, false,
                       "Port failed the open - 001\r\nPort open error: 8\r\nPortnumber is 1\r\nAborting program...\r\n"},
        FailedOpenCase{"PortFive", 5, 19200, true,
                       "Port failed the open - 001\r\nPort open error: 1\r\nPortnumber is 5\r\nAborting program...\r\n"},
        FailedOpenCase{"NoMaximumRate", 1, 0, true,
                       "Port failed the open - 001\r\nPort open error: 2\r\nPortnumber is 1\r\nAborting program...\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace console
