// The logs under load: door processes log to the private log and to
// HEYSYSOP.LOG while the BBS appends to the same two files as fast as it
// can, with O_APPEND and without the doors' lock, as a BBS on Linux does.
// Nothing anybody wrote is lost and no line runs into another.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "environment/door_info.h"
#include "environment/logs.h"
#include "environment/switches.h"
#include "platform/host_machine.h"
#include "runtime/command_tail.h"
#include "runtime/system.h"
#include "tests/support/sim_harness.h"
#include "tools/bbs_writer.h"

namespace faults_testing {
namespace {

using testing_support::TempDir;

constexpr int kDoors = 3;
constexpr int kDoorLines = 600;  // to each log

// Long lines: more than the shared driver's 128-byte buffer, so that a
// line written in two parts would show.
std::string DoorText(int door, int n) {
  char text[48];
  std::snprintf(text, sizeof text, "Door %d line %05d ", door, n);
  return text + std::string(200, static_cast<char>('a' + door));
}

std::string BbsLine(int n) {
  char text[48];
  std::snprintf(text, sizeof text, "BBS-WRITER %07d\r\n", n);
  return text;
}

// One door: a process of its own on the host machine, logging through the
// door's own log calls. Ends with the program's exit code.
[[noreturn]] void RunDoor(const TempDir& dir, int door) {
  ::setenv("LISTARA_DRIVE_C", dir.path().c_str(), 1);
  if (::chdir(dir.Join("DOOR").c_str()) != 0) ::_exit(90);
  platform::HostMachine machine(platform::HostRole::kLookOnly);
  platform::SetMachine(&machine);
  const char* tail = " /LOG=C:\\SF\\CALLERS.LOG";
  runtime::SetCommandTail(tail);
  environment::SetCmdLine(tail);
  int code = runtime::Run([door] {
    environment::LogSetup();
    environment::Door().UserName = "Caller " + std::to_string(door);
    environment::AlertDir() = "C:\\SF\\";
    for (int n = 0; n < kDoorLines; ++n) {
      environment::WriteLog(DoorText(door, n));
      environment::SysopAlert(DoorText(door, n));
    }
  });
  platform::SetMachine(nullptr);
  ::_exit(code);
}

// The BBS: one write per line to each log in turn until stop closes;
// tells how many lines it wrote through count.
[[noreturn]] void RunBbs(const TempDir& dir, int stop, int count) {
  int logs[2] = {::open(dir.Join("SF/CALLERS.LOG").c_str(), O_WRONLY | O_APPEND),
                 ::open(dir.Join("SF/HEYSYSOP.LOG").c_str(), O_WRONLY | O_APPEND)};
  if (logs[0] < 0 || logs[1] < 0) ::_exit(91);
  ::fcntl(stop, F_SETFL, O_NONBLOCK);
  int n = 0;
  for (;;) {
    char c;
    if (::read(stop, &c, 1) == 0) break;
    for (int log : logs) {
      std::string line = BbsLine(n);
      if (::write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(92);
    }
    ++n;
  }
  if (::write(count, &n, sizeof n) != sizeof n) ::_exit(93);
  ::_exit(0);
}

// Every line of the log is a whole line of the BBS's or of a door's, and
// each one is there once, in the order it was written.
void ExpectEveryLineOnce(const std::string& log, const std::string& door_indent, int bbs_lines) {
  std::map<std::string, int> door_lines;  // text -> door
  int next_bbs = 0, bad = 0;
  std::map<int, int> next_of_door;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "the log ends in a cut line";
    std::string line = log.substr(start, end + 2 - start);
    start = end + 2;
    if (line == BbsLine(next_bbs)) {
      ++next_bbs;
      continue;
    }
    int door = 0, n = 0;
    if (line.starts_with(door_indent) &&
        std::sscanf(line.c_str() + door_indent.size(), "Door %d line %d", &door, &n) == 2 &&
        line == door_indent + DoorText(door, n) + "\r\n" && n == next_of_door[door]) {
      ++next_of_door[door];
      continue;
    }
    // The alert log's header, once a door.
    if (line.find(" issued warning on ") != std::string::npos) continue;
    if (++bad <= 3) ADD_FAILURE() << "lost or mixed: [" << line.substr(0, 80) << "]";
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(next_bbs, bbs_lines) << "the BBS's lines";
  for (int door = 1; door <= kDoors; ++door) EXPECT_EQ(next_of_door[door], kDoorLines) << "door " << door;
}

TEST(LogRace, DoorsAndTheBbsAppendingAtOnceLoseNothingAndMixNothing) {
  TempDir dir;
  dir.Write("SF/SFNODE.DAT", bbsfiles::NodeRecord("C:\\SF\\", "C:\\SF\\"));
  dir.Write("SF/SFSYSTEM.DAT", bbsfiles::SystemRecord(100));
  dir.Write("SF/CALLERS.LOG", "");
  dir.Write("SF/HEYSYSOP.LOG", "");
  dir.Write("DOOR/.keep", "");

  int stop[2], count[2];
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::pipe(count), 0);
  pid_t bbs = ::fork();
  ASSERT_GE(bbs, 0);
  if (bbs == 0) {
    ::close(stop[1]);
    ::close(count[0]);
    RunBbs(dir, stop[0], count[1]);
  }
  ::close(stop[0]);
  ::close(count[1]);
  std::vector<pid_t> doors;
  for (int door = 1; door <= kDoors; ++door) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(stop[1]);
      RunDoor(dir, door);
    }
    doors.push_back(pid);
  }
  for (pid_t pid : doors) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a door ended with " << status;
  }
  ::close(stop[1]);
  int bbs_lines = -1;
  EXPECT_EQ(::read(count[0], &bbs_lines, sizeof bbs_lines), static_cast<ssize_t>(sizeof bbs_lines));
  ::close(count[0]);
  int status = 0;
  ::waitpid(bbs, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the BBS ended with " << status;
  EXPECT_GT(bbs_lines, kDoorLines) << "the BBS wrote all the while";

  {
    SCOPED_TRACE("CALLERS.LOG");
    ExpectEveryLineOnce(dir.Read("SF/CALLERS.LOG"), "        ", bbs_lines);
  }
  {
    SCOPED_TRACE("HEYSYSOP.LOG");
    ExpectEveryLineOnce(dir.Read("SF/HEYSYSOP.LOG"), "      ", bbs_lines);
  }
}

}  // namespace
}  // namespace faults_testing
