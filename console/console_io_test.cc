#include "console/console_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/session_clock.h"
#include "environment/switches.h"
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

class ConsoleIo : public ConsoleFixture {};

// --- Hot-key prompt.

struct HotKeyCase {
  const char* name;
  const char* allowed;
  char enter_key;
  std::vector<Key> keys;
  char expected;
};

class HotKey : public ConsoleFixture, public ::testing::WithParamInterface<HotKeyCase> {};

TEST_P(HotKey, TakesTheFirstAllowedKey) {
  const HotKeyCase& c = GetParam();
  for (const Key& k : c.keys) keys().TypeKey(k.bios);
  char got = 0;
  Run([&] { got = GetHotKey(c.allowed, c.enter_key); });
  EXPECT_EQ(got, c.expected);
  EXPECT_EQ(Console(), "");  // nothing is echoed
}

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

const std::string kRubOut = "\b \b";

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
  int result;  // -1: the key has no code and is skipped
};

TEST_F(ConsoleIo, ReadLocalKeyMapsExtendedKeys) {
  const ScanCase cases[] = {{15, 143}, {25, 153}, {26, -1},  {29, -1},  {30, 158},  {38, 166},  {39, -1},
                            {44, 172}, {50, 178}, {51, -1},  {59, 187}, {68, 196},  {69, -1},   {71, 199},
                            {73, 201}, {74, -1},  {75, 203}, {76, -1},  {77, 205},  {78, -1},   {79, 207},
                            {105, 233}, {127, 255}, {128, 134}, {133, 139}, {140, 146}, {141, -1}, {0, -1}};
  for (const ScanCase& c : cases) {
    keys().TypeKey(platform::BiosKey{0, c.scan});
    keys().Type("z");
    std::uint8_t got = 0;
    Run([&] { got = ReadLocalKey(); });
    EXPECT_EQ(got, c.result < 0 ? 'z' : c.result) << "scan " << int(c.scan);
    keys().Flush();
  }
  Type({'a', Key('\xE9')});
  std::uint8_t a = 0, e = 0;
  Run([&] {
    a = ReadLocalKey();
    e = ReadLocalKey();
  });
  EXPECT_EQ(a, 'a');
  EXPECT_EQ(e, 0xE9);
}

TEST_F(ConsoleIo, WaitForKeySkipsLineFeedsNulsAndKeysWithoutCode) {
  Type({'\n', Key('\0'), Key::Extended(26), '\r'});
  std::uint8_t got = 0;
  Run([&] { got = WaitForKey(); });
  EXPECT_EQ(got, 13);
}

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
  EXPECT_EQ(Console(), "Press any key to continue...\r" + std::string(28, ' ') + "\r");
  EXPECT_EQ(machine().Ticks(), 4000u);
  EXPECT_EQ(keys().flushes(), 1u);
  EXPECT_TRUE(keys().Exhausted());
}

// --- Output in a local session.

TEST_F(ConsoleIo, LocalOutputGoesToTheMirrorOnly) {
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

TEST_F(ConsoleIo, MirrorClosedByTheExitProcedure) {
  Run([&] {
    WriteBoth("open");
    ConsoleExit();
    WriteBoth("closed");
  });
  EXPECT_EQ(Console(), "open");
}

void MarkPrevious();
bool g_previous_ran = false;
void MarkPrevious() { g_previous_ran = true; }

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

}  // namespace
}  // namespace console
