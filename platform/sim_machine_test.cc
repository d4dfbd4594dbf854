#include "platform/sim_machine.h"

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "tests/support/sim_harness.h"

namespace platform {
namespace {

TEST(SimMachine, ClockMovesOnlyWhenTheProgramWaits) {
  SimMachine m(SimOptions{.date = {1995, 12, 31, 0}, .time = {23, 59, 59, 50}});
  EXPECT_EQ(m.Time().second, 59);
  m.Delay(600);
  DosTime t = m.Time();
  DosDate d = m.Date();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 10);
  EXPECT_EQ(d.year, 1996);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.day_of_week, 1);  // a Monday
}

TEST(SimMachine, SetTimeOfDayGoesForwardThroughMidnight) {
  SimMachine m(SimOptions{.time = {23, 0, 0, 0}});
  m.SetTimeOfDay(DosTime{0, 5, 0, 0});
  EXPECT_EQ(m.Ticks(), 65u * 60 * 1000);
  EXPECT_EQ(m.Date().day, 16);
}

TEST(SimMachine, KeyCheckIdlesOnlyInABusyLoop) {
  SimMachine m;
  m.keys().TypeAt(1000, "x");
  m.Delay(10);
  std::uint64_t before = m.Ticks();
  EXPECT_FALSE(m.KeyWaiting());  // right after a delay: no idle
  EXPECT_EQ(m.Ticks(), before);
  EXPECT_FALSE(m.KeyWaiting());  // busy loop: gives up a slice
  EXPECT_EQ(m.Ticks(), before + kIdleSliceMs);
  while (!m.KeyWaiting()) {
  }
  EXPECT_EQ(m.Ticks(), 1000u);  // woke exactly when the key came
  EXPECT_EQ(m.ReadKey().ascii, 'x');
}

// A key that reaches the buffer while the program serves (say in a clock
// read after its last look for keys) has left the host's descriptors: the
// wait that follows must not sleep over it.
TEST(SimMachine, AWaitDoesNotSleepOverInputServedInSinceTheLook) {
  SimMachine m;
  m.keys().TypeAt(0, "x");
  std::uint64_t mark = m.InputEvents();
  m.Time();  // serves: the key comes in here
  m.IdleUnlessInputSince(mark, 1000);
  EXPECT_EQ(m.Ticks(), 0u);
  EXPECT_EQ(m.ReadKey().ascii, 'x');
  mark = m.InputEvents();
  m.IdleUnlessInputSince(mark, 1000);  // nothing came: a whole wait
  EXPECT_EQ(m.Ticks(), 1000u);
}

TEST(SimMachine, StuckProgramTimesOut) {
  SimMachine m(SimOptions{.time_limit_ms = 1000});
  EXPECT_THROW(m.ReadKey(), SimulationTimeout);
}

}  // namespace
}  // namespace platform
