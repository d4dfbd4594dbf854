// A full disk (a file-size limit on the real door, which it meets as a
// write error, never as the signal that would end it) while its list, its
// logs or the local test mode's made-up drop file are written. A log line that does
// not fit is lost, never left cut short for the next writer's line to run
// into, and the session goes on; a made-up drop file that does not fit
// ends the program with the run-time error report.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/faults/fault_support.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/session_bbs.h"

namespace faults_testing {
namespace {

using testing_support::DoorOptions;
using testing_support::DoorProcess;
using testing_support::PassBanner;
using testing_support::ReadFile;
using testing_support::SessionBbs;

struct LogCase {
  const char* name;
  const char* log;     // under the BBS's C:
  long room;           // bytes the limit leaves beyond the BBS's lines
  int lines_that_fit;  // of the door's lines in that log
};

class FullLog : public ::testing::TestWithParam<LogCase> {};

// The log already holds the BBS's lines up to just under the limit; the
// session builds the full list (with its alerts for the missing listing)
// and quits as if nothing had happened.
TEST_P(FullLog, LosesWholeLinesAndTheSessionGoesOn) {
  const LogCase& c = GetParam();
  SessionBbs bbs;
  const std::string prefill = BbsLogLines(4000);
  bbs.dir.Write(c.log, prefill);
  auto host_files = bbs.HostFiles();
  DoorOptions options = bbs.Options();
  options.file_size_limit = static_cast<long>(prefill.size()) + c.room;
  DoorProcess door(options);
  PassBanner(door);
  door.Send("1");
  ASSERT_TRUE(door.WaitFor("Should I PKZIP the file? [Y/n] ")) << door.Output();
  door.Send("n");
  ASSERT_TRUE(door.WaitFor("ENTER CHOICE [1 2 ? Q]? "));
  door.Send("Q");
  ASSERT_TRUE(door.WaitFor("< Returning to your Spitfire BBS >\r\n"));
  EXPECT_EQ(door.Finish(), 0);

  EXPECT_EQ(bbs.ListFile(), testing_support::ExpectedList("full_list.txt"));
  std::string full = ReadFile(bbs.dir.Join(c.log));
  ASSERT_EQ(full.compare(0, prefill.size(), prefill), 0) << "the BBS's lines stay as they were";
  std::string added = full.substr(prefill.size());
  int lines = 0;
  for (std::size_t at = added.find("\r\n"); at != std::string::npos; at = added.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, c.lines_that_fit) << added;
  EXPECT_LE(full.size(), static_cast<std::size_t>(options.file_size_limit));
  EXPECT_TRUE(WholeLines(bbs.PrivateLog(), LogKind::kPrivate));
  EXPECT_TRUE(WholeLines(bbs.AlertLog(), LogKind::kAlert));
  EXPECT_EQ(bbs.HostFiles(), host_files);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, FullLog,
    ::testing::Values(
        // Room for the start line (56 bytes) only.
        LogCase{"PrivateLog", "SF/CALLERS.LOG", 80, 1},
        // The first alert is the header and the alert line, written in one go
        // (112 bytes): both go; the next alert, a line on its own, fits.
        LogCase{"AlertLog", "SF/HEYSYSOP.LOG", 100, 1},
        // Nothing fits at all.
        LogCase{"PrivateLogWithNoRoom", "SF/CALLERS.LOG", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The list fills the disk and the private log is full too: the disk-full
// report still reaches the caller and the alert log, and what the private
// log could not take is lost whole.
TEST(FullDisk, TheDiskFullReportWithAFullPrivateLog) {
  SessionBbs bbs;
  std::string big;
  for (int i = 0; i < 4000; ++i)
    big += bbsfiles::EntryLine("F" + std::to_string(i) + ".ZIP", 1000 + i, "03-15-94", {"Filler entry"}) + "\r\n";
  bbs.dir.Write("FILES/ONE/SFFILES.BBS", big);
  const std::string prefill = BbsLogLines(4000);  // 64,000 bytes
  bbs.dir.Write("SF/CALLERS.LOG", prefill);
  auto host_files = bbs.HostFiles();
  DoorOptions options = bbs.Options();
  options.file_size_limit = static_cast<long>(prefill.size()) + 60;
  DoorProcess door(options);
  PassBanner(door);
  door.Send("1");
  ASSERT_TRUE(door.WaitFor("\x07The disk is full - this program is not able to continue!\r\n"
                           "Please notify the Sysop!\r\n\r\nPress any key to continue..."))
      << door.Output();
  door.Send(" ");
  EXPECT_EQ(door.Finish(), 101);
  std::string log = ReadFile(bbs.dir.Join("SF/CALLERS.LOG"));
  ASSERT_EQ(log.compare(0, prefill.size(), prefill), 0);
  // Only the start line had room.
  EXPECT_TRUE(std::regex_match(log.substr(prefill.size()),
                               std::regex(" {8}Test Caller began Listara with \\d+ minutes left\r\n")))
      << log.substr(prefill.size());
  EXPECT_NE(bbs.AlertLog().find("      Out of disk space\r\n"), std::string::npos) << bbs.AlertLog();
  EXPECT_TRUE(WholeLines(bbs.AlertLog(), LogKind::kAlert));
  EXPECT_EQ(bbs.HostFiles(), host_files);
}

// The local test mode writes its made-up SFDOORS.DAT before it reads it: a
// disk that takes only part of it ends the program at once with the
// run-time error report, before any session, and leaves no half file.
TEST(FullDisk, TheMadeUpDropFileThatDoesNotFitEndsTheProgram) {
  for (long limit : {0L, 100L}) {
    SCOPED_TRACE(limit);
    SessionBbs bbs;
    auto host_files = bbs.HostFiles();
    std::filesystem::remove(bbs.door_dir + "/SFDOORS.DAT");
    DoorOptions options = bbs.Options({"/L"}, {"LQ=QUA", "SFPATH=C:\\SF"});
    options.file_size_limit = limit;
    DoorProcess door(options);
    EXPECT_EQ(door.Finish(), 101);
    const std::string& shown = door.Output();
    EXPECT_NE(shown.find("<<<<<     Running this program locally     >>>>>\r\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Runtime error 101 at "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("A problem occurred"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Press any key"), std::string::npos) << shown;
    EXPECT_EQ(ReadFile(bbs.door_dir + "/SFDOORS.DAT"), "");
    EXPECT_FALSE(std::filesystem::exists(bbs.dir.Join("SF/CALLERS.LOG")));
    EXPECT_EQ(bbs.HostFiles(), host_files);
  }
}

// With room for it, the made-up file is written whole and read back.
TEST(FullDisk, TheMadeUpDropFileWithRoomStartsALocalSession) {
  SessionBbs bbs;
  DoorOptions options = bbs.Options({"/L"}, {"LQ=QUA", "SFPATH=C:\\SF"});
  options.file_size_limit = 64 * 1024;
  DoorProcess door(options);
  ASSERT_TRUE(door.WaitFor("Press any key to continue...")) << door.Output();
  door.Send(" ");
  ASSERT_TRUE(door.WaitFor("ENTER CHOICE [1 2 ? Q]? "));
  door.Send("Q");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(door.Output().find("A problem occurred"), std::string::npos);
  std::string drop = ReadFile(bbs.door_dir + "/SFDOORS.DAT");
  EXPECT_TRUE(drop.starts_with("0\r\nSysop\r\nSysop\r\nSysop\r\n0\r\n0\r\n255\r\n999\r\nC:\\SF\\\r\n")) << drop;
  EXPECT_TRUE(drop.ends_with("\r\n000-000-0000\r\nLocal Console\r\n")) << drop;
}

// The real binary started by prlimit --fsize, as a sysop's ulimit -f or
// systemd's LimitFSIZE= starts it (nothing of the test's in between), in a
// remote session: a list that does not fit is the full disk, error 101,
// with the caller told, the list removed and the journal's end line.
class FileSizeLimit : public ::testing::TestWithParam<long> {};

TEST_P(FileSizeLimit, IsAFullDiskToTheDoor) {
  SessionBbs bbs;
  bbsfiles::DropSpec drop = bbs.Drop();
  drop.port = 1;
  drop.baud_rate = 19200;
  remote_testing::CallerLine line(remote_testing::LineKind::kSocket);
  ASSERT_TRUE(line.ok());
  bbs.WriteDrop(drop);
  const std::string journal = bbs.door_dir + "/JOURNAL.LOG";
  DoorOptions options = bbs.Options({}, {"LISTARA_COM1=" + line.spec(), "LISTARA_JOURNAL=" + journal});
  options.inherit_fds = line.inherit();
  options.args.insert(options.args.begin(),
                      {"--fsize=" + std::to_string(GetParam()), "--", testing_support::ListaraBinary()});
  options.binary = "/usr/bin/prlimit";
  DoorProcess door(options);
  std::string got;
  ASSERT_TRUE(line.ReadUntil("Press any key to continue...", got)) << got;
  line.Press(" ");
  ASSERT_TRUE(line.ReadUntil("ENTER CHOICE [1 2 ? Q]? ", got)) << got;
  line.Press("1");
  ASSERT_TRUE(line.ReadUntil("\x07The disk is full - this program is not able to continue!\r\n"
                             "Please notify the Sysop!\r\n\r\nPress any key to continue...",
                             got))
      << got;
  line.Press(" ");
  EXPECT_EQ(door.Finish(), 101) << door.Output();
  EXPECT_FALSE(std::filesystem::exists(bbs.door_dir + "/LISTAR3.TXT"));
  EXPECT_NE(bbs.AlertLog().find("      Out of disk space\r\n"), std::string::npos) << bbs.AlertLog();
  std::string told = ReadFile(journal);
  std::smatch end;
  EXPECT_TRUE(std::regex_search(told, end, std::regex(" node 3 end: run-time error 101 at [0-9A-F]{4}:[0-9A-F]{4}: "
                                                      "\\(101\\) Disk Write Error: LISTAR3\\.TXT \\(/[^)]+/DOOR/"
                                                      "LISTAR3\\.TXT\\): File too large; exit status 101\n$")))
      << told;
}

// A kilobyte, and half of the list that the session builds.
INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimit,
                         ::testing::Values(1024L, static_cast<long>(testing_support::ExpectedList("full_list.txt").size() / 2)),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

}  // namespace
}  // namespace faults_testing
