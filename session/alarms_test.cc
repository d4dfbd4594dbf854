/*
 * Checks the alarms on a simulated machine by the tones it recorded and the time that passed on
 * its clock. Spans give each tone with its start and length, which suits the siren and the beep;
 * Calls give the bare sequence of settings, which suits the warble, whose tones take no simulated
 * time.
 */
#include "session/alarms.h"

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "runtime/command_tail.h"
#include "tests/support/sim_harness.h"

namespace session {
namespace {

using platform::ToneSpan;

class Alarms : public ::testing::Test {
 protected:
  // The command tail outlives a test, and a leftover "/SHHH" would silence the siren in the next
  // one.
  void TearDown() override { runtime::SetCommandTail(""); }
  std::vector<ToneSpan> Spans() { return sim.machine().tones().Spans(sim.machine().Ticks()); }
  testing_support::SimHarness sim;
};

TEST_F(Alarms, SirenIsFivePassesOf351TonesOf2Ms) {
  Siren();
  std::vector<ToneSpan> spans = Spans();
  // 500 to 1200 in steps of 2 is 351 tones a pass; the extra span is the closing silence.
  ASSERT_EQ(spans.size(), 5u * 351 + 1);
  for (int pass = 0; pass < 5; ++pass)
    for (int i = 0; i < 351; ++i) {
      const ToneSpan& s = spans[static_cast<std::size_t>(pass * 351 + i)];
      ASSERT_EQ(s.hz, 500 + 2 * i);
      ASSERT_EQ(s.length_ms, 2u);
    }
  EXPECT_EQ(spans.back().hz, 0);
  EXPECT_EQ(sim.machine().Ticks(), 5u * 351 * 2);
}

TEST_F(Alarms, KeyEndsSirenWithinOneToneAndStaysWaiting) {
  sim.machine().keys().Type("a");  // waiting before: read and thrown away
  sim.machine().keys().TypeAt(1001, "k");
  Siren();
  // The key is looked at after each 2 ms tone, so one arriving at 1001 ends the siren by 1003.
  EXPECT_LE(sim.machine().Ticks(), 1001u + 2);
  EXPECT_EQ(Spans().back().hz, 0);
  ASSERT_TRUE(sim.machine().KeyWaiting());
  EXPECT_EQ(sim.machine().ReadKey().ascii, 'k');
}

TEST_F(Alarms, OnlyAnExactFirstWordSilencesTheSiren) {
  struct Case {
    const char* tail;
    bool silent;
  } cases[] = {{" /SHHH /LOG=X", true}, {" /shhh", false}, {" /LOG=X /SHHH", false}, {" /SHHHH", false}};
  for (const Case& c : cases) {
    sim.machine().tones().Clear();
    runtime::SetCommandTail(c.tail);
    Siren();
    // Silent means no call at all, not even the one that turns the speaker off.
    EXPECT_EQ(sim.machine().tones().Calls().empty(), c.silent) << c.tail;
  }
  // The switch belongs to the siren alone: the other two alarms must still sound with it set.
  runtime::SetCommandTail(" /SHHH");
  sim.machine().tones().Clear();
  WarbleTimes(450, 550, 75, 1, false);
  ShortBeep();
  EXPECT_FALSE(sim.machine().tones().Calls().empty());
}

TEST_F(Alarms, WarbleTimesGivesWarblesAndPausesBetween) {
  WarbleTimes(450, 550, 75, 3, false);
  const std::vector<std::uint16_t>& calls = sim.machine().tones().Calls();
  // Each warble: five passes of four sweeps of 101 tones, then silence.
  ASSERT_EQ(calls.size(), 3u * (5 * 4 * 101 + 1));
  // Only the two pauses move the clock.
  EXPECT_EQ(sim.machine().Ticks(), 2u * 75);
  sim.machine().tones().Clear();
  WarbleTimes(450, 550, 75, 0, false);  // a count of 0 counts as 1
  EXPECT_EQ(sim.machine().tones().Calls().size(), 5u * 4 * 101 + 1);
  sim.machine().tones().Clear();
  Warble(600, 500);  // low above high: nothing but the final silence
  EXPECT_EQ(sim.machine().tones().Calls(), std::vector<std::uint16_t>{0});
}

TEST_F(Alarms, WarbleTimesStopsOnAKeyWhenAsked) {
  sim.machine().keys().Type("x");
  WarbleTimes(450, 550, 75, 3, true);
  // One whole warble is heard although the key was there from the start, since it is checked only
  // after a warble.
  EXPECT_EQ(sim.machine().tones().Calls().size(), 5u * 4 * 101 + 1);
  EXPECT_TRUE(sim.machine().KeyWaiting());
}

TEST_F(Alarms, ShortBeep) {
  ShortBeep();
  std::vector<ToneSpan> spans = Spans();
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], (ToneSpan{900, 0, 75}));
  EXPECT_EQ(spans[1], (ToneSpan{0, 75, 75}));
}

}  // namespace
}  // namespace session
