#include "console/session_clock.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console_io.h"
#include "console/serial.h"
#include "tests/console/console_fixture.h"

namespace console {
namespace {

using console_testing::ConsoleFixture;
using console_testing::RemoteConsoleFixture;

struct MinutesCase {
  const char* name;
  std::int32_t this_time, time_on, extra_time;
  platform::DosTime now;
  std::uint16_t expected;
};

class MinutesLeftCases : public ::testing::TestWithParam<MinutesCase> {};

TEST_P(MinutesLeftCases, CountsAStartedMinute) {
  const MinutesCase& c = GetParam();
  testing_support::SimHarness harness(platform::SimOptions{.time = c.now});
  environment::Door() = environment::DoorInfo{};
  environment::Door().ThisTime = c.this_time;
  environment::Door().TimeOn = c.time_on;
  environment::Door().ExtraTime = c.extra_time;
  EXPECT_EQ(MinutesLeft(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Budget, MinutesLeftCases,
    ::testing::Values(MinutesCase{"OneMinuteAndABitLeft", 30, 36000, 0, {10, 29, 0, 0}, 2},
                      MinutesCase{"OneSecondLeftIsAMinute", 30, 36000, 0, {10, 29, 59, 0}, 1},
                      MinutesCase{"UsedUp", 30, 36000, 0, {10, 30, 0, 0}, 0},
                      MinutesCase{"LongUsedUp", 30, 36000, 0, {12, 0, 0, 0}, 0},
                      MinutesCase{"AtLogon", 30, 36000, 0, {10, 0, 0, 0}, 31},
                      MinutesCase{"AcrossMidnight", 30, 85800, 0, {0, 5, 0, 0}, 16},
                      MinutesCase{"ExtraTimeIsSeconds", 30, 36000, 120, {10, 29, 0, 0}, 4},
                      MinutesCase{"NegativeExtraTime", 30, 36000, -600, {10, 19, 0, 0}, 2},
                      // More than 16 bits hold stays at the most, not at 0.
                      MinutesCase{"HugeBudgetDoesNotWrap", 65535, 36000, 0, {10, 0, 0, 0}, 65535},
                      MinutesCase{"NothingGranted", 0, 0, 0, {10, 0, 0, 0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// When a pass of the key wait that found nothing may sleep until: the next
// second at which the minutes left change (the status rows; the time
// limit at 0), the warning or the log-off is due.
struct NextCheckCase {
  const char* name;
  std::int32_t this_time, time_on, extra_time;
  std::int32_t deadline;
  bool warned;
  std::int32_t now;
  std::int32_t expected;
};

class NextCheck : public ::testing::TestWithParam<NextCheckCase> {};

TEST_P(NextCheck, IsTheFirstSecondAtWhichACheckActs) {
  const NextCheckCase& c = GetParam();
  environment::Door() = environment::DoorInfo{};
  environment::Door().ThisTime = c.this_time;
  environment::Door().TimeOn = c.time_on;
  environment::Door().ExtraTime = c.extra_time;
  EXPECT_EQ(SecondsToNextCheck(InactivityWatch{c.deadline, c.warned}, c.now), c.expected);
}

// Enough minutes that the figure stays at its most and never changes.
constexpr std::int32_t kEndless = 70000;

INSTANTIATE_TEST_SUITE_P(
    Kinds, NextCheck,
    ::testing::Values(
        // 3590 s left (60 minutes shown); at 3539 it shows 59.
        NextCheckCase{"StatusRowsMinute", 60, 36000, 0, 36190, false, 36010, 51},
        NextCheckCase{"TimeLimit", 0, 36000, 30, 36180, false, 36000, 30},
        NextCheckCase{"TimeLimitDueNow", 0, 36000, 0, 36180, false, 36000, 0},
        NextCheckCase{"Warning", kEndless, 36000, 0, 36180, false, 36100, 21},
        NextCheckCase{"WarningDueNow", kEndless, 36000, 0, 36180, false, 36121, 0},
        NextCheckCase{"LogOffOnceWarned", kEndless, 36000, 0, 36180, true, 36150, 31},
        // A wait from 23:59:00: its deadline becomes 121 after midnight
        // (86399 taken off, not 86400), so the warning comes at 00:01:02
        // and the log-off at 00:02:02.
        NextCheckCase{"WarningAcrossMidnight", kEndless, 86340, 0, 86520, false, 86350, 50 + 62},
        NextCheckCase{"LogOffAcrossMidnight", kEndless, 86340, 0, 86520, true, 86350, 50 + 122},
        // Logon at 23:50 with 30 minutes; at 00:05:30, 870 s are left.
        NextCheckCase{"MinuteAfterMidnightSinceLogon", 30, 85800, 0, 510, false, 330, 31},
        // 210 s left at 23:59:50; the figure changes at 179, after midnight.
        NextCheckCase{"MinuteAcrossMidnight", 10, 86000, 0, 86570, false, 86390, 31}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionClock, ClockSecondsIsTheTimeOfDay) {
  testing_support::SimHarness harness(platform::SimOptions{.time = {23, 59, 59, 99}});
  EXPECT_EQ(ClockSeconds(), 86399);
  harness.machine().AdvanceMs(10);
  EXPECT_EQ(ClockSeconds(), 0);
}

class SessionClockTest : public ConsoleFixture {};

TEST_F(SessionClockTest, TimeUsedUpAtAPromptHangsUp) {
  environment::Door().ThisTime = 30;
  machine().SetTimeOfDay({10, 29, 58, 0});
  ClearConsole();
  bool after = false;
  int code = Run([&] {
    WriteBoth("Choice? ");
    WaitForKey();
    after = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after);
  EXPECT_EQ(Console(), "Choice? \r\n\r\nYOU HAVE RUN OUT OF LOGON TIME!\r\n");
  EXPECT_EQ(ClockSeconds(), 36000 + 30 * 60);
}

TEST_F(SessionClockTest, TimeLimitAlsoOnThePassThatReadAKey) {
  environment::Door().ThisTime = 30;
  machine().SetTimeOfDay({10, 30, 0, 0});
  Type({'x'});
  std::uint8_t got = 0;
  Run([&] { got = WaitForKey(); });
  EXPECT_EQ(got, 0);
  EXPECT_NE(Console().find("YOU HAVE RUN OUT OF LOGON TIME!"), std::string::npos);
}

const std::string kWarning =
    "\r\nYou have another minute to execute a\r\ncommand or you will be logged off!\r\n";
const std::string kLogOff =
    "\r\n\r\nYou are being logged off! \r\nYou have not pressed a key for 3 minutes!\r\n\r\n";

TEST_F(SessionClockTest, UnansweredPromptIsWarnedThenLoggedOff) {
  bool after = false;
  int code = Run([&] {
    WriteBoth("Your choice? ");
    WaitForKey();
    after = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after);
  // The prompt again after the warning is read back from the screen.
  EXPECT_EQ(Console(), "Your choice? \a\a\a" + kWarning + "Your choice? " + kLogOff);
  EXPECT_EQ(machine().Ticks(), 181'000u);  // a little over 180 s
  EXPECT_EQ(Row(1), "Your choice?");
}

// The wait sleeps from one of its checks to the next instead of looking
// every few milliseconds or every second: it wakes when the minutes left
// change (at 1, 61 and 121 s), for the warning (121 s, three bells) and
// for the log-off (181 s).
TEST_F(SessionClockTest, UnansweredPromptSleepsBetweenItsChecks) {
  std::uint64_t waits_before = machine().waits();
  Run([&] { WaitForKey(); });
  EXPECT_EQ(machine().Ticks(), 181'000u);
  EXPECT_LE(machine().waits() - waits_before, 3u + 3u + 1u);
}

// What the console shows of an unanswered prompt when the simulation is
// stopped at stop_ms.
std::string ShownBy(std::uint64_t stop_ms) {
  platform::SimOptions options;
  options.time_limit_ms = stop_ms;
  testing_support::SimHarness h(options);
  environment::Door() = environment::DoorInfo{};
  environment::Door().ThisTime = 60;
  environment::Door().TimeOn = 36000;
  environment::SetCmdLine("");
  EXPECT_THROW(h.Run([] {
    ConsoleInit();
    WriteBoth("? ");
    WaitForKey();
  }),
               platform::SimulationTimeout);
  return h.Console();
}

TEST(SessionClock, WarningComesALittleAfter120Seconds) {
  EXPECT_EQ(ShownBy(120'990), "? ");
  EXPECT_EQ(ShownBy(121'500), "? \a");  // inside the first second of bells
}

TEST_F(SessionClockTest, KeyEndsTheWindowAndTheNextWaitStartsAfresh) {
  TypeAt(170'000, {'a'});
  TypeAt(170'000 + 175'000, {'b'});
  std::string got;
  Run([&] {
    got.push_back(static_cast<char>(WaitForKey()));
    got.push_back(static_cast<char>(WaitForKey()));
  });
  EXPECT_EQ(got, "ab");
  // Each wait passed 120 s and was warned once; neither was logged off.
  EXPECT_EQ(Console(), "\a\a\a" + kWarning + "\a\a\a" + kWarning);
}

TEST_F(SessionClockTest, DeadlineCorrectedByOneSecondLessThanADay) {
  machine().SetTimeOfDay({23, 59, 0, 0});
  environment::Door().TimeOn = 86340;
  InactivityWatch watch;
  int code = Run([&] {
    watch = StartInactivityWatch();
    EXPECT_EQ(watch.deadline, 86520);
    CheckInactivity(watch);
    EXPECT_EQ(watch.deadline, 86520);  // not yet past midnight
    machine().SetTimeOfDay({0, 0, 0, 0});
    CheckInactivity(watch);
    EXPECT_EQ(watch.deadline, 121);
    CheckInactivity(watch);
    EXPECT_EQ(watch.deadline, 121);  // once only
    machine().SetTimeOfDay({0, 1, 1, 0});
    CheckInactivity(watch);
    EXPECT_FALSE(watch.warned);
    machine().SetTimeOfDay({0, 1, 2, 0});
    CheckInactivity(watch);
    EXPECT_TRUE(watch.warned);
    machine().SetTimeOfDay({0, 2, 1, 0});
    CheckInactivity(watch);
    ClearConsole();
    machine().SetTimeOfDay({0, 2, 2, 0});
    CheckInactivity(watch);
    ADD_FAILURE() << "the log-off should have ended the program";
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Console(), kLogOff);
}

TEST_F(SessionClockTest, WaitFromBeforeMidnightRunsOneSecondLonger) {
  machine().SetTimeOfDay({23, 59, 0, 0});
  std::uint64_t start = machine().Ticks();
  environment::Door().TimeOn = 86340;
  Run([&] { WaitForKey(); });
  EXPECT_EQ(machine().Ticks() - start, 182'000u);
}

TEST_F(SessionClockTest, LocalSessionHasNoStatusRows) {
  StatusUserLabel() = " Ned Varrick ";
  StatusDoorLabel() = " LISTARA Door from Ned Varrick ";
  harness_.Run([&] { ShowStatusLines(); });
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(3), "");
}

TEST_F(SessionClockTest, StatusRowsInYellowOnBlue) {
  DetectVideo();
  StatusUserLabel() = " Ned Varrick ";
  StatusDoorLabel() = " LISTARA Door from Ned Varrick ";
  machine().SetTimeOfDay({10, 15, 30, 0});
  DrawStatusRows();
  std::string user = " Ned Varrick  has 45 minutes left ";
  std::string door = " LISTARA Door from Ned Varrick ";
  // Row() leaves out the trailing blanks, the label's own last one too.
  EXPECT_EQ(Row(1) + " ", std::string((80 - user.size()) / 2, ' ') + user);
  EXPECT_EQ(Row(2) + " ", std::string((80 - door.size()) / 2, ' ') + door);
  EXPECT_EQ(Row(3), std::string(80, '\xCD'));
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(Attr(col, row), 0x1E) << col << "," << row;
  EXPECT_EQ(Console(), "");  // straight into video memory, never the byte stream

  // Whatever wrote over them since, in text or in colour, is drawn over again.
  PutTextAt(10, 1, 7, 0, "scrolled");
  PutTextAt(1, 3, 14, 0, "=");
  DrawStatusRows();
  EXPECT_EQ(Row(1) + " ", std::string((80 - user.size()) / 2, ' ') + user);
  EXPECT_EQ(Row(3), std::string(80, '\xCD'));
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(Attr(col, row), 0x1E) << col << "," << row;
}

// --- A remote caller on COM1.

class RemoteClock : public RemoteConsoleFixture {
 protected:
  void Label() {
    StatusUserLabel() = " Ned Varrick ";
    StatusDoorLabel() = " LISTARA Door from Ned Varrick ";
  }
};

TEST_F(RemoteClock, StatusRowsAtAPromptShowTheMinutesLeftInYellowOnBlue) {
  machine().SetTimeOfDay({10, 15, 30, 0});
  std::uint64_t start = machine().Ticks();
  line().DeliverAt(start + 1000, "k");
  RunRemote([&] {
    Label();
    WriteBoth("Choice? ");
    WaitForKey();
  });
  std::string user = " Ned Varrick  has 45 minutes left ";
  EXPECT_EQ(Row(1) + " ", std::string((80 - user.size()) / 2, ' ') + user);
  std::string door = " LISTARA Door from Ned Varrick ";
  EXPECT_EQ(Row(2) + " ", std::string((80 - door.size()) / 2, ' ') + door);
  EXPECT_EQ(Row(3), std::string(80, '\xCD'));
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(Attr(col, row), 0x1E) << col << "," << row;
  // The rows are the sysop's: neither the caller nor the byte stream sees them.
  EXPECT_EQ(line().Sent(), "Choice? ");
  EXPECT_EQ(Console(), "Choice? ");
}

TEST_F(RemoteClock, StatusRowsFollowTheClock) {
  machine().SetTimeOfDay({10, 58, 30, 0});
  std::uint64_t start = machine().Ticks();
  line().DeliverAt(start + 61'000, "k");  // 10:59:31: one minute and a bit left
  RunRemote([&] {
    Label();
    WaitForKey();
  });
  EXPECT_NE(Row(1).find(" Ned Varrick  has 1 minutes left"), std::string::npos) << Row(1);
}

TEST_F(RemoteClock, NoLabelsNoRowsButTheCarrierIsStillWatched) {
  line().SetCarrierAt(2000, false);
  bool after = false;
  int code = RunRemote([&] {
    WaitForKey();
    after = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after);
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(Console(), "\r\n");
  EXPECT_EQ(machine().Ticks(), 2000u);  // on the pass after the carrier went
  EXPECT_TRUE(line().dtr());
}

// COM1's line has no carrier, but a local session never looks at it.
TEST_F(SessionClockTest, LocalSessionMakesNoCarrierCheck) {
  machine().line(1).SetCarrier(false);
  TypeAt(2000, {'k'});
  std::uint8_t got = 0;
  int code = Run([&] {
    ComInit();
    OpenCallerPort();
    StatusUserLabel() = " Ned Varrick ";
    got = WaitForKey();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, 'k');
  EXPECT_EQ(Row(1), "");
}

// Time used up at a prompt: the message to caller and mirror, then the
// modem hang-up on the line with its pauses, and DTR dropped.
TEST_F(RemoteClock, TimeUsedUpAtAPromptHangsTheModemUp) {
  environment::Door().ThisTime = 30;
  machine().SetTimeOfDay({10, 29, 58, 0});
  std::uint64_t start = machine().Ticks();
  int code = RunRemote([&] {
    WriteBoth("Choice? ");
    WaitForKey();
  });
  EXPECT_EQ(code, 0);
  const std::string message = "Choice? \r\n\r\nYOU HAVE RUN OUT OF LOGON TIME!\r\n";
  EXPECT_EQ(Console(), message);
  EXPECT_EQ(line().Sent(), message + "\x01\x01\x01" "ATH\r");
  const auto& log = line().SentLog();
  ASSERT_EQ(log.size(), message.size() + 7);
  std::uint64_t limit = start + 2000;  // 10:30:00
  EXPECT_EQ(log[message.size() - 1].at_ms, limit);
  EXPECT_EQ(log[message.size()].at_ms, limit + 3200);
  EXPECT_EQ(log[message.size() + 3].at_ms, limit + 4800);
  EXPECT_FALSE(line().dtr());
  EXPECT_EQ(machine().Ticks(), limit + 6400);
}

TEST_F(RemoteClock, UnansweredPromptRingsTheCallerThenHangsUp) {
  int code = RunRemote([&] {
    WriteBoth("Your choice? ");
    WaitForKey();
  });
  EXPECT_EQ(code, 0);
  // The bells are the caller's; the warning and the prompt again go both ways.
  EXPECT_EQ(Console(), "Your choice? " + kWarning + "Your choice? " + kLogOff);
  EXPECT_EQ(line().Sent(), "Your choice? \a\a\a" + kWarning + "Your choice? " + kLogOff + "\x01\x01\x01" "ATH\r");
  EXPECT_FALSE(line().dtr());
}

// A caller who holds the output back with XOFF and never lets it go does
// not stop the clock: at a prompt (the warning's bells held back) and
// while a text is written, the time limit and the inactivity watch still
// end the session, the output left waits 16 s in all and is dropped, the
// modem is hung up and DTR dropped.
struct HoldCase {
  const char* name;
  std::int32_t this_time;  // minutes from 10:00:00
  bool at_a_prompt;
  std::string end_message;
  std::uint64_t limit_ms;  // when the limit is reached
};

class HeldOutput : public RemoteClock, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HeldOutput, EndsTheSessionAtItsLimit) {
  const HoldCase& c = GetParam();
  environment::Door().ThisTime = c.this_time;
  line().DeliverAt(1, "\x13");
  bool after = false;
  int code = RunRemote([&] {
    WriteBoth("Choice? ");
    machine().AdvanceMs(2);
    if (c.at_a_prompt)
      WaitForKey();
    else
      WriteBoth(std::string(200, '.'));
    after = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after);
  EXPECT_EQ(line().Sent(), "Choice? ");  // nothing got past the XOFF
  std::string shown = Console();
  EXPECT_TRUE(shown.ends_with(c.end_message)) << shown.substr(shown.size() > 120 ? shown.size() - 120 : 0);
  EXPECT_FALSE(line().dtr());
  machine().Delay(100);
  ASSERT_TRUE(line().hung_up());
  // 16 s for the output (counted in the clock's whole seconds), the hang-up
  // sequence's 6.4 s, the close's second for the byte still held.
  EXPECT_GE(line().hung_up_at_ms(), c.limit_ms + 15'000 + 6'400);
  EXPECT_LE(line().hung_up_at_ms(), c.limit_ms + 16'000 + 6'400 + 1'000 + 100);
}

const std::string kOutOfTime = "\r\n\r\nYOU HAVE RUN OUT OF LOGON TIME!\r\n";

INSTANTIATE_TEST_SUITE_P(
    Xoff, HeldOutput,
    ::testing::Values(HoldCase{"AtAPromptPastTheInactivityEnd", 60, true, kLogOff, 181'000},
                      HoldCase{"AtAPromptPastTheTimeLimit", 1, true, kOutOfTime, 60'000},
                      // Held from the start: 180 s of it is the inactivity end.
                      HoldCase{"WhileWritingPastTheInactivityEnd", 60, false, kLogOff, 180'000},
                      HoldCase{"WhileWritingPastTheTimeLimit", 1, false, kOutOfTime, 60'000}),
    [](const auto& info) { return std::string(info.param.name); });

// Held back within the limits and let go again, the output comes whole and
// in order, at a prompt (the warning) and while a text is written.
TEST_F(RemoteClock, OutputHeldWithinTheLimitsComesWholeAndInOrder) {
  line().DeliverAt(1, "\x13");
  line().DeliverAt(170'000, "\x11");
  RunRemote([&] {
    machine().AdvanceMs(2);
    WriteBoth("abcdefghijkl");  // the last character waits from 176 s
    EXPECT_EQ(machine().Ticks(), 170'000u);
  });
  EXPECT_EQ(line().Sent(), "abcdefghijkl");
  EXPECT_EQ(line().SentLog().front().at_ms, 170'000u);
  EXPECT_FALSE(line().hung_up());

  line().TakeSent();
  line().DeliverAt(machine().Ticks() + 1, "\x13");
  line().DeliverAt(machine().Ticks() + 150'000, "\x11");
  line().DeliverAt(machine().Ticks() + 160'000, "k");
  std::uint8_t key = 0;
  RunRemote([&] {
    WriteBoth("\r\nChoice? ");
    machine().AdvanceMs(2);
    key = WaitForKey();
  });
  EXPECT_EQ(key, 'k');
  EXPECT_EQ(line().Sent(), "\r\nChoice? \a\a\a" + kWarning + "Choice? ");
  EXPECT_FALSE(line().hung_up());
}

}  // namespace
}  // namespace console
