// Where the journal goes when LISTARA_JOURNAL is not set: to standard error
// when something else than the local screen is there (a node script's
// redirection, a service manager's pipe), never onto the terminal that shows
// the local screen, and never to a caller whose connection is standard error
// too (inetd and its kind hand a program the connection on every
// descriptor).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/faults/terminal_door.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/door_process.h"
#include "tests/support/session_bbs.h"

namespace faults_testing {
namespace {

using testing_support::DoorOptions;
using testing_support::DoorProcess;
using testing_support::PassBanner;
using testing_support::ReadFile;
using testing_support::SessionBbs;

std::string Drain(int fd) {
  std::string got;
  char chunk[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) break;
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(JournalOnStderr, AnyOtherStderrGetsIt) {
  SessionBbs bbs;
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  DoorOptions options = bbs.Options();
  options.quiet_journal = false;
  options.stderr_fd = err[1];
  std::string journal;
  {
    DoorProcess door(options);
    ::close(err[1]);
    PassBanner(door);
    door.Send("Q");
    ASSERT_EQ(door.Finish(), 0) << door.Output();
    // The screen's bytes are the screen's alone.
    EXPECT_EQ(door.Output().find("listara["), std::string::npos);
    journal = Drain(err[0]);
  }
  ::close(err[0]);
  EXPECT_NE(journal.find(" node 3 start: caller \"Test Caller\""), std::string::npos) << journal;
  EXPECT_NE(journal.find(" node 3 end: Q with "), std::string::npos) << journal;
}

TEST(JournalOnStderr, NeverToTheCallersConnection) {
  remote_testing::RemoteBbs bbs;
  remote_testing::CallerLine line(remote_testing::LineKind::kSocket);
  ASSERT_TRUE(line.ok());
  DoorOptions options = bbs.Door(line);
  options.quiet_journal = false;
  options.stderr_fd = line.inherit().front();  // the connection on stderr too
  DoorProcess door(options);
  std::string got;
  ASSERT_TRUE(line.ReadUntil("Press any key to continue...", got)) << got;
  line.Press(" ");
  ASSERT_TRUE(line.ReadUntil("ENTER CHOICE [1 2 ? Q]? ", got)) << got;
  line.Press("q");
  ASSERT_TRUE(line.ReadUntil("< Returning to your Spitfire BBS >\r\n\r\n", got)) << got;
  EXPECT_EQ(door.Finish(), 0) << door.Output();
  got += line.ReadFor(200);
  EXPECT_EQ(got.find("listara["), std::string::npos) << got;
}

TEST(JournalOnStderr, NeverOnTheTerminalThatShowsTheScreen) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (bool stderr_elsewhere : {false, true}) {
    SCOPED_TRACE(stderr_elsewhere ? "stderr to a file" : "stderr on the terminal");
    SessionBbs bbs;
    std::string stderr_file = bbs.dir.Join("STDERR");
    TerminalDoor window(bbs.door_dir, {"LISTARA_DRIVE_C=" + bbs.dir.path()}, {"/LOG=C:\\SF\\CALLERS.LOG"},
                        stderr_elsewhere ? stderr_file : "");
    std::string pane = bbs.dir.Join("PANE");
    window.Tmux("pipe-pane -t door -o " + Quote("cat >> " + Quote(pane)));
    ASSERT_TRUE(window.WaitFor("Press any key to continue...")) << window.Screen();
    window.Keys("Space");
    ASSERT_TRUE(window.WaitFor("ENTER CHOICE [1 2 ? Q]?")) << window.Screen();
    window.Keys("q");
    ASSERT_TRUE(window.WaitFor("exit=0")) << window.Screen();
    // What the pane showed reaches the file through a cat of tmux's: wait
    // until it has the end too.
    std::string shown = ReadFile(pane);
    for (int waited = 0; waited < 5000 && shown.find("exit=0") == std::string::npos; waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      shown = ReadFile(pane);
    }
    EXPECT_NE(shown.find("exit=0"), std::string::npos) << "the pane's bytes were recorded";
    EXPECT_EQ(shown.find("listara["), std::string::npos) << shown;
    if (stderr_elsewhere) {
      EXPECT_NE(ReadFile(stderr_file).find(" end: Q with "), std::string::npos) << ReadFile(stderr_file);
    }
  }
}

}  // namespace
}  // namespace faults_testing
