/*
 * Runs the installation check and the settings loader against small host files written into a test
 * directory, which the simulated machine sees as drive C:. Each test writes the node and system
 * files, makes the call inside a simulated program run, then compares the exit status, the console
 * text, the loaded records and the simulated clock. The loaded records are global to the program,
 * so tests that go through several cases or loads reset them in between. The clock is the evidence
 * for retries: it stays at zero when a failure is not retried and moves past the hold time when it
 * is.
 */
#include "environment/host_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/environment/env_fixture.h"
#include "tools/bbs_writer.h"

namespace environment {
namespace {

using environment_test::EnvTest;
using platform::SimMachine;

// Expected console text of the check's failure report. The extra blank line belongs to the node
// file's report and is absent from the system file's. Callers append one more line end, which
// comes from the Enter that the report waits for.
std::string InstallationReport(const std::string& path, bool extra_line) {
  return "An error has occurred\r\n\r\nBE SURE TO CHECK YOUR INSTALLATION OF THIS PROGRAM!\r\n"
         "Attempted to find " +
         path +
         "\r\n\r\nPossible problems are:\r\n\r\n"
         "There may have been trouble locating the environment variable SFPATH\r\n"
         "You may have forgotten to use the /P parameter\r\n"
         "You may have a corrupted SFDOORS file\r\n" +
         (extra_line ? "\r\n" : "") + "Press ENTER to continue...\r\n";
}

class HostSettingsTest : public EnvTest {
 protected:
  void WriteNode(const std::string& system_dir, const std::string& listing_dir = "C:\\SF\\LISTS") {
    dir.Write("SF/SFNODE.DAT", bbsfiles::NodeRecord(system_dir, listing_dir, '\xEE'));
  }
  void WriteSystem(std::uint16_t level) { dir.Write("SF/SFSYSTEM.DAT", bbsfiles::SystemRecord(level, '\xEE')); }
  void WriteBoth() {
    WriteNode("C:\\SF\\");
    WriteSystem(200);
  }
  // The status is 0 both when the check passes and when it reports, because the report ends the
  // program with Halt(0). Tests must look at the console or at a flag set after the call to tell
  // the two apart.
  int Check(const std::string& d) {
    return Run("", [&] { CheckHostFiles(d); });
  }
  int Load(const std::string& d) {
    return Run("", [&] { LoadHostSettings(d); });
  }
};

TEST_F(HostSettingsTest, BothOperationsFindTheFilesUnderADirectoryWithItsBackslash) {
  WriteBoth();
  // Set only if the check returns to its caller; the exit status alone would not show that.
  bool passed = false;
  EXPECT_EQ(Run("", [&] {
              CheckHostFiles("C:\\SF\\");
              passed = true;
            }),
            0);
  EXPECT_TRUE(passed);
  EXPECT_EQ(Console(), "");
  EXPECT_FALSE(SettingsLoaded());  // the check keeps nothing
  EXPECT_EQ(Node().NodeSystemDir, "");

  EXPECT_EQ(Load("C:\\SF\\"), 0);
  EXPECT_TRUE(SettingsLoaded());
  EXPECT_EQ(Node().NodeSystemDir, "C:\\SF\\");
  EXPECT_EQ(Node().ListingDir, "C:\\SF\\LISTS");
  EXPECT_EQ(System().AllAreasLevel, 200);
  EXPECT_EQ(Console(), "");
  // Each open sets a sharing kind and must put the default back, or later opens elsewhere would
  // inherit it.
  EXPECT_EQ(runtime::FileMode(), runtime::kDefaultFileMode);
  EXPECT_EQ(m().files().OpenCount(), 0u);
}

TEST_F(HostSettingsTest, WithoutItsBackslashOnlyTheLoaderAddsOne) {
  WriteBoth();
  EXPECT_EQ(Load("C:\\SF"), 0);
  EXPECT_TRUE(SettingsLoaded());

  // Enter answers the report's prompt; the K must still be waiting afterwards.
  m().keys().Type("\rK");
  bool passed = false;
  EXPECT_EQ(Run("", [&] {
              CheckHostFiles("C:\\SF");
              passed = true;
            }),
            0);
  EXPECT_FALSE(passed);
  EXPECT_EQ(Console(), InstallationReport("C:\\SFSFNODE.DAT", true) + "\r\n");
  EXPECT_EQ(Pitches(), std::vector<std::uint16_t>{900});  // the short beep
  ASSERT_TRUE(m().KeyWaiting());
  EXPECT_EQ(m().ReadKey().ascii, 'K');  // one Enter taken, nothing more
}

TEST_F(HostSettingsTest, ShortDirectoriesGetNoBackslash) {
  // "C:" and "C:\" stay as they are; the files are looked for on the root.
  dir.Write("SFNODE.DAT", bbsfiles::NodeRecord("C:\\", ""));
  dir.Write("SFSYSTEM.DAT", bbsfiles::SystemRecord(7));
  // Three characters is not more than three, so the loader appends nothing and looks for
  // C:\SFNODE.DAT.
  Load("C:\\");
  EXPECT_TRUE(SettingsLoaded());
  EXPECT_EQ(System().AllAreasLevel, 7);
}

// The loader completes the stored directory before naming the system file, while the check joins
// the two as stored: C:\SF and SFSYSTEM.DAT become C:\SFSFSYSTEM.DAT.
TEST_F(HostSettingsTest, ASystemDirectoryWithoutBackslash) {
  WriteNode("C:\\SF");
  WriteSystem(30);
  EXPECT_EQ(Load("C:\\SF\\"), 0);
  EXPECT_TRUE(SettingsLoaded());
  EXPECT_EQ(Node().NodeSystemDir, "C:\\SF\\");
  EXPECT_EQ(System().AllAreasLevel, 30);

  EXPECT_EQ(Check("C:\\SF\\"), 0);
  EXPECT_EQ(Console(), InstallationReport("C:\\SFSFSYSTEM.DAT", false) + "\r\n");
}

TEST_F(HostSettingsTest, SystemDirectoryEdges) {
  struct Case {
    const char* meaning;
    std::string stored;
    std::string loaded;
  } cases[] = {
      {"empty: the root of the current drive", "", "\\"},
      {"the full 28 characters keep their backslash", "C:\\" + std::string(25, 'D'), "C:\\" + std::string(25, 'D') + "\\"},
      {"already ending with a backslash", "C:\\" + std::string(24, 'D') + "\\", "C:\\" + std::string(24, 'D') + "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    // Without this, a load that failed would still show the previous case's records and loaded
    // flag.
    ResetHostSettings();
    WriteNode(c.stored);
    WriteSystem(1);
    // The current directory is C:\DOOR, so a lone backslash is the root.
    std::string host_dir = c.loaded.size() > 1 ? c.loaded.substr(3, c.loaded.size() - 4) + "/" : "";
    // The level 99 differs from the 1 written in C:\SF, so reading 99 proves that the file came
    // from the directory the node record names. For the full field, 3 + 25 = 28 characters are
    // stored and 29 are kept.
    dir.Write(host_dir + "SFSYSTEM.DAT", bbsfiles::SystemRecord(99));
    Load("C:\\SF\\");
    EXPECT_TRUE(SettingsLoaded());
    EXPECT_EQ(Node().NodeSystemDir, c.loaded);
    EXPECT_EQ(System().AllAreasLevel, 99);
  }
}

TEST_F(HostSettingsTest, OnlyTheFirstRecordsAreRead) {
  dir.Write("SF/SFNODE.DAT", bbsfiles::NodeRecord("C:\\SF\\", "C:\\FIRST") + bbsfiles::NodeRecord("C:\\NODE2\\", "C:\\SECOND") +
                                 bbsfiles::NodeRecord("C:\\NODE3\\", "C:\\THIRD"));
  dir.Write("SF/SFSYSTEM.DAT", bbsfiles::SystemRecord(10) + bbsfiles::SystemRecord(20));
  Load("C:\\SF\\");
  EXPECT_EQ(Node().ListingDir, "C:\\FIRST");
  EXPECT_EQ(System().AllAreasLevel, 10);
}

// The level is two bytes, low byte first: 255 | 255 << 8 = 65535. Held as a signed 16-bit value it
// would be -1 and fail the comparison with 999.
TEST_F(HostSettingsTest, AllAreasLevelIsUnsigned) {
  WriteNode("C:\\SF\\");
  WriteSystem(65535);
  Load("C:\\SF\\");
  EXPECT_EQ(System().AllAreasLevel, 65535u);
  EXPECT_GT(System().AllAreasLevel, 999);
}

TEST_F(HostSettingsTest, OversizedLengthBytesStayInsideTheFieldAndTheRecord) {
  // The directory's length byte is at 18 and its text at 19 to 46, so 200 is cut to 28. The
  // listing's length byte is at 47, leaving 256 - 47 - 1 = 208 characters. The second record of
  // X's would show up in the result if the read ran over.
  std::string record(256, '\0');
  record[18] = static_cast<char>(200);  // NodeSystemDir claims 200 of its 28
  record.replace(19, 3, "C:\\");
  for (int i = 22; i < 47; ++i) record[i] = static_cast<char>('A' + (i - 22) % 26);
  record[47] = static_cast<char>(255);  // ListingDir claims to run past the record
  for (int i = 48; i < 256; ++i) record[i] = 'L';
  dir.Write("SF/SFNODE.DAT", record + std::string(256, 'X'));
  std::string system_dir = record.substr(19, 28);
  dir.Write(system_dir.substr(3) + "/SFSYSTEM.DAT", bbsfiles::SystemRecord(5));
  Load("C:\\SF\\");
  EXPECT_EQ(Node().NodeSystemDir, system_dir + "\\");
  EXPECT_EQ(Node().ListingDir, std::string(208, 'L'));
}

TEST_F(HostSettingsTest, AMissingSystemFile) {
  WriteNode("C:\\SF\\");
  EXPECT_EQ(Load("C:\\SF\\"), 0);
  EXPECT_FALSE(SettingsLoaded());
  EXPECT_EQ(Node().NodeSystemDir, "");  // a failed load leaves the records alone
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(runtime::FileMode(), runtime::kDefaultFileMode);

  EXPECT_EQ(Check("C:\\SF\\"), 0);
  EXPECT_EQ(Console(), InstallationReport("C:\\SF\\SFSYSTEM.DAT", false) + "\r\n");
}

TEST_F(HostSettingsTest, AMissingNodeFileIsAQuietFailureForTheLoader) {
  EXPECT_EQ(Load("C:\\NOWHERE"), 0);
  EXPECT_FALSE(SettingsLoaded());
  EXPECT_EQ(Console(), "");
  // Checked before the report runs, since its beep moves the clock too.
  EXPECT_EQ(m().Ticks(), 0u);  // not a sharing conflict: no retries
  EXPECT_EQ(Check("C:\\NOWHERE\\"), 0);
  EXPECT_EQ(Console(), InstallationReport("C:\\NOWHERE\\SFNODE.DAT", true) + "\r\n");
}

// A record that cannot be read whole ends the program with status 100, unlike a failed open, which
// the loader passes over quietly. The check reads only the node file and merely opens the system
// file, so a system file of 255 bytes gets past it.
TEST_F(HostSettingsTest, AFileShorterThanOneRecordIsFatal) {
  struct Case {
    const char* meaning;
    std::string node, system;
    bool check_fails;
  } cases[] = {
      {"short node file", bbsfiles::NodeRecord("C:\\SF\\", "").substr(0, 100), bbsfiles::SystemRecord(1), true},
      {"empty node file", "", bbsfiles::SystemRecord(1), true},
      {"short system file", bbsfiles::NodeRecord("C:\\SF\\", ""), bbsfiles::SystemRecord(1).substr(0, 255), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    ResetHostSettings();
    m().ClearConsole();
    dir.Write("SF/SFNODE.DAT", c.node);
    dir.Write("SF/SFSYSTEM.DAT", c.system);
    EXPECT_EQ(Load("C:\\SF\\"), 100);  // the run time's disk read error
    EXPECT_FALSE(SettingsLoaded());
    EXPECT_EQ(Check("C:\\SF\\"), c.check_fails ? 100 : 0);
    EXPECT_EQ(m().files().OpenCount(), 0u);
    EXPECT_EQ(runtime::FileMode(), runtime::kDefaultFileMode);
  }
}

TEST_F(HostSettingsTest, ANodeFileHeldForThreeSecondsDelaysAndLoads) {
  WriteBoth();
  ASSERT_EQ(m().HoldFile("C:\\SF\\SFNODE.DAT", 0x12, 3000), 0);
  EXPECT_EQ(Check("C:\\SF\\"), 0);
  EXPECT_EQ(Console(), "");
  // Tries come every 500 ms, so success may lag the release by up to one wait.
  EXPECT_GE(m().Ticks(), 3000u);
  EXPECT_LE(m().Ticks(), 3500u);

  std::uint64_t start = m().Ticks();
  // The hold's end is an absolute clock time, hence the added start.
  ASSERT_EQ(m().HoldFile("C:\\SF\\SFNODE.DAT", 0x12, start + 3000), 0);
  Load("C:\\SF\\");
  EXPECT_TRUE(SettingsLoaded());
  EXPECT_GE(m().Ticks() - start, 3000u);
  EXPECT_LE(m().Ticks() - start, 3500u);
}

TEST_F(HostSettingsTest, ANodeFileHeldForAMinuteGivesUpAfterTenSeconds) {
  WriteBoth();
  ASSERT_EQ(m().HoldFile("C:\\SF\\SFNODE.DAT", 0x12, 60000), 0);
  EXPECT_EQ(Check("C:\\SF\\"), 0);
  EXPECT_EQ(Console(), InstallationReport("C:\\SF\\SFNODE.DAT", true) + "\r\n");
  std::uint64_t gave_up = m().Ticks() - 75 - 75;  // less the short beep
  EXPECT_GE(gave_up, 10000u);
  EXPECT_LE(gave_up, 11000u);

  std::uint64_t start = m().Ticks();
  // The loader gives up without a report or a beep, so nothing is subtracted here.
  Load("C:\\SF\\");
  EXPECT_FALSE(SettingsLoaded());
  EXPECT_GE(m().Ticks() - start, 10000u);
  EXPECT_LE(m().Ticks() - start, 11000u);
}

TEST_F(HostSettingsTest, TheSharingKinds) {
  // Another program has the node file open for writing and denies
  // nothing: the check, which denies writing, cannot share it; the reader,
  // which denies nothing, can.
  WriteBoth();
  ASSERT_EQ(m().HoldFile("C:\\SF\\SFNODE.DAT", 0x42, SimMachine::kHoldForever), 0);
  Load("C:\\SF\\");
  EXPECT_TRUE(SettingsLoaded());
  EXPECT_EQ(m().Ticks(), 0u);
  EXPECT_EQ(Check("C:\\SF\\"), 0);
  EXPECT_NE(Console().find("Attempted to find C:\\SF\\SFNODE.DAT"), std::string::npos);
  EXPECT_EQ(runtime::FileMode(), runtime::kDefaultFileMode);
}

// Reads have a retry window of their own, separate from the open's. When it runs out, one last
// read is made and its error, here 5, becomes the exit status; an open that runs out of time just
// leaves the settings unloaded.
TEST_F(HostSettingsTest, ReadsAreRetriedWhileTheyMeetALock) {
  WriteBoth();
  m().FailReads("C:\\SF\\SFSYSTEM.DAT", 5, 2000);
  EXPECT_EQ(Load("C:\\SF\\"), 0);
  EXPECT_TRUE(SettingsLoaded());
  EXPECT_GE(m().Ticks(), 2000u);
  EXPECT_LE(m().Ticks(), 2500u);

  // Still locked when the window has passed: the last read ends the program.
  ResetHostSettings();
  std::uint64_t start = m().Ticks();
  m().FailReads("C:\\SF\\SFNODE.DAT", 5, start + 60000);
  EXPECT_EQ(Load("C:\\SF\\"), 5);
  EXPECT_FALSE(SettingsLoaded());
  EXPECT_GE(m().Ticks() - start, 10000u);
  EXPECT_LE(m().Ticks() - start, 11000u);
}

TEST_F(HostSettingsTest, OtherReadFailuresAreNotRetried) {
  WriteBoth();
  m().FailReads("C:\\SF\\SFSYSTEM.DAT", 100, 60000);
  EXPECT_EQ(Load("C:\\SF\\"), 100);
  EXPECT_FALSE(SettingsLoaded());
  EXPECT_EQ(m().Ticks(), 0u);
}

TEST_F(HostSettingsTest, TheHostFilesAreOnlyRead) {
  WriteBoth();
  const std::string node = dir.Read("SF/SFNODE.DAT"), system = dir.Read("SF/SFSYSTEM.DAT");
  Check("C:\\SF\\");
  Load("C:\\SF\\");
  EXPECT_TRUE(SettingsLoaded());
  EXPECT_EQ(dir.Read("SF/SFNODE.DAT"), node);
  EXPECT_EQ(dir.Read("SF/SFSYSTEM.DAT"), system);
  // Comparing contents would miss a rewrite with the same bytes; the write counter catches it.
  EXPECT_EQ(m().files().counters().writes, 0u);
}

}  // namespace
}  // namespace environment
