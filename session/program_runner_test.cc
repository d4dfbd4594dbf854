/*
 * Checks the program search and its completion codes with real shell scripts under DOS names. A
 * test writes its scripts into a scratch directory, builds a simulated machine whose drives and
 * PATH point there, calls RunProgram and looks at the console, the code or the simulated clock. A
 * script that echoes shows which candidate was picked; one that may not be executed brings up the
 * error box, which names the path.
 */
#include "session/program_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/sim_harness.h"

namespace session {
namespace {

using testing_support::SimHarness;
using testing_support::TempDir;

class RunProgramTest : public ::testing::Test {
 protected:
  // Drive C: is the scratch directory, D: its "door" subdirectory, which is
  // the current directory.
  std::unique_ptr<SimHarness> Machine(const std::string& path) {
    // Creates the directory that D: and the current directory stand on.
    dir.Write("door/.keep", "");
    return std::make_unique<SimHarness>(platform::SimOptions{
        .environment = {"LISTARA_DRIVE_C=" + dir.path(), "LISTARA_DRIVE_D=" + dir.Join("door"), "PATH=" + path},
        .host_cwd = dir.Join("door")});
  }
  // Mode 0644 leaves a file that the search finds but that cannot be started.
  void Program(const std::string& where, const std::string& body, mode_t mode = 0755) {
    dir.Write(where, "#!/bin/sh\n" + body);
    ::chmod(dir.Join(where).c_str(), mode);
  }
  TempDir dir;
};

TEST_F(RunProgramTest, ComBeforeExeInTheCurrentDirectory) {
  Program("door/PKZIP.COM", "echo com\n");
  Program("door/PKZIP.EXE", "echo exe\n");
  auto sim = Machine("");
  EXPECT_EQ(RunProgram("PKZIP", "a b"), 0);
  EXPECT_EQ(sim->Console(), "com\r\n");
}

TEST_F(RunProgramTest, ComAnywhereOnPathBeatsExeHere) {
  Program("door/PKZIP.EXE", "echo exe\n");
  Program("util/PKZIP.COM", "echo com\n");
  auto sim = Machine("C:\\UTIL");
  RunProgram("PKZIP", "");
  EXPECT_EQ(sim->Console(), "com\r\n");
}

TEST_F(RunProgramTest, FoundInTheSecondPathDirectoryAndNamedWhenItCannotStart) {
  Program("two/PKZIP.EXE", "exit 0\n", 0644);  // not executable
  auto sim = Machine("C:\\ONE;C:\\TWO");
  // Gives the search a real but empty directory to pass over before C:\TWO.
  dir.Write("one/.keep", "");
  EXPECT_EQ(RunProgram("PKZIP", ""), 5);
  std::string stars(49, '*');
  EXPECT_EQ(sim->Console(), stars + "\r\n Attempted to run PKZIP\r\n Passed control to C:\\TWO\\PKZIP.EXE\r\n"
                                    " Dos Return Code of (5) Access denied\r\n" + stars + "\r\n");
  EXPECT_GE(sim->machine().Ticks(), 500u);
}

TEST_F(RunProgramTest, BackslashOnlyWhereThePathEntryNeedsOne) {
  // With the bare "C:" the file is found in that drive's current directory, here the scratch root.
  struct Case {
    const char* path;
    const char* where;
    const char* shown;
  } cases[] = {
      {"C:", "PKZIP.EXE", " Passed control to C:PKZIP.EXE"},
      {"C:\\UTIL\\", "util/PKZIP.EXE", " Passed control to C:\\UTIL\\PKZIP.EXE"},
      {"C:\\UTIL", "util/PKZIP.EXE", " Passed control to C:\\UTIL\\PKZIP.EXE"},
  };
  for (const Case& c : cases) {
    // The cases share one scratch directory, so the previous case's file is cleared from both
    // places; removing what is absent is no error.
    std::filesystem::remove_all(dir.Join("util"));
    std::filesystem::remove(dir.Join("PKZIP.EXE"));
    Program(c.where, "exit 0\n", 0644);
    auto sim = Machine(c.path);
    EXPECT_EQ(RunProgram("PKZIP", ""), 5) << c.path;
    EXPECT_NE(sim->Console().find(c.shown), std::string::npos) << sim->Console();
  }
}

TEST_F(RunProgramTest, NameWithADotIsSearchedAsGiven) {
  Program("util/DSZ.COM", "exit 0\n");
  auto sim = Machine("C:\\UTIL");
  // The name has a dot, so the DSZ.COM on PATH is not tried and the result is the 255 of a failed
  // search.
  EXPECT_EQ(RunProgram("DSZ.EXE", "port 1"), 255);
  std::string stars(49, '*');
  EXPECT_EQ(sim->Console(), "\r\n" + stars + "\r\n Unable to find DSZ.EXE in your PATH!\r\n"
                                " Request to run this program has been ignored!\r\n" + stars + "\r\n");
  // No program was started, so the clock shows the half-second pause alone.
  EXPECT_EQ(sim->machine().Ticks(), 500u);
}

TEST_F(RunProgramTest, DirectoriesArePassedOver) {
  dir.Write("one/DSZ.COM/.keep", "");
  Program("two/DSZ.COM", "echo real\n");
  auto sim = Machine("C:\\ONE;C:\\TWO");
  EXPECT_EQ(RunProgram("DSZ", ""), 0);
  EXPECT_EQ(sim->Console(), "real\r\n");
}

TEST_F(RunProgramTest, ExitWordIsTheResult) {
  Program("door/RC3.EXE", "exit 3\n");
  Program("door/CTRLC.EXE", "kill -INT $$\n");
  auto sim = Machine("");
  EXPECT_EQ(RunProgram("RC3", ""), 3);
  // DOS puts the way a program ended in the high byte: 1 for Ctrl-C, with exit code 0, gives 1 *
  // 256 + 0 = 256.
  EXPECT_EQ(RunProgram("CTRLC", ""), 256);
}

}  // namespace
}  // namespace session
