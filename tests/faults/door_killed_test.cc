// The door killed outright (SIGKILL: the kernel's OOM killer, a sysop's
// kill -9) at any moment while PKZIP runs: nothing of the adapter's or of
// zip's outlives it, and the next session on the node, which zips again,
// leaves neither a work directory nor a list file behind.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>

#include "tests/faults/fault_support.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/door_prompts.h"
#include "tests/support/session_bbs.h"

namespace faults_testing {
namespace {

using testing_support::DoorProcess;
using testing_support::PassBanner;
using testing_support::SessionBbs;
using namespace door_prompts;

constexpr int kRuns = 20;

// Whether any process still has dir as its working directory, as the
// adapters and zip do; waits up to timeout_ms for the last to end.
bool SomebodyWorksIn(const std::string& dir, int timeout_ms) {
  for (long long end = remote_testing::NowMs() + timeout_ms;; ::usleep(2000)) {
    bool found = false;
    if (DIR* proc = ::opendir("/proc")) {
      while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::error_code error;
        auto cwd = std::filesystem::read_symlink(std::string("/proc/") + entry->d_name + "/cwd", error);
        if (!error && cwd == dir) found = true;
      }
      ::closedir(proc);
    }
    if (!found) return false;
    if (remote_testing::NowMs() >= end) return true;
  }
}

// What the node's directory holds of the adapter's and of the list's.
std::string Leftovers(const std::string& dir) {
  static const std::regex kListFile("LISTAR[0-9]+\\..*");
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename();
    if (name.starts_with(".pkzip-") || std::regex_match(name, kListFile)) names += name + " ";
  }
  return names;
}

TEST(DoorKilled, DuringPkzipLeavesNothingAfterTheNextSession) {
  if (!std::filesystem::exists("/usr/bin/zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
  SessionBbs bbs;
  // A zip that takes a moment to start, so that the kills fall before,
  // during and after its work.
  StandIns slow;
  slow.Add("zip", "sleep 0.02\nexec /usr/bin/zip \"$@\"");
  const std::string path = slow.PathSetting(LISTARA_BIN_DIR "/adapters:/usr/bin:/bin");
  std::mt19937 random(23);
  std::uniform_int_distribution<int> after_us(0, 50'000);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    DoorProcess door(bbs.Options({}, {path}));
    PassBanner(door);
    door.Send("1");
    ASSERT_TRUE(door.WaitFor(kZip)) << door.Output();
    door.Send("Y");
    ASSERT_TRUE(door.WaitFor("  -m   [Please Wait...]")) << door.Output();
    ::usleep(static_cast<useconds_t>(after_us(random)));
    door.Signal(SIGKILL);
    EXPECT_EQ(door.Finish(), 128 + SIGKILL);
    ASSERT_FALSE(SomebodyWorksIn(bbs.door_dir, 5000)) << "an adapter outlived the door";
    EXPECT_EQ(Leftovers(bbs.door_dir).find(".pkzip-"), std::string::npos) << Leftovers(bbs.door_dir);
  }

  // The next session: a caller on the node who zips the list and quits.
  bbsfiles::DropSpec drop = bbs.Drop();
  drop.port = 1;
  drop.baud_rate = 19200;
  bbs.WriteDrop(drop);
  remote_testing::CallerLine line(remote_testing::LineKind::kSocket);
  ASSERT_TRUE(line.ok());
  testing_support::DoorOptions options = bbs.Options({}, {path, "LISTARA_COM1=" + line.spec()});
  options.inherit_fds = line.inherit();
  DoorProcess door(options);
  std::string got;
  ASSERT_TRUE(line.ReadUntil(kAnyKey, got)) << got;
  line.Press(" ");
  ASSERT_TRUE(line.ReadUntil(kMenu, got)) << got;
  line.Press("1");
  ASSERT_TRUE(line.ReadUntil(kZip, got)) << got;
  line.Press("Y");
  ASSERT_TRUE(line.ReadUntil(kProtocols, got)) << got;
  EXPECT_NE(got.find("PKZIP ended with completion code of 0\r\n"), std::string::npos) << got;
  line.Press("Q");
  got.clear();
  ASSERT_TRUE(line.ReadUntil(kMenu, got)) << got;
  line.Press("Q");
  EXPECT_EQ(door.Finish(), 0) << door.Output();
  EXPECT_FALSE(SomebodyWorksIn(bbs.door_dir, 5000));
  EXPECT_EQ(Leftovers(bbs.door_dir), "");
}

}  // namespace
}  // namespace faults_testing
