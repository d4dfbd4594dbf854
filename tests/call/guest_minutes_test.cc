// Callers across a day: listara-call writes each call's drop file with the
// logon time of that call, so every caller gets the template's minutes,
// whenever in the day (or on whichever day) they call. The door runs
// in-process on the simulated machine, its clock set to the time of the
// call, on the drop file listara-call would write then.
#include <gtest/gtest.h>

#include <string>

#include "call/guest_drop.h"
#include "platform/serial_line_memory.h"
#include "runtime/command_tail.h"
#include "session/program.h"
#include "tests/support/session_bbs.h"

namespace {

using testing_support::SessionBbs;
using testing_support::SimHarness;

struct CallTime {
  const char* name;
  platform::DosDate date;
  platform::DosTime time;
  std::uint64_t quit_after_ms;  // Q at the menu this long after the call came
  int minutes_at_quit;
};

void PrintTo(const CallTime& c, std::ostream* os) { *os << c.name; }

const CallTime kCallTimes[] = {
    {"HalfPastMidnight", {1994, 3, 15, 2}, {0, 30, 0, 0}, 60'000, 60},
    {"TenInTheMorning", {1994, 3, 15, 2}, {10, 0, 0, 0}, 60'000, 60},
    // The call goes on past midnight: the door counts the new day on.
    {"AMinuteBeforeMidnight", {1994, 3, 15, 2}, {23, 59, 0, 0}, 120'000, 59},
    {"TheNextDay", {1994, 3, 16, 3}, {10, 5, 0, 0}, 60'000, 60},
};

class GuestAcrossADay : public ::testing::TestWithParam<CallTime> {
 protected:
  void TearDown() override { runtime::SetCommandTail(""); }
};

TEST_P(GuestAcrossADay, EachCallGetsTheTemplatesMinutes) {
  const CallTime& c = GetParam();
  SessionBbs bbs;
  call::GuestTemplate guest{"Guest", 50, 60, true, 19200};
  std::int32_t seconds = (c.time.hour * 60 + c.time.minute) * 60 + c.time.second;
  bbsfiles::WriteHostFile(bbs.door_dir + "/SFDOORS.DAT", call::GuestDropFile(guest, 3, seconds));
  SimHarness sim(platform::SimOptions{.date = c.date,
                                      .time = c.time,
                                      .environment = {"LISTARA_DRIVE_C=" + bbs.dir.path()},
                                      .host_cwd = bbs.door_dir});
  runtime::SetCommandTail(" /LOG=C:\\SF\\CALLERS.LOG");
  platform::MemoryLine& line = sim.machine().line(1);
  line.DeliverAt(1000, " ");
  line.DeliverAt(c.quit_after_ms, "Q");
  EXPECT_EQ(sim.Run(session::ListaraProgram), 0);
  std::string log = bbs.PrivateLog();
  EXPECT_NE(log.find("Guest began Listara with 61 minutes left\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(".   Option Q selected with " + std::to_string(c.minutes_at_quit) + " minutes left\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(line.Sent().find("YOU HAVE RUN OUT OF LOGON TIME!"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Calls, GuestAcrossADay, ::testing::ValuesIn(kCallTimes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
