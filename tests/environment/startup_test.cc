// The door-environment start-up steps together on the demo BBS: the
// command line with its switch file, the log setup, the drop file, the
// host settings, and a line in each log. The host's files stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "environment/door_info.h"
#include "environment/drop_file.h"
#include "environment/host_settings.h"
#include "environment/logs.h"
#include "environment/switches.h"
#include "tests/environment/env_fixture.h"
#include "tools/bbs_writer.h"

namespace environment {
namespace {

// Runs the start-up steps as one program on a simulated machine whose drive C: is a scratch
// directory, then compares the directory tree before and after. A snapshot maps each regular
// file's path to its bytes and modification time, so a rewrite with identical bytes can still show
// as a change. Each test takes one snapshot, calls RunStartup, takes another, and removes the
// files the run may write before comparing the rest. The steps share process-wide state, which the
// fixture resets around each test.
struct Snapshot {
  std::string bytes;
  std::filesystem::file_time_type changed;
  bool operator==(const Snapshot&) const = default;
};

// Keys are full host paths under root, so a test must spell a path the same way to look it up or
// erase it. Directories are skipped.
std::map<std::string, Snapshot> TakeSnapshot(const std::string& root) {
  std::map<std::string, Snapshot> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[entry.path().string()] = {testing_support::ReadFile(entry.path().string()), entry.last_write_time()};
  return files;
}

class StartupTest : public ::testing::Test {
 protected:
  StartupTest()
      : bbs(bbsfiles::WriteDemoBbs(dir.path())),
        sim(platform::SimOptions{.environment = {"LISTARA_DRIVE_C=" + dir.path(), "PATH=C:\\TOOLS;C:\\SF", "LQ=QUA", "SFPATH=C:\\SF"},
                                 .host_cwd = bbs.door_dir}) {
    environment_test::ResetEnvironmentState();
  }
  ~StartupTest() override { environment_test::ResetEnvironmentState(); }

  // The start-up steps of this subsystem in their order, then what the
  // session driver does with them.
  int RunStartup(const std::string& tail) {
    runtime::SetCommandTail(tail);
    return sim.Run([] {
      BuildCmdLine();
      LogSetup();
      LoadDropFile();
      // The alert directory comes from the drop file, so this follows LoadDropFile and precedes
      // the SysopAlert call below.
      AlertDir() = Door().SystemPath;
      WriteLog(Door().UserName + " began Listara with 60 minutes left");
      CheckHostFiles(Door().SystemPath);
      LoadHostSettings(Door().SystemPath);
      SysopAlert("Test alert");
    });
  }

  // Declaration order matters: bbs is written into dir, and sim takes its drive and current
  // directory from both.
  testing_support::TempDir dir;
  bbsfiles::DemoBbs bbs;
  testing_support::SimHarness sim;
};

TEST_F(StartupTest, TheLoadersLeaveEveryHostFileAsItWas) {
  bbsfiles::WriteHostFile(dir.Join("TOOLS/LISTARA.CFG"), "/LOG=C:\\SF\\CALLERS.TMP ; the BBS's caller log\r\n");
  bbsfiles::WriteHostFile(dir.Join("SF/CALLERS.TMP"), "        Earlier caller\r\n");
  std::map<std::string, Snapshot> before = TakeSnapshot(dir.path());

  EXPECT_EQ(RunStartup(" /cmdline=LISTARA.CFG"), 0);
  // The switch file's line is appended after one space, without its comment or the blank before
  // the semicolon.
  EXPECT_EQ(CmdLine(), " /cmdline=LISTARA.CFG /LOG=C:\\SF\\CALLERS.TMP");
  EXPECT_EQ(Door().UserName, "Demo Caller");
  EXPECT_TRUE(SettingsLoaded());
  EXPECT_EQ(Node().ListingDir, "C:\\SF\\LISTS");
  EXPECT_EQ(System().AllAreasLevel, 200);
  EXPECT_EQ(sim.Console(), "");

  std::map<std::string, Snapshot> after = TakeSnapshot(dir.path());
  const std::string caller_log = dir.Join("SF/CALLERS.TMP"), alert_log = dir.Join("SF/HEYSYSOP.LOG");
  EXPECT_EQ(after[caller_log].bytes, "        Earlier caller\r\n        Demo Caller began Listara with 60 minutes left\r\n");
  EXPECT_NE(after[alert_log].bytes.find("      Test alert\r\n"), std::string::npos);
  // The alert log is erased from the second snapshot only, so the size check also requires that it
  // did not exist before the run.
  after.erase(caller_log);
  after.erase(alert_log);
  before.erase(caller_log);
  EXPECT_EQ(before.size(), after.size());
  for (const auto& [path, snapshot] : before) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(after.count(path));
    EXPECT_TRUE(after[path] == snapshot);
  }
  EXPECT_EQ(sim.machine().files().OpenCount(), 0u);
}

TEST_F(StartupTest, TheLocalTestModeWritesOnlyItsOwnDropFile) {
  const std::string drop = bbs.door_dir + "/SFDOORS.DAT";
  std::map<std::string, Snapshot> before = TakeSnapshot(dir.path());
  EXPECT_EQ(RunStartup(" /NOLOG /L"), 0);
  EXPECT_EQ(Door().UserName, "Sysop");
  EXPECT_TRUE(SettingsLoaded());
  EXPECT_NE(testing_support::ReadFile(drop), before[drop].bytes);
  std::map<std::string, Snapshot> after = TakeSnapshot(dir.path());
  // Erasing a missing key does nothing, so this works whether or not the alert log existed. The
  // caller log stays in the comparison, since /NOLOG must leave it alone.
  for (auto* files : {&before, &after}) {
    files->erase(drop);
    files->erase(dir.Join("SF/HEYSYSOP.LOG"));
  }
  EXPECT_TRUE(before == after);
}

}  // namespace
}  // namespace environment
