// The sharing emulation and the shared driver against real second
// processes: holdfile holding a file, and a forked appender. The retry
// logic itself is proven on the simulated clock; these few tests take real
// seconds on purpose.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hostdata/quern.h"
#include "hostdata/shared_text.h"
#include "tests/support/sim_harness.h"

// Runs the file-sharing code against other live processes, so the waits here are real time. Three
// tests start the holdfile tool through StartHoldfile, read the one line it prints to learn
// whether it has the file, and then time or check what follows; Holder owns that process and the
// pipe from it. The last test forks instead: parent and child append numbered lines to one log,
// and the parent then reads the log back to prove that no line was lost, doubled or mixed.
extern char** environ;

namespace hostdata {
namespace {

using platform::SimOptions;
using testing_support::SimHarness;
using testing_support::TempDir;

// A started holdfile: its pid and the first line it printed.
struct Holder {
  // -1 means nothing to reap. Wait() puts it back after reaping, so the destructor can't signal a
  // pid the system may have given to another process.
  pid_t pid = -1;
  int out = -1;
  std::string first_line;
  ~Holder() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
  // Blocks until the process ends by itself. Returns its exit status, or -1 if a signal ended it.
  int Wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Fills a caller's Holder rather than returning one, because gtest's ASSERT macros need a void
// function. A failed ASSERT leaves only this helper, so callers check first_line themselves.
void StartHoldfile(Holder& holder, const std::string& drive_c, const char* mode, const char* seconds,
                   const char* path) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> env_strings;
  // Inherited drive mappings are dropped, leaving C: as the child's only one.
  for (char** e = environ; e && *e; ++e)
    if (std::string_view(*e).rfind("LISTARA_DRIVE_", 0) != 0) env_strings.emplace_back(*e);
  env_strings.push_back("LISTARA_DRIVE_C=" + drive_c);
  std::vector<char*> env;
  // Pointers are taken only once env_strings is complete; a later push_back could move the strings
  // and leave them dangling.
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::string program = LISTARA_BIN_DIR "/tools/holdfile";
  std::vector<char*> argv = {program.data(), const_cast<char*>(mode), const_cast<char*>(seconds),
                             const_cast<char*>(path), nullptr};
  ASSERT_EQ(::posix_spawn(&holder.pid, program.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // With the parent's write end closed, a child that exits early gives end of file, which ends the
  // loop below instead of stalling it.
  holder.out = pipe_fds[0];
  // Its first line, within a few seconds.
  char c;
  pollfd pfd{holder.out, POLLIN, 0};
  while (::poll(&pfd, 1, 5000) == 1 && ::read(holder.out, &c, 1) == 1 && c != '\n')
    holder.first_line += c;
}

TEST(CrossProcess, OpenWaitsForAHolderThatLetsGo) {
  TempDir dir;
  dir.Write("sf/F.DAT", std::string(512, 'f'));
  Holder holder;
  StartHoldfile(holder, dir.path(), "0x12", "3", "C:\\SF\\F.DAT");
  // It names the host file the DOS name resolved to.
  ASSERT_EQ(holder.first_line, "held " + dir.path() + "/sf/F.DAT");
  SimHarness sim(SimOptions{.environment = {"LISTARA_DRIVE_C=" + dir.path()}, .real_time = true});
  ResetQuernSettings();
  QuernFile256 file;
  file.Init();
  std::uint64_t start = sim.machine().Ticks();
  file.Open("C:\\SF\\F.DAT", false, OpenReadShared);
  std::uint64_t waited = sim.machine().Ticks() - start;
  EXPECT_EQ(file.Status, 0);
  // The clock starts after holdfile has reported, so part of its 3 seconds may already be gone;
  // hence a lower bound of 2000.
  EXPECT_GE(waited, 2000u);
  EXPECT_LE(waited, 4500u);
  // 512 bytes count as 2, so the size is in records of 256 bytes.
  EXPECT_EQ(file.Size(), 2);
  file.Close();
  file.Done();
  EXPECT_EQ(holder.Wait(), 0);
}

TEST(CrossProcess, OpenGivesUpOnAHolderThatStays) {
  TempDir dir;
  dir.Write("F.DAT", "f");
  Holder holder;
  // 60 seconds outlasts the longest wait accepted below, so the open can't succeed by the holder
  // leaving; Holder's destructor stops it.
  StartHoldfile(holder, dir.path(), "0x12", "60", "C:\\F.DAT");
  ASSERT_EQ(holder.first_line, "held " + dir.path() + "/F.DAT");
  SimHarness sim(SimOptions{.environment = {"LISTARA_DRIVE_C=" + dir.path()}, .real_time = true});
  ResetQuernSettings();
  QuernFile file;
  file.Init(1);
  std::uint64_t start = sim.machine().Ticks();
  file.Open("C:\\F.DAT", false, OpenReadShared);
  std::uint64_t waited = sim.machine().Ticks() - start;
  EXPECT_EQ(file.Status, 5);
  EXPECT_GE(waited, 9500u);
  EXPECT_LE(waited, 11500u);
  file.Done();
}

TEST(CrossProcess, HoldfileReportsAFailedOpen) {
  TempDir dir;
  Holder holder;
  StartHoldfile(holder, dir.path(), "0x40", "5", "C:\\MISSING.DAT");
  EXPECT_EQ(holder.first_line, "(2) File not found");
  EXPECT_EQ(holder.Wait(), 1);
}

constexpr int kLinesEach = 1000;

// The text follows from who and n alone, so the reader can rebuild any line and compare. For n =
// 44 the fill is 308 letters; for n = 45, 315 % 311 leaves 4.
std::string LineText(char who, int n) {
  // Lengths from 10 to over 300, so that many lines cross the 128-byte buffer.
  return std::string(1, who) + " " + std::to_string(n) + " " + std::string(n * 7 % 311, who);
}

// Appends this process's lines one log call at a time, as the logs do.
int AppendLines(const std::string& dir, char who) {
  // Built after the fork, so each process has its own simulated machine.
  SimHarness sim(SimOptions{.environment = {"LISTARA_DRIVE_C=" + dir}, .host_cwd = dir, .real_time = true});
  int failures = 0;
  for (int n = 0; n < kLinesEach; ++n) {
    runtime::TextFile log;
    AssignShared(log, "C:\\SHARED.LOG");
    if (log.Append() != 0) {
      ++failures;
      continue;
    }
    log.WriteLine(LineText(who, n));
    log.Close();
  }
  return failures;
}

TEST(CrossProcess, TwoAppendersLoseNoLineAndNeverMix) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    char go = 'g';
    // _exit keeps the child from returning into gtest and running the remaining tests. Status 3
    // means the start signal failed, 1 that an append did.
    if (::write(ready[1], &go, 1) != 1) ::_exit(3);
    ::close(ready[1]);
    ::_exit(AppendLines(dir.path(), 'B') == 0 ? 0 : 1);
  }
  ::close(ready[1]);
  char go = 0;
  // Holds the parent until the child is running, so that the two loops overlap.
  ASSERT_EQ(::read(ready[0], &go, 1), 1);
  ::close(ready[0]);
  int parent_failures = AppendLines(dir.path(), 'A');
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(parent_failures, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::string all = dir.Read("SHARED.LOG");
  std::map<char, std::set<int>> seen;
  std::map<char, int> last = {{'A', -1}, {'B', -1}};
  std::size_t start = 0, lines = 0, bad = 0;
  while (start < all.size()) {
    std::size_t end = all.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "text after the last line end";
    std::string line = all.substr(start, end - start);
    start = end + 2;
    ++lines;
    std::istringstream fields(line);
    char who = 0;
    int n = -1;
    fields >> who >> n;
    // Comparing the whole line catches a mix that still starts with a valid letter and number.
    if ((who != 'A' && who != 'B') || n < 0 || n >= kLinesEach || line != LineText(who, n)) {
      if (++bad <= 3) ADD_FAILURE() << "mixed or broken line: " << line.substr(0, 60);
      continue;
    }
    seen[who].insert(n);
    EXPECT_GT(n, last[who]) << "each process's lines keep their order";
    last[who] = n;
  }
  EXPECT_EQ(bad, 0u);
  // 2000 lines in all, with 1000 different numbers from each process, means each line is there
  // exactly once.
  EXPECT_EQ(lines, 2u * kLinesEach);
  EXPECT_EQ(seen['A'].size(), static_cast<std::size_t>(kLinesEach));
  EXPECT_EQ(seen['B'].size(), static_cast<std::size_t>(kLinesEach));
}

}  // namespace
}  // namespace hostdata
