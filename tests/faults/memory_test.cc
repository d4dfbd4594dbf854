// Conventional memory too small for each of the door's buffers. The real
// door gets a smaller DOS arena through LISTARA_ARENA_BYTES (a setting for
// tests); the program heap, which holds the serial buffers, is shrunk on
// the simulated machine. Buffers that can be smaller are, and the list
// comes out the same; a buffer that cannot be had at all ends the program
// through the record layer's fatal report, or the port's open error.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/serial_line_memory.h"
#include "runtime/command_tail.h"
#include "session/program.h"
#include "tests/faults/fault_support.h"
#include "tests/support/session_bbs.h"

namespace faults_testing {
namespace {

using testing_support::DoorOptions;
using testing_support::DoorProcess;
using testing_support::PassBanner;
using testing_support::ReadFile;
using testing_support::SessionBbs;

// Arena sizes in paragraphs of 16 bytes, each block after the first one
// costing one paragraph of header. The test BBS's area file is 10 records
// (2,560 bytes, 160 paragraphs).
constexpr std::size_t Paragraphs(std::size_t n) { return n * 16; }

struct ArenaCase {
  const char* name;
  std::size_t arena_bytes;
  const char* report;  // the fatal report's title; nullptr: the list is made
  const char* error;   // and its error line
  int exit_code;
};

class SmallArena : public ::testing::TestWithParam<ArenaCase> {};

TEST_P(SmallArena, GivesTheListOrTheFatalReport) {
  const ArenaCase& c = GetParam();
  SessionBbs bbs;
  auto host_files = bbs.HostFiles();
  DoorProcess door(bbs.Options({}, {"LISTARA_ARENA_BYTES=" + std::to_string(c.arena_bytes)}));
  PassBanner(door);
  door.Send("1");
  if (c.report == nullptr) {
    ASSERT_TRUE(door.WaitFor("Should I PKZIP the file? [Y/n] ")) << door.Output();
    door.Send("n");
    ASSERT_TRUE(door.WaitFor("ENTER CHOICE [1 2 ? Q]? "));
    door.Send("Q");
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(bbs.ListFile(), testing_support::ExpectedList("full_list.txt"));
  } else {
    ASSERT_TRUE(door.WaitFor(std::string(c.report) + "\r\n")) << door.Output();
    ASSERT_TRUE(door.WaitFor(std::string(c.error) + "\r\n")) << door.Output();
    EXPECT_EQ(door.Finish(), c.exit_code) << door.Output();
    EXPECT_EQ(door.Output().find("Should I PKZIP"), std::string::npos);
  }
  EXPECT_EQ(door.Output().find("Runtime error"), std::string::npos);
  EXPECT_TRUE(WholeLines(bbs.PrivateLog(), LogKind::kPrivate));
  EXPECT_TRUE(WholeLines(bbs.AlertLog(), LogKind::kAlert));
  EXPECT_EQ(bbs.HostFiles(), host_files);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, SmallArena,
    ::testing::Values(
        // The usual 560 KB: every buffer as large as it may be.
        ArenaCase{"Full", 560 * 1024, nullptr, nullptr, 0},
        // Room for the area file in one buffer, then 64 bytes: the list file
        // gets 32 of them, each listing is read 16 bytes at a time.
        ArenaCase{"JustEnough", Paragraphs(1 + 160 + 1 + 4), nullptr, nullptr, 0},
        // Three area records at a time, the same crumbs for the rest.
        ArenaCase{"ThreeRecordsAtATime", Paragraphs(1 + 48 + 1 + 4), nullptr, nullptr, 0},
        // The area file's buffer takes all there is: the list is written
        // through its own small buffer, and no block is left for a listing.
        ArenaCase{"NothingLeftForAListing", Paragraphs(1 + 160), "Attempted to allocate memory for SFFILES file",
                  "(8) Insufficient Memory", 8},
        // Less than one area record (-252 ends with its low byte).
        ArenaCase{"LessThanARecord", Paragraphs(1 + 8), "Attempted to init C:\\SF\\SFFAREA.DAT",
                  "(-252) Unknown error occurred - save number! ", 4},
        // Nothing at all: not even the one byte that sizing the area file takes.
        ArenaCase{"Nothing", 0, "INIT for this file reported bad return code", "(8) Insufficient Memory", 8}),
    [](const auto& info) { return std::string(info.param.name); });

// A setting that is not a size leaves the arena as it is.
TEST(ArenaSetting, ThatIsNotASizeIsIgnored) {
  for (const char* value : {"lots", "-1", "9999999999", "12k"}) {
    SCOPED_TRACE(value);
    SessionBbs bbs;
    DoorProcess door(bbs.Options({}, {std::string("LISTARA_ARENA_BYTES=") + value}));
    PassBanner(door);
    door.Send("1");
    ASSERT_TRUE(door.WaitFor("Should I PKZIP the file? [Y/n] ")) << door.Output();
    door.Send("n");
    ASSERT_TRUE(door.WaitFor("ENTER CHOICE [1 2 ? Q]? "));
    door.Send("Q");
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(bbs.ListFile(), testing_support::ExpectedList("full_list.txt"));
  }
}

// The serial driver's two buffers (4,000 and 2,000 bytes) come from the
// program's small heap: with less than both, the port cannot be opened and
// the door says so on the local screen only, then ends.
TEST(SmallHeap, ThePortCannotBeOpened) {
  SessionBbs bbs;
  bbsfiles::DropSpec drop = bbs.Drop();
  drop.port = 1;
  drop.baud_rate = 19200;
  drop.time_on = 36000;
  bbs.WriteDrop(drop);
  runtime::SetCommandTail(" /LOG=C:\\SF\\CALLERS.LOG");
  testing_support::SimHarness sim(platform::SimOptions{
      .environment = {"LISTARA_DRIVE_C=" + bbs.dir.path()}, .host_cwd = bbs.door_dir, .heap_bytes = 5000});
  EXPECT_EQ(sim.Run(session::ListaraProgram), 0);
  runtime::SetCommandTail("");
  EXPECT_NE(sim.Console().find("Port failed the open - 001\r\nPort open error: 7\r\nPortnumber is 1\r\n"
                               "Aborting program...\r\n"),
            std::string::npos)
      << sim.Console();
  EXPECT_EQ(sim.machine().line(1).Sent(), "");
  EXPECT_TRUE(WholeLines(bbs.PrivateLog(), LogKind::kPrivate));
}

}  // namespace
}  // namespace faults_testing
