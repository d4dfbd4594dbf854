// The local screen and keyboard in a real terminal: console_demo runs in an
// 80x25 tmux window, the test types at it with send-keys and reads the
// screen back with capture-pane, colours included. After every kind of end
// the terminal must be in the mode it was in before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_harness.h"
#include "tests/support/tmux_screen.h"

namespace {

using testing_support::Cell;
using testing_support::Output;
using testing_support::ParseCells;
using testing_support::Quote;
using testing_support::TempDir;

std::string Demo() { return std::string(LISTARA_BIN_DIR) + "/tools/console_demo"; }


class TmuxWindow {
 public:
  // Runs program in the window, from a shell that reports its exit status
  // and the terminal's mode before and after.
  explicit TmuxWindow(const std::string& program) : socket_(dir_.Join("tmux.sock")) {
    std::string run = "sh -c " + Quote("echo $$ > " + Quote(dir_.Join("pid")) + "; exec \"$0\"") + " " + Quote(program);
    std::string pane = "stty -g > " + Quote(dir_.Join("before")) + "; " + run + "; echo \"exit=$?\"; stty -g > " +
                       Quote(dir_.Join("after")) + "; sleep 60";
    Tmux("-f /dev/null new-session -d -x 80 -y 25 -s door " + Quote("env LANG=C.UTF-8 sh -c " + Quote(pane)));
  }
  ~TmuxWindow() { Tmux("kill-server"); }

  std::string Tmux(const std::string& args) { return Output("tmux -u -S " + Quote(socket_) + " " + args + " 2>&1"); }
  std::string Screen() { return Tmux("capture-pane -p -t door"); }
  std::string ColourScreen() { return Tmux("capture-pane -p -e -N -t door"); }
  void Keys(const std::string& keys) { Tmux("send-keys -t door " + keys); }
  std::string Pid() {
    std::string pid = dir_.Read("pid");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    return pid;
  }

  bool WaitFor(const std::string& text, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The terminal's mode after the program ended, against the one before.
  void ExpectModeRestored() {
    std::string before = dir_.Read("before"), after;
    for (int waited = 0; waited < 5000 && after.empty(); waited += 50) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      after = dir_.Read("after");
    }
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(after, before);
  }

 private:
  TempDir dir_;
  std::string socket_;
};

class TerminalSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(::access(Demo().c_str(), X_OK), 0) << Demo() << " is missing: build all targets first";
  }
};

TEST_F(TerminalSession, ShowsTheScreenInColourAndGivesTheTerminalBack) {
  TmuxWindow window(Demo());
  ASSERT_TRUE(window.WaitFor("Choice")) << window.Screen();
  std::string text = window.Screen();
  EXPECT_NE(text.find("╔══════════════════════════════╗"), std::string::npos) << text;
  EXPECT_NE(text.find("║       Listara console        ║"), std::string::npos) << text;
  EXPECT_NE(text.find("░▒▓█ ♥♦♣♠"), std::string::npos) << text;
  EXPECT_NE(text.find("Local Sysop  has 61 minutes left"), std::string::npos) << text;
  EXPECT_NE(text.find("A local notice on standard output"), std::string::npos) << text;

  std::vector<std::vector<Cell>> cells = ParseCells(window.ColourScreen());
  ASSERT_GE(cells.size(), 8u);
  // Row 1: the status row, yellow on blue across all 80 columns.
  ASSERT_GE(cells[0].size(), 80u);
  EXPECT_TRUE(cells[0][40].BrightYellow());
  EXPECT_EQ(cells[0][0].bg, 4);
  EXPECT_EQ(cells[0][79].bg, 4);
  EXPECT_EQ(cells[2][0].ch, "═");
  // Row 5: the box drawn through CON with ANSI colours.
  ASSERT_GE(cells[4].size(), 32u);
  EXPECT_EQ(cells[4][0].ch, "╔");
  EXPECT_TRUE(cells[4][0].BrightYellow());
  EXPECT_EQ(cells[4][0].bg, 4);
  // Row 8: red, then green text.
  EXPECT_EQ(cells[7][0].fg, 1);
  EXPECT_EQ(cells[7][4].fg, 2);

  window.Keys("q");
  ASSERT_TRUE(window.WaitFor("exit=0")) << window.Screen();
  window.ExpectModeRestored();
}

TEST_F(TerminalSession, FunctionAndAltKeysArriveAsTheirCodes) {
  TmuxWindow window(Demo());
  ASSERT_TRUE(window.WaitFor("Choice"));
  window.Keys("k");
  ASSERT_TRUE(window.WaitFor("Press a key:"));
  window.Keys("F1");
  ASSERT_TRUE(window.WaitFor("code 187")) << window.Screen();
  window.Keys("k");
  window.WaitFor("Press a key:", 2000);
  window.Keys("M-x");
  ASSERT_TRUE(window.WaitFor("code 173")) << window.Screen();
  window.Keys("d");
  ASSERT_TRUE(window.WaitFor("Date (MM-DD-YY):"));
  window.Keys("1 2 BSpace 0 3 1 9 9");
  ASSERT_TRUE(window.WaitFor("10-31-99")) << window.Screen();
  window.Keys("Enter");
  ASSERT_TRUE(window.WaitFor("Date 10-31-99")) << window.Screen();
  window.Keys("M-F2");
  ASSERT_TRUE(window.WaitFor("exit=0")) << window.Screen();
  window.ExpectModeRestored();
}

TEST_F(TerminalSession, RunTimeErrorStillGivesTheTerminalBack) {
  TmuxWindow window(Demo());
  ASSERT_TRUE(window.WaitFor("Choice"));
  window.Keys("e");
  ASSERT_TRUE(window.WaitFor("exit=201")) << window.Screen();
  // The door's last screen stays readable after it ends.
  EXPECT_NE(window.Screen().find("Runtime error 201 at "), std::string::npos) << window.Screen();
  window.ExpectModeRestored();
}

// SIGTERM ends the program in order: exit code 0.
TEST_F(TerminalSession, EndedBySignalGivesTheTerminalBack) {
  TmuxWindow window(Demo());
  ASSERT_TRUE(window.WaitFor("Choice"));
  std::string pid = window.Pid();
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  ASSERT_TRUE(window.WaitFor("exit=0")) << window.Screen();
  window.ExpectModeRestored();
}

}  // namespace
