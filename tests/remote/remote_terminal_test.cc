// A remote session on the sysop's own terminal: the door runs in an 80x25
// tmux window with a pty caller on COM1, and the screen is read back with
// its colours. The status rows at the top are the sysop's alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/remote/remote_fixture.h"
#include "tests/support/tmux_screen.h"

namespace {

using remote_testing::CallerLine;
using remote_testing::LineKind;
using remote_testing::RemoteBbs;
using testing_support::Cell;
using testing_support::Output;
using testing_support::Quote;


// The door needs a real terminal for its sysop screen, so tmux supplies one and the test reads it
// back. A pty caller is used because the door can open that line by its path, with no descriptor
// to inherit through tmux.
TEST(RemoteTerminal, StatusRowsInYellowOnBlueWithTheMinutesLeft) {
  if (std::system("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  std::string door = testing_support::ListaraBinary();
  ASSERT_EQ(::access(door.c_str(), X_OK), 0) << door << " is missing: build all targets first";
  CallerLine line(LineKind::kPty);
  ASSERT_TRUE(line.ok());
  RemoteBbs bbs;
  testing_support::TempDir tmux_dir;
  // A socket of its own makes this a separate tmux server, so the kill-server at the end cannot
  // touch other sessions.
  std::string tmux = "tmux -u -S " + Quote(tmux_dir.Join("tmux.sock")) + " ";

  // The exit code is printed on the screen because the door is not this test's child; the sleep
  // keeps the pane open long enough to read it.
  std::string run = "env LANG=C.UTF-8 LISTARA_DRIVE_C=" + Quote(bbs.dir.path()) +
                    " LISTARA_COM1=" + Quote(line.spec()) + " " + Quote(door) + " " + Quote("/LOG=C:\\SF\\CALLERS.LOG") +
                    "; echo exit=$?; sleep 60";
  // Quoted twice: the inner layer is for the shell tmux starts, the outer for the one that runs
  // tmux.
  Output(tmux + "-f /dev/null new-session -d -x 80 -y 25 -c " + Quote(bbs.bbs.door_dir) + " -s door " +
         Quote("sh -c " + Quote(run)) + " 2>&1");

  std::string got;
  ASSERT_TRUE(line.ReadUntil("Press any key to continue...", got)) << got;
  std::string screen;
  // The caller's prompt does not prove tmux has drawn the rows yet, so the screen is polled, 100
  // times at most.
  for (int waited = 0; waited < 5000; waited += 50) {
    screen = Output(tmux + "capture-pane -p -t door 2>&1");
    if (screen.find("minutes left") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The caller never sees the rows.
  EXPECT_EQ(got.find("minutes left"), std::string::npos);

  // -e keeps the colours and -N the trailing blanks, without which row 1 would end before column
  // 80.
  std::vector<std::vector<Cell>> cells = testing_support::ParseCells(Output(tmux + "capture-pane -p -e -N -t door 2>&1"));
  ASSERT_GE(cells.size(), 3u) << screen;
  std::string row1, row3;
  for (const Cell& c : cells[0]) row1 += c.ch;
  for (const Cell& c : cells[2]) row3 += c.ch;
  // The fixture's drop file grants this_time = 60.
  EXPECT_TRUE(std::regex_search(row1, std::regex("^ +Demo Caller  has 6[01] minutes left +$"))) << screen;
  EXPECT_NE(cells[1].size(), 0u);
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "═";
  EXPECT_EQ(row3, rule) << screen;
  for (int row = 0; row < 3; ++row) {
    ASSERT_GE(cells[static_cast<std::size_t>(row)].size(), 80u) << "row " << row + 1 << "\n" << screen;
    // Both edges and the middle, so blank cells must carry the colours too.
    for (int col : {0, 30, 79}) {
      const Cell& c = cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
      EXPECT_TRUE(c.BrightYellow()) << "row " << row + 1 << " column " << col + 1;
      EXPECT_EQ(c.bg, 4) << "row " << row + 1 << " column " << col + 1;
    }
  }

  // The caller drops the call: the door ends.
  line.HangUpCaller();
  bool ended = false;
  for (int waited = 0; waited < 5000 && !ended; waited += 50) {
    // A plain capture, without -e, so no colour codes can split the text searched for.
    ended = Output(tmux + "capture-pane -p -t door 2>&1").find("exit=0") != std::string::npos;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(ended) << Output(tmux + "capture-pane -p -t door 2>&1");
  Output(tmux + "kill-server 2>&1");
}

}  // namespace
