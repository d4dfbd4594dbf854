// How a stop asked for from outside (what the host's SIGHUP, SIGTERM and
// SIGINT become) reaches the program, on the simulated machine: only at a
// safe point, once, never a second end while the exit procedures run
// (there it only ends a wait for a key), and in a remote session a hang-up
// is the carrier lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/serial_line_memory.h"
#include "console/console_io.h"
#include "environment/door_info.h"
#include "runtime/command_tail.h"
#include "runtime/crt.h"
#include "runtime/system.h"
#include "session/program.h"
#include "tests/faults/fault_support.h"
#include "tests/support/session_bbs.h"

namespace faults_testing {
namespace {

using platform::Machine;
using platform::StopReason;
using testing_support::SimHarness;

int g_hook_calls = 0;
StopReason g_hook_reason = StopReason::kNone;
int g_calls_seen_in_handler = -1;

void CountingHook(StopReason reason) {
  ++g_hook_calls;
  g_hook_reason = reason;
}

void HandlerThatServes() {
  platform::M().Service();
  g_calls_seen_in_handler = g_hook_calls;
}

TEST(StopRequest, IsDeliveredOnlyAtASafePoint) {
  SimHarness sim;
  Machine& m = sim.machine();
  g_hook_calls = 0;
  m.SetStopHook(CountingHook);
  Machine::RequestStop(StopReason::kTerminate);
  Machine::RequestStop(StopReason::kInterrupt);  // the first one stands

  m.DisableInterrupts();
  m.Service();
  EXPECT_EQ(g_hook_calls, 0) << "not with interrupts held off";
  m.EnableInterrupts();
  m.SetVector(0x60, HandlerThatServes);
  m.RaiseInterrupt(0x60);
  EXPECT_EQ(g_calls_seen_in_handler, 0) << "not inside an interrupt handler";
  EXPECT_TRUE(m.InterruptsEnabled());

  m.Service();
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_hook_reason, StopReason::kTerminate);
  EXPECT_EQ(Machine::PendingStop(), StopReason::kNone);
  m.Service();
  EXPECT_EQ(g_hook_calls, 1) << "once";
  EXPECT_FALSE(Machine::HangUpSeen());

