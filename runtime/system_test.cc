/*
 * Runs small programs through Run and checks how they end: the order of the exit chain, the exit
 * code and the error address. Exit procedures leave marks in a shared trace, which the tests
 * compare with the expected order. Each procedure puts its remembered predecessor back before it
 * does anything else, so the walk goes on even when it halts.
 */
#include "runtime/system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sim_harness.h"

namespace runtime {
namespace {

// Plain globals, since an exit procedure is a bare function pointer and can carry no state of its
// own.
std::vector<std::string> g_trace;
ExitProcedure g_saved_a = nullptr;
ExitProcedure g_saved_b = nullptr;

void ExitA() {
  SetExitProc(g_saved_a);
  g_trace.push_back("A");
}
void ExitB() {
  SetExitProc(g_saved_b);
  g_trace.push_back("B:" + std::to_string(ExitCode()) + (ErrorAddr() ? ":error" : ":halt"));
}
void ExitBHalts() {
  SetExitProc(g_saved_b);
  g_trace.push_back("B");
  Halt(7);  // a halt inside an exit procedure ends only that procedure
}

// ExitA goes in first and so runs last. Run empties the chain at its start, which makes g_saved_a
// null, the end of the walk.
void InstallBoth(ExitProcedure b) {
  g_saved_a = ExitProc();
  SetExitProc(ExitA);
  g_saved_b = ExitProc();
  SetExitProc(b);
}

void DeepHalt(int depth, int code);
void (*volatile g_next)(int, int) = DeepHalt;  // keeps the compiler from folding the recursion

void DeepHalt(int depth, int code) {
  if (depth > 0) {
    g_next(depth - 1, code);
    return;
  }
  // Reached at depth 0, so the halt has to unwind all the recursive calls above it to get back to
  // Run.
  Halt(code);
}

class ExitChainTest : public ::testing::Test {
 protected:
  // Cleared once per test, not per Run: a test with two runs sees the marks of both.
  void SetUp() override { g_trace.clear(); }
  testing_support::SimHarness sim;
};

TEST_F(ExitChainTest, HaltRunsChainNewestFirstOnce) {
  int code = runtime::Run([] {
    InstallBoth(ExitB);
    DeepHalt(20, 3);
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"B:3:halt", "A"}));
}

TEST_F(ExitChainTest, RunErrorGivesItsNumberAndAnAddress) {
  int code = runtime::Run([] {
    InstallBoth(ExitB);
    RunError(101);
  });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"B:101:error", "A"}));
  // The address outlives Run; only the start of the next Run or a later halt clears it.
  ASSERT_TRUE(ErrorAddr().has_value());
  EXPECT_NE(sim.Console().find("Runtime error 101 at "), std::string::npos);
}

TEST_F(ExitChainTest, HaltInsideExitProcedureGoesOnDownTheChain) {
  int code = runtime::Run([] {
    InstallBoth(ExitBHalts);
    Halt(0);
  });
  // The nested Halt(7) replaces the code 0 that started the ending, and A still runs.
  EXPECT_EQ(code, 7);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"B", "A"}));
}

void ExitReportsThenCleansUp() {
  SetExitProc(g_saved_b);
  bool completed = CompleteUnlessHalted([] {
    g_trace.push_back("report");
    Halt(0);  // the caller went away in the middle of it
  });
  // The guard has put back 101 over the 0 of the inner halt by the time this reads it.
  g_trace.push_back(completed ? "completed" : "cut short:" + std::to_string(ExitCode()));
}

TEST_F(ExitChainTest, AHaltInsideAGuardedStepEndsOnlyTheStep) {
  int code = runtime::Run([] {
    InstallBoth(ExitReportsThenCleansUp);
    RunError(101);
  });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"report", "cut short:101", "A"}));
  EXPECT_TRUE(ErrorAddr().has_value());
}

// A run-time error inside the step ends only the step; a halt still ends
// the program, inside an exit procedure or not.
TEST_F(ExitChainTest, AGuardedStepTakesRunTimeErrorsOnly) {
  int code = runtime::Run([] {
    EXPECT_FALSE(CompleteUnlessRunError([] { RunError(100); }));
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_FALSE(ErrorAddr().has_value());
    EXPECT_TRUE(CompleteUnlessRunError([] {}));
    g_trace.push_back("went on");
    // A halt passes through this guard, so the next mark is never made and the program ends with
    // 3.
    CompleteUnlessRunError([] { Halt(3); });
    g_trace.push_back("not reached");
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"went on"}));

  code = runtime::Run([] {
    InstallBoth(+[] {
      SetExitProc(g_saved_b);
      // Error 100 is swallowed and the code goes back to 5, the error that is ending the program.
      CompleteUnlessRunError([] { RunError(100); });
      g_trace.push_back("error kept:" + std::to_string(ExitCode()));
    });
    RunError(5);
  });
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(ErrorAddr().has_value());
  EXPECT_EQ(g_trace, (std::vector<std::string>{"went on", "error kept:5", "A"}));
}

TEST_F(ExitChainTest, ExitCodeKeepsLowEightBits) {
  // 0xFF04 & 0xFF leaves 4.
  EXPECT_EQ(runtime::Run([] { Halt(0xFF04); }), 4);
  EXPECT_EQ(runtime::Run([] {}), 0);
}

TEST_F(ExitChainTest, ErrorAddressIsStableForOneCallSite) {
  auto raise = [] { RunError(204); };
  runtime::Run(raise);
  std::optional<ErrorAddress> first = ErrorAddr();
  // Run clears the address first, so the second value is computed afresh from the same file name
  // and line.
  runtime::Run(raise);
  EXPECT_EQ(first, ErrorAddr());
}

}  // namespace
}  // namespace runtime
