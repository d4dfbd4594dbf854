/*
 * Runs the log setup, the private log and the sysop alerts as small whole programs on the
 * simulated machine, then reads back the files they leave. Each program has its own command tail
 * and begins with LogSetup, which clears the log path, the alert directory and the mark for the
 * header line. The host settings are not part of that state and outlast a program, so tests that
 * need them loaded again reset them first. Files are mostly compared whole, so a line too many, a
 * wrong indent or a lost older line fails. The exit code tells a normal end from a run-time error.
 */
#include "environment/logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "environment/door_info.h"
#include "tests/environment/env_fixture.h"
#include "tools/bbs_writer.h"

namespace environment {
namespace {

using environment_test::EnvTest;
using platform::SimMachine;

// The console must match this byte for byte, including the empty line at the start and the one
// after the example.
const char kMissingLog[] =
    "\r\n/LOG= keyword is missing (or has embedded spaces) !\r\n\r\n"
    "/LOG= must be used to specify the full drive:\\path\\log\r\n"
    "of the log file to be used! See the README.LOG file included...\r\n\r\n"
    "For example: /LOG=C:\\SF\\CALLERS.TMP\r\n\r\n";

// The simulated clock starts at 10:00:00 on 03-15-94.
const char kHeader[] = "    JANE CALLER issued warning on 03-15-94 at 10:00:00 ( 0 baud )\r\n";

// SFPATH leads an empty alert directory to C:\SF\, and the two records written there are what the
// host settings load from. A test that wants the load or the alert log to fail overwrites them.
class LogsTest : public EnvTest {
 protected:
  LogsTest() : EnvTest({"SFPATH=C:\\SF"}) {
    dir.Write("SF/SFNODE.DAT", bbsfiles::NodeRecord("C:\\SF\\", "C:\\SF\\LISTS"));
    dir.Write("SF/SFSYSTEM.DAT", bbsfiles::SystemRecord(100));
  }
  // A whole program: the log setup, then body.
  int Program(const std::string& tail, const std::function<void()>& body = [] {}) {
    // The body runs inside the program and after LogSetup, so a halt in the setup skips it. What
    // the body sets, such as AlertDir, would be wiped if it were set earlier.
    return Run(tail, [&] {
      LogSetup();
      body();
    });
  }
  // Every file under the scratch directory, for "nothing was written".
  std::size_t FileCount() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
      if (entry.is_regular_file()) ++n;
    return n;
  }
};

TEST_F(LogsTest, WithoutLogOrNologTheProgramEndsAfterTheMessageAndThePause) {
  // The exit code is 0 whether the setup halts or returns, so only this flag shows that the
  // program ended there.
  bool went_on = false;
  EXPECT_EQ(Program(" /sec=10", [&] { went_on = true; }), 0);
  EXPECT_FALSE(went_on);
  EXPECT_EQ(Console(), kMissingLog);
  // Three warbles of 450 to 550 Hz, 75 ms apart, then about 32 seconds.
  std::vector<std::uint16_t> pitches = Pitches();
  // front() and the maximum below need at least one pitch, so an empty list must stop the test.
  ASSERT_FALSE(pitches.empty());
  EXPECT_EQ(pitches.front(), 450);
  EXPECT_EQ(*std::max_element(pitches.begin(), pitches.end()), 550);
  // No key comes, so the pause of 32000 ms runs out in full. The bounds leave a little room on
  // either side.
  EXPECT_GE(m().Ticks(), 31900u);
  EXPECT_LE(m().Ticks(), 32200u);
}

TEST_F(LogsTest, AKeyCutsThePauseShortAndIsTaken) {
  // Two keys arrive together at 5000: the pause must end on the x and leave the y for whoever
  // reads next.
  m().keys().TypeAt(5000, "xy");
  EXPECT_EQ(Program(" /LOG= /sec=10"), 0);  // an empty value counts as missing
  EXPECT_EQ(Console(), kMissingLog);
  EXPECT_GE(m().Ticks(), 5000u);
  EXPECT_LE(m().Ticks(), 5200u);
  ASSERT_TRUE(m().KeyWaiting());
  EXPECT_EQ(m().ReadKey().ascii, 'y');
}

TEST_F(LogsTest, LinesAreAppendedWithEightBlanksAndEveryCallCloses) {
  // The log exists beforehand, so this covers appending. A log that has to be made first is
  // covered by the test of long paths.
  dir.Write("LOGS/CALL.LOG", "earlier line\r\n");
  EXPECT_EQ(Program(" /LOG=C:\\LOGS\\CALL.LOG", [&] {
              WriteLog("Jane Caller began Listara with 45 minutes left");
              // Looked at between two calls, while the program is still running, so that the end
              // of the program cannot be what closed the file.
              EXPECT_EQ(m().files().OpenCount(), 0u);
              WriteLog(".   Option 1 selected - Building full list");
            }),
            0);
  EXPECT_EQ(LogPath(), "C:\\LOGS\\CALL.LOG");
  EXPECT_EQ(dir.Read("LOGS/CALL.LOG"),
            "earlier line\r\n"
            "        Jane Caller began Listara with 45 minutes left\r\n"
            "        .   Option 1 selected - Building full list\r\n");
  EXPECT_EQ(m().files().OpenCount(), 0u);
  // The log calls must leave the file mode at its default for whatever is opened next.
  EXPECT_EQ(runtime::FileMode(), runtime::kDefaultFileMode);
  EXPECT_FALSE(dir.Exists("PRIVATE.LOG"));
}

TEST_F(LogsTest, LogPathIsCutAt128AndKeepsItsCase) {
  // The name has 3 + 140 = 143 characters, so the path keeps "c:\" and 125 of the letters. The
  // body is empty, so the path is never opened.
  std::string name = "c:\\" + std::string(140, 'a');
  Program(" /LOG=" + name);
  EXPECT_EQ(LogPath(), name.substr(0, 128));
}

// A DOS form is easily longer than a DOS name: every /LOG= path that the
// log's own limit of 128 keeps is written to, indented, with nothing in
// the fallback.
TEST_F(LogsTest, LongLogPathsAreWrittenToAsTheyAre) {
  for (std::size_t length : {64u, 65u, 100u, 128u}) {
    SCOPED_TRACE(length);
    // For length 64 that leaves 64 - 3 - 5 - 1 - 10 = 45 letters D, and for 128 it leaves 109. The
    // ASSERT below guards this sum.
    std::string directory = "LOGS\\" + std::string(length - 3 - 5 - 1 - 10, 'D');  // C:\ LOGS\ D... \ NODE1X.LOG
    std::string name = "C:\\" + directory + "\\NODE1X.LOG";
    ASSERT_EQ(name.size(), length);
    // substr(5) drops "LOGS\" so that the host path can be put together with forward slashes.
    std::string host = "LOGS/" + directory.substr(5) + "/NODE1X.LOG";
    // Only the directory is made. The log itself is missing, so OpenLog fails to append, finds no
    // such file and creates it.
    std::filesystem::create_directories(dir.Join(host).substr(0, dir.Join(host).rfind('/')));
    EXPECT_EQ(Program(" /LOG=" + name, [] { WriteLog("Jane Caller began Listara with 45 minutes left"); }), 0);
    EXPECT_EQ(LogPath(), name);
    EXPECT_EQ(dir.Read(host), "        Jane Caller began Listara with 45 minutes left\r\n");
    EXPECT_FALSE(dir.Exists("PRIVATE.LOG"));
  }
}

TEST_F(LogsTest, NologAloneWritesNoFileButAlertsStillGo) {
  // Counted before the run, so the check in the body can show that WriteLog made no file under any
  // name, and the last one that the alert made exactly one.
  std::size_t before = FileCount();
  EXPECT_EQ(Program(" /NOLOG", [&] {
              EXPECT_EQ(LogPath(), "");
              WriteLog("not kept");
              EXPECT_EQ(FileCount(), before);
              Door().UserName = "Jane Caller";
              SysopAlert("disk full");
            }),
            0);
  // Six blanks: two that every alert gets and four more in the system directory.
  EXPECT_EQ(dir.Read("SF/HEYSYSOP.LOG"), std::string(kHeader) + "      disk full\r\n");
  EXPECT_EQ(FileCount(), before + 1);
}

// The path is still kept, but WriteLog returns on /NOLOG before it opens anything, so the fallback
// is not used either.
TEST_F(LogsTest, LogWithNologWritesNothingPrivate) {
  Program(" /LOG=C:\\CALL.LOG /NOLOG", [] { WriteLog("not kept"); });
  EXPECT_EQ(LogPath(), "C:\\CALL.LOG");
  EXPECT_FALSE(dir.Exists("CALL.LOG"));
  EXPECT_FALSE(dir.Exists("PRIVATE.LOG"));
}

TEST_F(LogsTest, AnUnquotedPathWithABlankStopsAtTheBlank) {
  bool went_on = false;
  Program(" /LOG=C:\\MY LOGS\\X.LOG", [&] {
    went_on = true;
    WriteLog("line");
  });
  EXPECT_TRUE(went_on);
  EXPECT_EQ(LogPath(), "C:\\MY");
  // The value ends at the blank, which leaves C:\MY. That is a valid path, so the setup goes on
  // and the log is a file named MY in the root.
  EXPECT_EQ(dir.Read("MY"), "        line\r\n");
}

TEST_F(LogsTest, ALogThatCannotBeWrittenFallsBackWithoutIndent) {
  struct Case {
    const char* meaning;
    const char* tail;
  } cases[] = {
      {"a missing drive", " /LOG=Q:\\LOGS\\CALL.LOG"},
      {"a missing directory", " /LOG=C:\\NOWHERE\\CALL.LOG"},
      {"a directory", " /LOG=C:\\SF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    // The fallback is appended to, so lines of the case before would otherwise still be in it.
    std::filesystem::remove(dir.Join("PRIVATE.LOG"));
    EXPECT_EQ(Program(c.tail, [] {
                WriteLog("first");
                WriteLog("second");
              }),
              0);
    // The log is tried again for each line, and both lines end up here without the eight blanks.
    EXPECT_EQ(dir.Read("PRIVATE.LOG"), "first\r\nsecond\r\n");
  }
}

TEST_F(LogsTest, ALogHeldByAnotherProgramIsNotEmptied) {
  dir.Write("CALL.LOG", "the BBS's own lines\r\n");
  // The hold makes the append fail although the file is there. OpenLog must then give the error
  // back: going on to create the file would empty it.
  ASSERT_EQ(m().HoldFile("C:\\CALL.LOG", 0x12, SimMachine::kHoldForever), 0);
  Program(" /LOG=C:\\CALL.LOG", [] { WriteLog("line"); });
  EXPECT_EQ(dir.Read("CALL.LOG"), "the BBS's own lines\r\n");
  EXPECT_EQ(dir.Read("PRIVATE.LOG"), "line\r\n");
}

TEST_F(LogsTest, WhenEvenTheFallbackFailsTheProgramEndsWithARunTimeError) {
  dir.Write("PRIVATE.LOG", "");
  ASSERT_EQ(m().HoldFile("C:\\PRIVATE.LOG", 0x12, SimMachine::kHoldForever), 0);
  // Neither place can be opened, so CheckIo ends the program with the error of the fallback. Error
  // 5, access denied, becomes the exit code.
  EXPECT_EQ(Program(" /LOG=Q:\\CALL.LOG", [] { WriteLog("line"); }), 5);
  EXPECT_EQ(dir.Read("PRIVATE.LOG"), "");
}

TEST_F(LogsTest, TwoAlertsGiveOneHeaderAndANewRunANewHeader) {
  auto run = [&](const char* first, const char* second) {
    return Program(" /LOG=C:\\CALL.LOG", [&] {
      // In lower case on purpose: the header must show the name in capitals.
      Door().UserName = "jane caller";
      Door().BaudRate = 0;
      // Set inside the body because LogSetup empties it.
      AlertDir() = "C:\\SF\\";
      SysopAlert(first);
      EXPECT_EQ(m().files().OpenCount(), 0u);
      SysopAlert(second);
    });
  };
  EXPECT_EQ(run("Error 101 writing the list", "PKZIP returned code of 4"), 0);
  EXPECT_EQ(dir.Read("SF/HEYSYSOP.LOG"), std::string(kHeader) +
                                             "      Error 101 writing the list\r\n"
                                             "      PKZIP returned code of 4\r\n");
  // The settings loaded by the first run are still there, and without this the second run would
  // not load them. The new header does not depend on it: that comes from LogSetup.
  ResetHostSettings();
  EXPECT_EQ(run("third", "fourth"), 0);
  EXPECT_EQ(dir.Read("SF/HEYSYSOP.LOG"), std::string(kHeader) +
                                             "      Error 101 writing the list\r\n"
                                             "      PKZIP returned code of 4\r\n" +
                                             kHeader + "      third\r\n      fourth\r\n");
  // ALERT.LOG has no path, so it would appear in the door's own directory.
  EXPECT_FALSE(dir.Exists("DOOR/ALERT.LOG"));
  EXPECT_EQ(runtime::FileMode(), runtime::kDefaultFileMode);
}

TEST_F(LogsTest, TheHeaderNamesTheRateOfARemoteCaller) {
  Program(" /NOLOG", [&] {
    Door().UserName = "Jane Caller";
    // The rate goes into the header as a plain number, so all five digits must appear.
    Door().BaudRate = 14400;
    SysopAlert("x");
  });
  EXPECT_EQ(dir.Read("SF/HEYSYSOP.LOG"),
            "    JANE CALLER issued warning on 03-15-94 at 10:00:00 ( 14400 baud )\r\n      x\r\n");
}

TEST_F(LogsTest, AnEmptyAlertDirComesFromTheMasterDirectory) {
  // SFPATH names C:\SF; nothing set AlertDir.
  Program(" /NOLOG", [&] {
    Door().UserName = "Jane Caller";
    SysopAlert("x");
    // SysopAlert stores the directory it found, so AlertDir holds it afterwards, closing backslash
    // included.
    EXPECT_EQ(AlertDir(), "C:\\SF\\");
  });
  // The settings are still loaded after the program has ended, which is why other tests reset them
  // between runs.
  EXPECT_TRUE(SettingsLoaded());
  EXPECT_EQ(dir.Read("SF/HEYSYSOP.LOG"), std::string(kHeader) + "      x\r\n");
}

TEST_F(LogsTest, AlertsGoToAlertLogWhenTheSystemDirectoryCannotBeUsed) {
  const std::string node = bbsfiles::NodeRecord("C:\\SF\\", "");
  const std::string system = bbsfiles::SystemRecord(100);
  struct Case {
    const char* meaning;
    std::string node;
    bool hold_alert_log;
    std::string system;
  } cases[] = {
      {"a system directory on a missing drive", bbsfiles::NodeRecord("Q:\\SF\\", ""), false, system},
      {"settings that cannot be loaded", "", false, system},
      {"HEYSYSOP.LOG held by another program", node, true, system},
      // Reading the record fails: a run-time error of the load, not of
      // the alert.
      {"a node file shorter than one record", node.substr(0, 255), false, system},
      {"a system file shorter than one record", node, false, system.substr(0, 17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    // With settings left over from the case before, the load would be skipped and the broken
    // records never read.
    ResetHostSettings();
    std::filesystem::remove(dir.Join("DOOR/ALERT.LOG"));
    // The case with an empty node record stands for a missing file, so the one from the case
    // before must go.
    std::filesystem::remove(dir.Join("SF/SFNODE.DAT"));
    if (!c.node.empty()) dir.Write("SF/SFNODE.DAT", c.node);
    dir.Write("SF/SFSYSTEM.DAT", c.system);
    if (c.hold_alert_log) {
      dir.Write("SF/HEYSYSOP.LOG", "");
      ASSERT_EQ(m().HoldFile("C:\\SF\\HEYSYSOP.LOG", 0x12, SimMachine::kHoldForever), 0);
    }
    // The exit code must be 0 even where a short record raises a run-time error: SysopAlert
    // contains the failure of the load and goes on to ALERT.LOG.
    EXPECT_EQ(Program(" /NOLOG", [&] {
                Door().UserName = "Jane Caller";
                AlertDir() = "C:\\SF\\";
                SysopAlert("first");
                SysopAlert("second");
              }),
              0);
    // Only two blanks here, as the four extra ones belong to the system directory. The second
    // alert goes the same way and gets no header of its own.
    EXPECT_EQ(dir.Read("DOOR/ALERT.LOG"), std::string(kHeader) + "  first\r\n  second\r\n");
    // A missing file reads as empty as well, so this holds both where HEYSYSOP.LOG was never made
    // and where it was made empty and then held.
    EXPECT_EQ(dir.Read("SF/HEYSYSOP.LOG"), "");
  }
}

TEST_F(LogsTest, AnAlertLogThatCannotBeMadeEndsTheProgram) {
  // The missing drive rules out HEYSYSOP.LOG, and the hold below rules out ALERT.LOG. No third
  // place is left, so the program ends with error 5.
  dir.Write("SF/SFNODE.DAT", bbsfiles::NodeRecord("Q:\\SF\\", ""));
  dir.Write("DOOR/ALERT.LOG", "older\r\n");
  ASSERT_EQ(m().HoldFile("C:\\DOOR\\ALERT.LOG", 0x12, SimMachine::kHoldForever), 0);
  EXPECT_EQ(Program(" /NOLOG", [&] { SysopAlert("x"); }), 5);
  // The held file was neither emptied nor given a header.
  EXPECT_EQ(dir.Read("DOOR/ALERT.LOG"), "older\r\n");
}

}  // namespace
}  // namespace environment