  Machine::RequestStop(StopReason::kHangUp);
  m.CheckStop();
  EXPECT_EQ(g_hook_reason, StopReason::kHangUp);
  EXPECT_TRUE(Machine::HangUpSeen()) << "a hang-up stays seen";
  m.SetStopHook(nullptr);
}

std::vector<std::string> g_trace;
runtime::ExitProcedure g_saved_exit = nullptr;

void ExitThatWaits() {
  runtime::SetExitProc(g_saved_exit);
  Machine::RequestStop(StopReason::kTerminate);
  runtime::Delay(100);
  g_trace.push_back("exit procedure done, code " + std::to_string(runtime::ExitCode()));
}

TEST(StopRequest, EndsTheProgramInOrderButNotASecondTime) {
  SimHarness sim;
  g_trace.clear();
  int code = sim.Run([] {
    g_saved_exit = runtime::ExitProc();
    runtime::SetExitProc(ExitThatWaits);
    Machine::RequestStop(StopReason::kTerminate);
    runtime::Delay(10);
    g_trace.push_back("not reached");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_trace, std::vector<std::string>{"exit procedure done, code 0"});

  // The same while the program ends with a code of its own.
  g_trace.clear();
  code = sim.Run([] {
    g_saved_exit = runtime::ExitProc();
    runtime::SetExitProc(ExitThatWaits);
    runtime::Halt(7);
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(g_trace, std::vector<std::string>{"exit procedure done, code 7"});
}

// Asks for a stop once the simulated clock reaches a time, as a signal
// would arrive while the door waits at a prompt.
class StopAt : public platform::Device {
 public:
  StopAt(Machine& machine, std::uint64_t at_ms, StopReason reason) : machine_(machine), at_ms_(at_ms), reason_(reason) {}
  void Poll() override {
    if (!sent_ && machine_.Ticks() >= at_ms_) {
      sent_ = true;
      Machine::RequestStop(reason_);
    }
  }
  std::optional<std::uint32_t> NextDeadlineMs() const override {
    if (sent_) return std::nullopt;
    std::uint64_t now = machine_.Ticks();
    return static_cast<std::uint32_t>(at_ms_ > now ? at_ms_ - now : 0);
  }

 private:
  Machine& machine_;
  std::uint64_t at_ms_;
  StopReason reason_;
  bool sent_ = false;
};

void ExitThatReportsAndCleansUp() {
  runtime::SetExitProc(g_saved_exit);
  runtime::CompleteUnlessHalted([] {
    console::PressAnyKey();
    g_trace.push_back("a key came");
  });
  Machine::RequestStop(StopReason::kTerminate);  // a second stop
  runtime::Delay(100);
  g_trace.push_back("cleaned up at " + std::to_string(platform::M().Ticks()) + ", code " +
                    std::to_string(runtime::ExitCode()));
}

// A stop while the exit procedures wait for a key (a report's "Press any
// key") ends that wait at once, not the exit procedures: the clean-up
// after it runs, the error's number stays the exit code, and a second
// stop changes nothing.
TEST(StopRequest, EndsAKeyWaitAmongTheExitProceduresAndNothingMore) {
  SimHarness sim;
  environment::Door() = environment::DoorInfo{};
  environment::Door().ThisTime = 60;
  environment::Door().TimeOn = 36000;
  StopAt stop(sim.machine(), 5000, StopReason::kTerminate);
  sim.machine().AddDevice(&stop);
  g_trace.clear();
  int code = sim.Run([] {
    console::ConsoleInit();
    g_saved_exit = runtime::ExitProc();
    runtime::SetExitProc(ExitThatReportsAndCleansUp);
    runtime::RunError(101);
  });
  sim.machine().RemoveDevice(&stop);
  EXPECT_EQ(code, 101);
  EXPECT_EQ(g_trace, std::vector<std::string>{"cleaned up at 5100, code 101"});
  EXPECT_TRUE(sim.Console().starts_with("Press any key to continue...Runtime error 101 at ")) << sim.Console();
}

class RemoteStop : public ::testing::TestWithParam<StopReason> {
 protected:
  void TearDown() override { runtime::SetCommandTail(""); }
};

// In a remote session at the menu: a hang-up is the lost-carrier end (an
// empty line on the local screen), a request to end a silent one; both go
// through the exit procedure, which removes the list and releases the port
// with DTR still up.
TEST_P(RemoteStop, AtTheMenuEndsThroughTheExitProcedure) {
  testing_support::SessionBbs bbs;
  bbsfiles::DropSpec drop = bbs.Drop();
  drop.time_on = 36000;
  drop.port = 1;
  drop.baud_rate = 19200;
  bbs.WriteDrop(drop);
  bbs.dir.Write("DOOR/LISTAR3.TXT", "a list of this session");
  runtime::SetCommandTail(" /LOG=C:\\SF\\CALLERS.LOG");
  SimHarness sim(platform::SimOptions{.environment = {"LISTARA_DRIVE_C=" + bbs.dir.path()}, .host_cwd = bbs.door_dir});
  platform::MemoryLine& line = sim.machine().line(1);
  line.DeliverAt(1000, " ");
  StopAt stop(sim.machine(), 5000, GetParam());
  sim.machine().AddDevice(&stop);
  EXPECT_EQ(sim.Run(session::ListaraProgram), 0);
  sim.machine().RemoveDevice(&stop);

  EXPECT_TRUE(line.Sent().ends_with("ENTER CHOICE [1 2 ? Q]? ")) << line.Sent();
  std::string shown = sim.Console();
  std::string menu_end = "ENTER CHOICE [1 2 ? Q]? ";
  EXPECT_TRUE(shown.ends_with(GetParam() == StopReason::kHangUp ? menu_end + "\r\n" : menu_end))
      << shown.substr(shown.size() - 40);
  EXPECT_TRUE(line.dtr());
  EXPECT_FALSE(line.hung_up());
  EXPECT_FALSE(bbs.dir.Exists("DOOR/LISTAR3.TXT"));
  EXPECT_TRUE(WholeLines(bbs.PrivateLog(), LogKind::kPrivate));
  EXPECT_GE(sim.machine().Ticks(), 5000u);
  EXPECT_LT(sim.machine().Ticks(), 6000u);
}

INSTANTIATE_TEST_SUITE_P(Reasons, RemoteStop,
                         ::testing::Values(StopReason::kHangUp, StopReason::kTerminate, StopReason::kInterrupt),
                         [](const auto& info) {
                           return std::string(info.param == StopReason::kHangUp      ? "HangUp"
                                              : info.param == StopReason::kTerminate ? "Terminate"
                                                                                     : "Interrupt");
                         });

}  // namespace
}  // namespace faults_testing
