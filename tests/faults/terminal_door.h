// The real door in a real terminal for the fault tests: an 80x25 tmux
// window, a shell around the door that records the terminal's mode before
// and after and the door's exit status.
#pragma once

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sim_harness.h"
#include "tests/support/tmux_screen.h"

namespace faults_testing {

using testing_support::Output;
using testing_support::Quote;

class TerminalDoor {
 public:
  // Runs the door in the window from a shell that records the terminal's
  // mode before and after, and the door's exit status (no core file). With
  // stderr_path, the door's stderr goes to that file instead of the window.
  TerminalDoor(const std::string& cwd, const std::vector<std::string>& env, const std::vector<std::string>& args,
               const std::string& stderr_path = "")
      : socket_(dir_.Join("tmux.sock")) {
    // As under a login shell: job control's signals have their usual
    // effect (the tmux server leaves them ignored).
    std::string door = "ulimit -c 0; cd " + Quote(cwd) + " && echo $$ > " + Quote(dir_.Join("pid")) +
                       " && exec env --default-signal=TTIN,TTOU";
    for (const std::string& e : env) door += " " + Quote(e);
    door += " " + Quote(LISTARA_BIN_DIR "/listara");
    for (const std::string& a : args) door += " " + Quote(a);
    if (!stderr_path.empty()) door += " 2>" + Quote(stderr_path);
    std::string pane = "stty -g > " + Quote(dir_.Join("before")) + "; sh -c " + Quote(door) +
                       "; echo \"exit=$?\"; stty -g > " + Quote(dir_.Join("after")) + "; sleep 60";
    Tmux("-f /dev/null new-session -d -x 80 -y 25 -s door " + Quote("env LANG=C.UTF-8 sh -c " + Quote(pane)));
  }
  ~TerminalDoor() { Tmux("kill-server"); }

  std::string Tmux(const std::string& args) { return Output("tmux -u -S " + Quote(socket_) + " " + args + " 2>&1"); }
  std::string Screen() { return Tmux("capture-pane -p -t door"); }
  void Keys(const std::string& keys) { Tmux("send-keys -t door " + keys); }
  bool WaitFor(const std::string& text, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Signal(int signal_number) {
    std::string pid = dir_.Read("pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(::kill(std::stoi(pid), signal_number), 0);
  }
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
  testing_support::TempDir dir_;
  std::string socket_;
};

inline bool HaveTmux() { return std::system("command -v tmux > /dev/null 2>&1") == 0; }

}  // namespace faults_testing
