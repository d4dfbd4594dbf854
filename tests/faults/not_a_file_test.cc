// Host files that are no files: a FIFO, /dev/zero, a socket or a directory
// where an area's listing, SFFAREA.DAT or the drop file should be. None is
// opened in a way that waits or read without end: DOS answers 5 (Access
// denied) for what is not a file, and the door takes the path it takes for
// a file it may not open. A stop asked for meanwhile ends the door at once.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/keyboard.h"
#include "runtime/command_tail.h"
#include "session/program.h"
#include "tests/faults/fault_support.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/session_bbs.h"

namespace faults_testing {
namespace {

using testing_support::DoorProcess;
using testing_support::PassBanner;
using testing_support::SessionBbs;
using testing_support::SimHarness;

enum class Kind { kFifo, kZero, kSocket, kDirectory };
enum class Place { kListing, kAreaFile, kDropFile };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kFifo: return "Fifo";
    case Kind::kZero: return "DevZero";
    case Kind::kSocket: return "Socket";
    case Kind::kDirectory: return "Directory";
  }
  return "";
}

const char* PlaceName(Place place) {
  switch (place) {
    case Place::kListing: return "AsAListing";
    case Place::kAreaFile: return "AsTheAreaFile";
    case Place::kDropFile: return "AsTheDropFile";
  }
  return "";
}

// The host path (under the BBS) and the DOS path of each place.
std::string HostPathOf(Place place) {
  switch (place) {
    case Place::kListing: return "FILES/ONE/SFFILES.BBS";
    case Place::kAreaFile: return "SF/SFFAREA.DAT";
    case Place::kDropFile: return "DOOR/SFDOORS.DAT";
  }
  return "";
}

// Puts the thing where the file was.
void Replace(const SessionBbs& bbs, Place place, Kind kind) {
  std::string path = bbs.dir.Join(HostPathOf(place));
  std::filesystem::remove(path);
  switch (kind) {
    case Kind::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      break;
    case Kind::kZero:
      std::filesystem::create_symlink("/dev/zero", path);
      break;
    case Kind::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof address.sun_path);
      path.copy(address.sun_path, path.size());
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(fd);  // the socket's file stays
      break;
    }
    case Kind::kDirectory:
      std::filesystem::create_directory(path);
      break;
  }
}

struct Case {
  Kind kind;
  Place place;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(KindName(info.param.kind)) + PlaceName(info.param.place);
}

std::vector<Case> AllCases(std::vector<Place> places) {
  std::vector<Case> cases;
  for (Place place : places)
    for (Kind kind : {Kind::kFifo, Kind::kZero, Kind::kSocket, Kind::kDirectory}) cases.push_back({kind, place});
  return cases;
}

// On the simulated machine, whose clock skips the ten seconds of retries:
// each ends as designed for a file that may not be opened.
class NotAFile : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { runtime::SetCommandTail(""); }
};

TEST_P(NotAFile, EndsAsAFileThatMayNotBeOpened) {
  const Case& c = GetParam();
  SessionBbs bbs;
  bbsfiles::DropSpec drop = bbs.Drop();
  drop.time_on = 36000;  // the simulated clock starts at 10:00:00
  bbs.WriteDrop(drop);
  Replace(bbs, c.place, c.kind);
  auto host_files = bbs.HostFiles();
  SimHarness sim(platform::SimOptions{.environment = {"LISTARA_DRIVE_C=" + bbs.dir.path()}, .host_cwd = bbs.door_dir});
  runtime::SetCommandTail(" /LOG=C:\\SF\\CALLERS.LOG");
  sim.machine().keys().TypeAt(1000, " ");
  sim.machine().keys().TypeAt(2000, "1");
  sim.machine().keys().TypeAt(40000, "n");
  sim.machine().keys().TypeAt(41000, "Q");
  int code = sim.Run(session::ListaraProgram);
  const std::string shown = sim.Console();

  switch (c.place) {
    case Place::kListing:
      EXPECT_EQ(code, 0);
      EXPECT_NE(shown.find("   <  1> ... PLAIN AREA" + std::string(31, ' ') +
                           "Unable to process this file area!\r\n(5) Access denied\r\nSysop has been notified!\r\n"),
                std::string::npos)
          << shown;
      EXPECT_NE(bbs.PrivateLog().find("        .   ERROR: File C:\\FILES\\ONE\\SFFILES.BBS\r\n"
                                      "        .   (5) Access denied\r\n"),
                std::string::npos)
          << bbs.PrivateLog();
      EXPECT_NE(bbs.AlertLog().find("      ERROR: File C:\\FILES\\ONE\\SFFILES.BBS\r\n      (5) Access denied\r\n"),
                std::string::npos)
          << bbs.AlertLog();
      // The walk goes on to the other areas and the list is offered.
      EXPECT_NE(shown.find("Should I PKZIP the file? [Y/n] "), std::string::npos);
      EXPECT_TRUE(shown.ends_with("< Returning to your Spitfire BBS >\r\n\r\n\x1b[0m"));
      break;
    case Place::kAreaFile:
      EXPECT_EQ(code, 5);
      EXPECT_NE(shown.find("Attempted to open C:\\SF\\SFFAREA.DAT\r\n"), std::string::npos) << shown;
      EXPECT_NE(shown.find("(5) Access denied\r\n"), std::string::npos) << shown;
      break;
    case Place::kDropFile:
      EXPECT_EQ(code, 0);
      EXPECT_NE(shown.find("Unable to find SFDOORS.DAT\r\n(5) Access denied\r\n"), std::string::npos) << shown;
      break;
  }
  EXPECT_EQ(bbs.HostFiles(), host_files);
}

INSTANTIATE_TEST_SUITE_P(HostFiles, NotAFile,
                         ::testing::ValuesIn(AllCases({Place::kListing, Place::kAreaFile, Place::kDropFile})),
                         CaseName);

// The real door, stopped by SIGTERM in the middle of such a build: it ends
// within a second, in order (exit code 0, the journal's end line).
class StopWhileNotAFile : public ::testing::TestWithParam<Case> {};

TEST_P(StopWhileNotAFile, EndsTheDoorWithinASecond) {
  const Case& c = GetParam();
  SessionBbs bbs;
  Replace(bbs, c.place, c.kind);
  const std::string journal = bbs.door_dir + "/JOURNAL.LOG";
  DoorProcess door(bbs.Options({}, {"LISTARA_JOURNAL=" + journal}));
  PassBanner(door);
  door.Send("1");
  ASSERT_TRUE(door.WaitFor(c.place == Place::kListing ? "   <  1> ... PLAIN AREA" : "EXTRACTING: Please Wait...\r\n"))
      << door.Output();
  ::usleep(100 * 1000);  // well into the open
  long long sent = remote_testing::NowMs();
  door.Signal(SIGTERM);
  EXPECT_EQ(door.Finish(5000), 0) << door.Output();
  EXPECT_LT(remote_testing::NowMs() - sent, remote_testing::SoonMs(1000));
  EXPECT_NE(testing_support::ReadFile(journal).find(" end: SIGTERM; exit status 0\n"), std::string::npos)
      << testing_support::ReadFile(journal);
}

INSTANTIATE_TEST_SUITE_P(HostFiles, StopWhileNotAFile, ::testing::ValuesIn(AllCases({Place::kListing, Place::kAreaFile})),
                         CaseName);

}  // namespace
}  // namespace faults_testing
