// The BBS's files misbehaving under the door at each step: held by another
// program (holdfile, a deny mode), gone, turned into a directory, replaced
// in the middle of a session. Short holds run on the real door; a file held
// past the ten-second retry window runs in-process on the simulated
// machine, whose clock makes the window cost nothing. Each case ends in the
// designed behaviour with whole log lines and the BBS's files unchanged.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/keyboard.h"
#include "platform/serial_line_memory.h"
#include "runtime/command_tail.h"
#include "session/program.h"
#include "tests/faults/fault_support.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/door_prompts.h"
#include "tests/support/session_bbs.h"

namespace faults_testing {
namespace {

using remote_testing::NowMs;
using testing_support::DoorProcess;
using testing_support::PassBanner;
using testing_support::ReadFile;
using testing_support::SessionBbs;
using namespace door_prompts;

void FullList(DoorProcess& door) {
  door.Send("1");
  ASSERT_TRUE(door.WaitFor(kZip)) << door.Output();
  door.Send("n");
  ASSERT_TRUE(door.WaitFor(kMenu));
}

struct HeldCase {
  const char* name;
  const char* dos_path;
  bool at_start_up;  // held before the door starts; else just before option 1
};

class HeldForASecond : public ::testing::TestWithParam<HeldCase> {};

// Another node holds the file with read/write, deny all, for about a second:
// the door tries again every half second and goes on as if nothing had
// happened once the file is free.
TEST_P(HeldForASecond, DelaysTheStepAndChangesNothingElse) {
  const HeldCase& c = GetParam();
  SessionBbs bbs;
  auto host_files = bbs.HostFiles();
  std::unique_ptr<Holder> holder;
  if (c.at_start_up) holder = std::make_unique<Holder>(bbs.dir.path(), "0x12", 1, c.dos_path);
  DoorProcess door(bbs.Options());
  ASSERT_TRUE(door.WaitFor(kAnyKey));
  door.Send(" ");
  long long from = NowMs();
  if (!c.at_start_up) {
    ASSERT_TRUE(door.WaitFor(kMenu));
    holder = std::make_unique<Holder>(bbs.dir.path(), "0x12", 1, c.dos_path);
    from = NowMs();
    FullList(door);
  } else {
    ASSERT_TRUE(door.WaitFor(kMenu));
    FullList(door);
  }
  ASSERT_TRUE(holder->first_line().starts_with("held /")) << holder->first_line();
  EXPECT_GE(NowMs() - from, 400) << "the step waited for the file";
  door.Send("Q");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(bbs.ListFile(), testing_support::ExpectedList("full_list.txt"));
  EXPECT_EQ(door.Output().find("An error has occurred"), std::string::npos);
  EXPECT_TRUE(WholeLines(bbs.PrivateLog(), LogKind::kPrivate));
  EXPECT_TRUE(WholeLines(bbs.AlertLog(), LogKind::kAlert));
  EXPECT_EQ(bbs.HostFiles(), host_files);
}

INSTANTIATE_TEST_SUITE_P(Files, HeldForASecond,
                         ::testing::Values(HeldCase{"NodeFile", "C:\\SF\\SFNODE.DAT", true},
                                           HeldCase{"SystemFile", "C:\\SF\\SFSYSTEM.DAT", true},
                                           HeldCase{"AreaFile", "C:\\SF\\SFFAREA.DAT", false},
                                           HeldCase{"Listing", "C:\\FILES\\ONE\\SFFILES.BBS", false},
                                           HeldCase{"NumberedListing", "C:\\SF\\LISTS\\SFFILES.6", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A settings file that is not there at start-up: the installation report,
// Enter on the local keyboard, exit code 0. In a remote session the report
// is the sysop's alone, and the caller's port is let go with the line up.
TEST(MissingAtStartUp, ASettingsFileGivesTheInstallationReport) {
  for (const char* file : {"SFNODE.DAT", "SFSYSTEM.DAT"}) {
    SCOPED_TRACE(file);
    remote_testing::CallerLine line(remote_testing::LineKind::kSocket);
    remote_testing::RemoteBbs bbs;
    std::filesystem::remove(bbs.dir.Join(std::string("SF/") + file));
    auto host_files = HostFiles(bbs.dir.path());
    DoorProcess door(bbs.Door(line));
    std::string got;
    ASSERT_TRUE(line.ReadUntil(kAnyKey, got));
    line.Press(" ");
    ASSERT_TRUE(door.WaitFor(std::string("Attempted to find C:\\SF\\") + file + "\r\n")) << door.Output();
    ASSERT_TRUE(door.WaitFor("Press ENTER to continue..."));
    door.Send("\r");
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(line.ReadFor(200).find("An error has occurred"), std::string::npos);
    EXPECT_TRUE(line.CarriesToTheBbs());
    EXPECT_EQ(HostFiles(bbs.dir.path()), host_files);
  }
}

// The area file goes between two builds: the record layer's fatal report
// with the step's title, the status as exit code, and the exit procedure's
// cleaning up (a local session keeps its first list).
TEST(ChangedMidSession, TheAreaFileGoneEndsWithTheFatalReport) {
  SessionBbs bbs;
  DoorProcess door(bbs.Options());
  PassBanner(door);
  FullList(door);
  std::filesystem::remove(bbs.dir.Join("SF/SFFAREA.DAT"));
  auto host_files = bbs.HostFiles();
  door.Send("1");
  ASSERT_TRUE(door.WaitFor("Attempted to open C:\\SF\\SFFAREA.DAT\r\n")) << door.Output();
  ASSERT_TRUE(door.WaitFor("(2) File not found\r\n"));
  EXPECT_EQ(door.Finish(), 2);
  EXPECT_EQ(bbs.ListFile(), testing_support::ExpectedList("full_list.txt"));
  EXPECT_TRUE(WholeLines(bbs.PrivateLog(), LogKind::kPrivate));
  EXPECT_EQ(bbs.HostFiles(), host_files);
}

// Files the BBS rewrites while the door runs are read as they are at the
// next build: a shorter area file, a listing gone, a listing that became a
// directory's name for a moment and a listing cut short.
TEST(ChangedMidSession, TheNextBuildReadsTheFilesAsTheyAreNow) {
  SessionBbs bbs;
  DoorProcess door(bbs.Options());
  PassBanner(door);
  FullList(door);
  std::string areas = ReadFile(bbs.dir.Join("SF/SFFAREA.DAT"));
  // Replaced, not rewritten in place: the BBS writes a new file and renames it.
  bbs.dir.Write("SF/SFFAREA.NEW", areas.substr(0, 3 * 256));
  std::filesystem::rename(bbs.dir.Join("SF/SFFAREA.NEW"), bbs.dir.Join("SF/SFFAREA.DAT"));
  std::filesystem::remove(bbs.dir.Join("FILES/ONE/SFFILES.BBS"));
  bbs.dir.Write("FILES/ALL/SFFILES.BBS", "All callers\r\nFREE.ZIP");  // cut in the middle of its entry
  auto host_files = bbs.HostFiles();
  door.Send("1");
  ASSERT_TRUE(door.WaitFor(kZip));
  const std::string& out = door.Output();
  EXPECT_NE(out.find("   <  1> ... PLAIN AREA                               Unable to process this file area!\r\n"
                     "(2) File not found\r\nSysop has been notified!\r\n"),
            std::string::npos);
  EXPECT_EQ(out.find("<  5> ... EXACT FIFTY", out.rfind("EXTRACTING")), std::string::npos);
  door.Send("n");
  ASSERT_TRUE(door.WaitFor(kMenu));
  door.Send("Q");
  EXPECT_EQ(door.Finish(), 0);
  std::string list = bbs.ListFile();
  // The cut entry is too short to be one: a header line like the first.
  EXPECT_NE(list.find("\r\nAll callers\r\nFREE.ZIP\r\nNo files found for this area\r\n"), std::string::npos);
  EXPECT_TRUE(list.ends_with("\r\nTotal Files Listed: 0\r\n")) << list;
  EXPECT_NE(bbs.PrivateLog().find("        .   ERROR: File C:\\FILES\\ONE\\SFFILES.BBS\r\n"), std::string::npos);
  EXPECT_TRUE(WholeLines(bbs.PrivateLog(), LogKind::kPrivate));
  EXPECT_TRUE(WholeLines(bbs.AlertLog(), LogKind::kAlert));
  EXPECT_EQ(bbs.HostFiles(), host_files);
}

// An area record whose path holds a Ctrl-Z and a line break (bytes from a
// damaged area file): the error lines that name it stay one line each, and
// the lines after them are not written over.
TEST(ChangedMidSession, AnAreaPathWithControlBytesStaysOneLogLine) {
  SessionBbs bbs;
  std::string areas = ReadFile(bbs.dir.Join("SF/SFFAREA.DAT"));
  bbs.dir.Write("SF/SFFAREA.DAT",
                areas + bbsfiles::AreaRecord({10, "DAMAGED", std::string("C:\\BAD\x1a\r\nPATH"), false, false, false}));
  DoorProcess door(bbs.Options());
  PassBanner(door);
  FullList(door);
  door.Send("Q");
  EXPECT_EQ(door.Finish(), 0);
  std::string log = bbs.PrivateLog();
  EXPECT_NE(log.find("        .   ERROR: File C:\\BAD   PATH\\SFFILES.BBS\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("        .   Option Q selected with "), std::string::npos) << log;
  EXPECT_TRUE(WholeLines(log, LogKind::kPrivate));
  EXPECT_TRUE(WholeLines(bbs.AlertLog(), LogKind::kAlert));
}

// --- Past the retry window, in-process on the simulated machine.

class PastTheWindow : public ::testing::Test {
 protected:
  void TearDown() override { runtime::SetCommandTail(""); }

  // The simulated clock starts at 10:00:00; the caller logged on then.
  platform::SimOptions OnBbs(bool remote = false) {
    bbsfiles::DropSpec drop = bbs.Drop();
    drop.time_on = 36000;
    if (remote) {
      drop.port = 1;
      drop.baud_rate = 19200;
    }
    bbs.WriteDrop(drop);
    runtime::SetCommandTail(" /LOG=C:\\SF\\CALLERS.LOG");
    return platform::SimOptions{.environment = {"LISTARA_DRIVE_C=" + bbs.dir.path()}, .host_cwd = bbs.door_dir};
  }
  void ExpectWholeLogsAndSameHostFiles(const HostSnapshot& host_files) {
    EXPECT_TRUE(WholeLines(bbs.PrivateLog(), LogKind::kPrivate));
    EXPECT_TRUE(WholeLines(bbs.AlertLog(), LogKind::kAlert));
    EXPECT_EQ(bbs.HostFiles(), host_files);
  }

  SessionBbs bbs;
};

struct StartUpCase {
  const char* name;
  const char* file;
  bool directory;  // a directory by that name; else held for good
};

class AtStartUp : public PastTheWindow, public ::testing::WithParamInterface<StartUpCase> {};

// The installation check gives up after about ten seconds and shows its
// report; Enter ends the program with exit code 0.
TEST_P(AtStartUp, TheInstallationReportAfterTenSeconds) {
  const StartUpCase& c = GetParam();
  std::string host = bbs.dir.Join(std::string("SF/") + c.file);
  if (c.directory) {
    std::filesystem::remove(host);
    std::filesystem::create_directory(host);
  }
  auto host_files = bbs.HostFiles();
  testing_support::SimHarness sim(OnBbs());
  if (!c.directory) {
    ASSERT_EQ(sim.machine().HoldFile(std::string("C:\\SF\\") + c.file, 0x12, platform::SimMachine::kHoldForever), 0);
  }
  sim.machine().keys().TypeAt(1000, " ");
  sim.machine().keys().TypeAt(30000, "\r");
  EXPECT_EQ(sim.Run(session::ListaraProgram), 0);
  std::string shown = sim.Console();
  std::size_t at = shown.find(std::string("Attempted to find C:\\SF\\") + c.file + "\r\n");
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_NE(shown.find("Press ENTER to continue...", at), std::string::npos);
  EXPECT_GE(sim.machine().Ticks(), 11000u);
  EXPECT_EQ(shown.find(kMenu), std::string::npos);
  ExpectWholeLogsAndSameHostFiles(host_files);
}

INSTANTIATE_TEST_SUITE_P(Files, AtStartUp,
                         ::testing::Values(StartUpCase{"NodeFileHeld", "SFNODE.DAT", false},
                                           StartUpCase{"NodeFileADirectory", "SFNODE.DAT", true},
                                           StartUpCase{"SystemFileHeld", "SFSYSTEM.DAT", false},
                                           StartUpCase{"SystemFileADirectory", "SFSYSTEM.DAT", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The area file held for good, or a directory in its place: the open gives
// up after the window and the fatal report ends the program with the
// sharing code; a remote session's list files go with it.
TEST_F(PastTheWindow, TheAreaFileEndsTheProgramWithTheFatalReport) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory" : "held");
    std::string areas = ReadFile(bbs.dir.Join("SF/SFFAREA.DAT"));
    bbs.dir.Write("DOOR/LISTAR3.TXT", "an old list");
    if (directory) {
      std::filesystem::remove(bbs.dir.Join("SF/SFFAREA.DAT"));
      std::filesystem::create_directory(bbs.dir.Join("SF/SFFAREA.DAT"));
    }
    auto host_files = bbs.HostFiles();
    testing_support::SimHarness sim(OnBbs(/*remote=*/true));
    if (!directory) {
    ASSERT_EQ(sim.machine().HoldFile("C:\\SF\\SFFAREA.DAT", 0x12, platform::SimMachine::kHoldForever), 0);
  }
    platform::MemoryLine& line = sim.machine().line(1);
    line.DeliverAt(1000, " ");
    line.DeliverAt(2000, "1");
    EXPECT_EQ(sim.Run(session::ListaraProgram), 5);
    std::string shown = sim.Console();
    EXPECT_NE(shown.find("Attempted to open C:\\SF\\SFFAREA.DAT\r\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("(5) Access denied\r\n"), std::string::npos) << shown;
    EXPECT_GE(sim.machine().Ticks(), 12000u);
    EXPECT_FALSE(bbs.dir.Exists("DOOR/LISTAR3.TXT"));
    ExpectWholeLogsAndSameHostFiles(host_files);
    if (directory) {
      std::filesystem::remove(bbs.dir.Join("SF/SFFAREA.DAT"));
      bbs.dir.Write("SF/SFFAREA.DAT", areas);
    }
  }
}

// A program outside the door (a backup tool, a script) keeps a flock on
// the area file: every open of it is a sharing conflict at once, so the
// size query and the open each give up after their ten-second window and
// the fatal report ends the program with the sharing code. Nothing waits
// out the lock.
TEST_F(PastTheWindow, AnOutsideFlockOnTheAreaFileEndsWithTheFatalReport) {
  auto host_files = bbs.HostFiles();
  int outside = ::open(bbs.dir.Join("SF/SFFAREA.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(outside, 0);
  ASSERT_EQ(::flock(outside, LOCK_EX), 0);
  testing_support::SimHarness sim(OnBbs());
  sim.machine().keys().TypeAt(1000, " ");
  sim.machine().keys().TypeAt(2000, "1");
  long long started = NowMs();
  EXPECT_EQ(sim.Run(session::ListaraProgram), 5);
  long long real_ms = NowMs() - started;
  ::close(outside);
  std::string shown = sim.Console();
  std::size_t at = shown.find("Attempted to open C:\\SF\\SFFAREA.DAT\r\n");
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_NE(shown.find("(5) Access denied\r\n", at), std::string::npos) << shown;
  // Two windows after the key, the report's own half second and no more.
  EXPECT_GE(sim.machine().Ticks(), 2000u + 20000u);
  EXPECT_LE(sim.machine().Ticks(), 2000u + 25000u);
  EXPECT_LT(real_ms, 15000) << "the simulated windows cost little real time";
  ExpectWholeLogsAndSameHostFiles(host_files);
}

// A listing held for good, or a directory in its place: after the window
// the area gets its error line, both logs are told, and the walk goes on.
TEST_F(PastTheWindow, AListingIsReportedAndTheWalkGoesOn) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory" : "held");
    std::string listing = bbs.dir.Join("FILES/ONE/SFFILES.BBS");
    std::string kept = ReadFile(listing);
    if (directory) {
      std::filesystem::remove(listing);
      std::filesystem::create_directory(listing);
    }
    auto host_files = bbs.HostFiles();
    testing_support::SimHarness sim(OnBbs());
    if (!directory) {
    ASSERT_EQ(sim.machine().HoldFile("C:\\FILES\\ONE\\SFFILES.BBS", 0x12, platform::SimMachine::kHoldForever), 0);
  }
    sim.machine().keys().TypeAt(1000, " ");
    sim.machine().keys().TypeAt(2000, "1");
    sim.machine().keys().TypeAt(30000, "n");
    sim.machine().keys().TypeAt(31000, "Q");
    EXPECT_EQ(sim.Run(session::ListaraProgram), 0);
    std::string shown = sim.Console();
    EXPECT_NE(shown.find("   <  1> ... PLAIN AREA                               Unable to process this file area!\r\n"
                         "(5) Access denied\r\nSysop has been notified!\r\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("   < 10> ... FORTY CHARACTERS OF AREA NAME ..........       2 Files"), std::string::npos);
    EXPECT_NE(bbs.AlertLog().find("      ERROR: File C:\\FILES\\ONE\\SFFILES.BBS\r\n      (5) Access denied\r\n"),
              std::string::npos);
    ExpectWholeLogsAndSameHostFiles(host_files);
    if (directory) {
      std::filesystem::remove(listing);
      bbs.dir.Write("FILES/ONE/SFFILES.BBS", kept);
    }
  }
}

}  // namespace
}  // namespace faults_testing
