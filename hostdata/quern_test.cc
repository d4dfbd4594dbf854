/*
 * Drives the QUERN readers against a simulated DOS machine whose clock, memory, files and console
 * the tests can inspect. Most tests write files into a temporary directory, run Init, Open, reads,
 * Close and Done in that order, and compare Status with the machine's counters. Time is simulated,
 * so a ten-second retry window is measured exactly in ticks. Free memory is often noted before
 * Init and compared after Done, which exposes a buffer that was not given back. The layer's
 * settings are globals that outlive a test, so they are reset around the tests that change them.
 */
#include "hostdata/quern.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/dos_files.h"
#include "platform/memory.h"
#include "runtime/files.h"
#include "runtime/system.h"
#include "tests/support/sim_harness.h"

namespace hostdata {
namespace {

using platform::SimMachine;
using platform::SimOptions;
using testing_support::SimHarness;
using testing_support::TempDir;

// Drive C and the current directory both lead to the temporary directory, so "C:\TEN.DAT" and a
// plain "TEN.DAT" reach the same file. The mapping is added to whatever environment the caller
// passed in.
SimOptions Options(const TempDir& dir, SimOptions options = {}) {
  options.environment.push_back("LISTARA_DRIVE_C=" + dir.path());
  options.host_cwd = dir.path();
  return options;
}

// Ten 256-byte records, record n filled with byte n.
std::string Records(int count, std::size_t extra = 0) {
  // The extra bytes make an incomplete record at the end: Records(3, 100) is 3 * 256 + 100 = 868
  // bytes. Record numbers must stay below 256 to be told apart by their fill byte.
  std::string bytes;
  for (int n = 1; n <= count; ++n) bytes.append(256, static_cast<char>(n));
  bytes.append(extra, 'x');
  return bytes;
}

class QuernTest : public ::testing::Test {
 protected:
  // Resetting here as well as in the destructor keeps a ceiling or memory source set by one test
  // from reaching the next, even when a test stops early at an ASSERT.
  explicit QuernTest(SimOptions options = {}) : sim(Options(dir, std::move(options))) { ResetQuernSettings(); }
  ~QuernTest() override { ResetQuernSettings(); }
  SimMachine& m() { return sim.machine(); }
  // Measures the largest free block rather than total free memory, so a buffer left behind shows
  // up as a smaller value.
  std::uint32_t Largest() { return m().arena().LargestFree(); }

  // Must stay declared before sim: members are built in declaration order, and sim's initializer
  // already reads the directory's path. At the end sim goes first, while its directory still
  // exists.
  TempDir dir;
  SimHarness sim;
};

TEST(SetMaxBuffer, KeepsTheCeilingWithin1To65534) {
  // Values out of range go to the ceiling at either end, so 0 and -1 give 65534 and not 1. The
  // pairs 65534 and 65535 pin the upper edge.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {100000, 65534}, {0, 65534}, {-1, 65534}, {300, 300}, {1, 1}, {65534, 65534}, {65535, 65534}};
  for (auto [given, kept] : cases) {
    SetMaxBuffer(given);
    EXPECT_EQ(QuernMaxBuffer, kept) << given;
  }
  // This test has no fixture, so it must put the global ceiling back itself.
  ResetQuernSettings();
}

TEST_F(QuernTest, TenRecordsThroughAFourRecordBuffer) {
  dir.Write("TEN.DAT", Records(10));
  std::uint32_t before = Largest();
  // 1024 / 256 gives room for four records, so ten records need loads of 4, 4 and 2.
  SetMaxBuffer(1024);
  QuernFile256 file;
  file.Init();
  ASSERT_EQ(file.Status, 0);
  EXPECT_EQ(file.Capacity, 4);
  file.Open("C:\\TEN.DAT", false, OpenReadShared);
  ASSERT_EQ(file.Status, 0);
  EXPECT_EQ(file.Position(), 0);
  // Taken after Open, so that the difference below counts buffer loads and nothing the open may
  // have read.
  std::uint64_t reads = m().files().counters().reads;
  // LoadedCount after records 1 to 10: it changes when a record forces a new load. Record 5 brings
  // in the second four, and record 9 the last two.
  const int loaded_after[] = {4, 4, 4, 4, 4, 4, 4, 4, 2, 2};
  std::array<std::uint8_t, 256> rec{};
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(file.AtEnd());
    file.ReadNext(rec.data());
    ASSERT_EQ(file.Status, 0);
    EXPECT_EQ(rec[0], n);
    // The last byte is checked as well as the first, to show that the whole record was copied and
    // that records do not slip against each other.
    EXPECT_EQ(rec[255], n);
    EXPECT_EQ(file.Position(), n);
    EXPECT_EQ(file.LoadedCount, loaded_after[n - 1]);
  }
  EXPECT_TRUE(file.AtEnd());
  // Three loads for the ten records also means that the eleven AtEnd calls cost no read of their
  // own.
  EXPECT_EQ(m().files().counters().reads - reads, 3u);
  EXPECT_EQ(file.Size(), 10);
  file.Close();
  EXPECT_EQ(file.Status, 0);
  file.Done();
  EXPECT_EQ(file.Status, 0);
  EXPECT_EQ(Largest(), before);
}

TEST_F(QuernTest, TheDefaultCeilingReadsTheFileAtOnce) {
  dir.Write("TEN.DAT", Records(10));
  QuernFile256 file;
  file.Init();
  // 65534 / 256 is 255 whole records with 254 bytes over; the buffer is not filled with part of a
  // record.
  EXPECT_EQ(file.Capacity, 255);
  file.Open("C:\\TEN.DAT", false, OpenReadShared);
  std::uint64_t reads = m().files().counters().reads;
  std::array<std::uint8_t, 256> rec{};
  int delivered = 0;
  while (!file.AtEnd()) {
    file.ReadNext(rec.data());
    ASSERT_EQ(file.Status, 0);
    EXPECT_EQ(file.LoadedCount, 10);
    ++delivered;
  }
  EXPECT_EQ(delivered, 10);
  EXPECT_EQ(m().files().counters().reads - reads, 1u);
  file.Close();
  file.Done();
}

TEST_F(QuernTest, EmptyFilesAndIncompleteRecords) {
  dir.Write("EMPTY.DAT", "");
  dir.Write("SHORT.DAT", Records(3, 100));
  std::array<std::uint8_t, 256> rec{};
  // A marker value that no record contains, so that a ReadNext which wrongly writes into rec is
  // noticed.
  rec.fill(0xEE);
  {
    QuernFile256 file;
    file.Init();
    file.Open("EMPTY.DAT", false, OpenReadShared);
    ASSERT_EQ(file.Status, 0);
    EXPECT_TRUE(file.AtEnd());
    file.ReadNext(rec.data());
    EXPECT_EQ(file.Status, -252);
    EXPECT_EQ(rec[0], 0xEE);  // left as it was
    file.Close();
    file.Done();
  }
  {
    QuernFile256 file;
    file.Init();
    file.Open("SHORT.DAT", false, OpenReadShared);
    EXPECT_EQ(file.Size(), 3);
    int delivered = 0;
    while (!file.AtEnd()) {
      file.ReadNext(rec.data());
      ASSERT_EQ(file.Status, 0);
      ++delivered;
    }
    EXPECT_EQ(delivered, 3);  // the 100 bytes after them never come out
    file.ReadNext(rec.data());
    EXPECT_EQ(file.Status, -252);
    // Still the first byte of record 3, the last one delivered: the refused read left the caller's
    // record alone.
    EXPECT_EQ(rec[0], 3);
    file.Close();
    file.Done();
  }
}

TEST_F(QuernTest, ACapacityOfNoRecordRefusesInsteadOfLooping) {
  dir.Write("TEN.DAT", Records(10));
  std::uint32_t before = Largest();
  SetMaxBuffer(100);  // below one record
  QuernFile256 file;
  file.Init();
  // A ceiling below one record is not an error for Init; it just leaves Capacity at 0. The refusal
  // comes from Open, so callers must check Status there too.
  EXPECT_EQ(file.Status, 0);
  EXPECT_EQ(file.Capacity, 0);
  file.Open("TEN.DAT", false, OpenReadShared);
  EXPECT_EQ(file.Status, 8);  // Insufficient Memory: the caller's report says why
  EXPECT_TRUE(file.AtEnd());
  std::array<std::uint8_t, 256> rec{};
  file.ReadNext(rec.data());
  EXPECT_EQ(file.Status, -252);
  EXPECT_EQ(rec[0], 0);
  file.Done();
  EXPECT_EQ(file.Status, 0);
  EXPECT_EQ(Largest(), before);
}

TEST_F(QuernTest, DoneWithoutABufferGivesNine) {
  QuernFile file;
  file.Done();
  EXPECT_EQ(file.Status, 9);
  EXPECT_EQ(LastDosError, 9);
  QuernText text;
  text.Done();
  EXPECT_EQ(text.Status, 9);
}

TEST_F(QuernTest, ObjectsEndedWithTheProgramGiveTheirBuffersBack) {
  dir.Write("T.TXT", "line\r\n");
  std::uint32_t before = Largest();
  int code = sim.Run([] {
    QuernFile256 file;
    file.Init();
    QuernText text;
    text.Init();
    text.Open("T.TXT", 0, OpenReadShared);
    // Ends the program with neither Close nor Done called, which leaves the two buffers to the
    // destructors. The open text file must be gone afterwards as well.
    runtime::Halt(3);
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(Largest(), before);
  EXPECT_EQ(m().files().OpenCount(), 0u);
}

// One way of running short: the machine's DOS arena and heap sizes, where the buffer is taken
// from, which reader is used (text or 256-byte records), and the Status that Init must leave.
struct Shortfall {
  const char* meaning;
  std::size_t arena_bytes;
  std::size_t heap_bytes;
  std::uint8_t source;
  bool text;
  std::int32_t status;
};

TEST(QuernMemory, ShortfallCodesOnASmallMachine) {
  // Record files tell the two sources apart, -252 for DOS memory and -253 for the heap, while text
  // gives -255 for both. The -252 here comes from Init; ReadNext uses the same number for no
  // record left.
  const Shortfall cases[] = {
      {"DOS memory below one record", 256, 15 * 1024, kQuernDosMemory, false, -252},
      {"heap below one record", 560 * 1024, 200, kQuernHeapMemory, false, -253},
      {"no DOS memory for text", 16, 15 * 1024, kQuernDosMemory, true, -255},
      {"no heap for text", 560 * 1024, 0, kQuernHeapMemory, true, -255},
  };
  for (const Shortfall& c : cases) {
    SCOPED_TRACE(c.meaning);
    // Memory sizes belong to the machine, so each case builds its own instead of using the
    // fixture.
    SimHarness sim(SimOptions{.arena_bytes = c.arena_bytes, .heap_bytes = c.heap_bytes});
    ResetQuernSettings();
    QuernMemorySource = c.source;
    std::uint32_t arena_before = sim.machine().arena().LargestFree();
    std::size_t heap_before = sim.machine().heap().MaxAvail();
    if (c.text) {
      QuernText text;
      text.Init();
      EXPECT_EQ(text.Status, c.status);
      text.Done();
    } else {
      QuernFile256 file;
      file.Init();
      EXPECT_EQ(file.Status, c.status);
      file.Done();
    }
    // Both pools are compared whichever one the case used, so a failed Init followed by Done must
    // leave no block behind in either.
    EXPECT_EQ(sim.machine().arena().LargestFree(), arena_before);
    EXPECT_EQ(sim.machine().heap().MaxAvail(), heap_before);
  }
  ResetQuernSettings();
}

TEST(QuernMemory, TheFirstReportEndsTheProgramWithTheStatus) {
  SimHarness sim(SimOptions{.arena_bytes = 256});
  ResetQuernSettings();
  int code = sim.Run([] {
    QuernFile256 file;
    file.Init();
    file.ReportError("Attempted to init C:\\SF\\SFFAREA.DAT");
  });
  // The exit code keeps the low byte alone: -252 + 256 = 4.
  EXPECT_EQ(code, 4);  // -252 is FF04 in 16 bits
  EXPECT_NE(sim.Console().find("(-252) Unknown error occurred - save number! "), std::string::npos);
}

TEST_F(QuernTest, DiagnosticsWhenDebugIsSet) {
  // A second machine beside the fixture's. The layer works with the one made last, so the output
  // and the pause are looked for in debug and not in sim.
  SimHarness debug(Options(dir, SimOptions{.environment = {"DEBUG=1"}}));
  QuernFile256 file;
  file.Init();
  EXPECT_EQ(debug.Console(),
            "\r\n< QUERN Memory Allocation Diagnostics: Debug >\r\n\r\n"
            "Maximum size of buffersize is:      65534\r\n"
            "Calculated Record length is:        256\r\n"
            "No. of records requested to load:   255\r\n"
            "Maximum records loaded into buffer: 255\r\n\r\n");
  // Init holds the diagnostics on screen for half a second of simulated time.
  EXPECT_EQ(debug.machine().Ticks(), 500u);
  file.Done();
  debug.machine().ClearConsole();
  QuernText text;
  text.Init();
  EXPECT_NE(debug.Console().find("< QUERN Memory Allocation Diagnostics:  Text Debug >"), std::string::npos);
  text.Done();
}

TEST_F(QuernTest, NoDiagnosticsWhenDebugIsUnsetOrEmpty) {
  // The variable must have a value and its name must be in capitals: an empty DEBUG and a
  // lower-case debug both count as unset, with no output and no pause.
  for (std::vector<std::string> environment : {std::vector<std::string>{}, {"DEBUG="}, {"debug=1"}}) {
    SimHarness quiet(SimOptions{.environment = environment});
    QuernFile256 file;
    file.Init();
    EXPECT_EQ(quiet.Console(), "");
    EXPECT_EQ(quiet.machine().Ticks(), 0u);
    file.Done();
  }
}

TEST_F(QuernTest, RecordLengthZeroAborts) {
  int code = sim.Run([] {
    QuernFile file;
    file.Init(0);
    // The expected exit code is 0, which says little by itself, so reaching this line is made a
    // failure of its own.
    FAIL() << "Init must end the program";
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sim.Console(), "Record length set to < 1\r\nAborting\r\n");
}

TEST_F(QuernTest, ACeilingStoredAbove64KIsAdjusted) {
  // Assigned directly to get past SetMaxBuffer, which would have corrected it silently. Init then
  // has to correct the global itself and say so on the console.
  QuernMaxBuffer = 70000;
  QuernFile256 file;
  file.Init();
  EXPECT_EQ(sim.Console(), "QRN: Adjusting max buffer under 64k\r\n");
  EXPECT_EQ(QuernMaxBuffer, 65534);
  EXPECT_EQ(file.MaxBuffer, 65534);
  file.Done();
}

// One open against a file that may be held: when the clock starts, how long the conflict lasts,
// and the Status, simulated time and number of open calls expected.
struct RetryCase {
  const char* meaning;
  platform::DosTime start;
  bool exists;
  std::uint64_t held_until_ms;  // 0: not held
  std::int32_t status;
  std::uint64_t elapsed_ms;
  std::uint64_t attempts;
};

TEST(QuernRetry, OpenRetriesSharingConflictsForTenSeconds) {
  // Tries are 500 ms apart. A conflict that clears at 3000 ms takes tries at 0, 500 and so on up
  // to 3000, which is 7. One that stays takes tries from 0 to 9500, which is 20, and the pause
  // ending at 10000 closes the window without another try. A missing file gives code 2, which is
  // not retried. The case from 23:59:55.50 passes midnight after 4.5 seconds.
  const RetryCase cases[] = {
      {"a conflict that clears after 3 s", {10, 0, 0, 0}, true, 3000, 0, 3000, 7},
      {"a conflict that never clears", {10, 0, 0, 0}, true, SimMachine::kHoldForever, 5, 10000, 20},
      {"the same, starting at a fraction", {10, 0, 0, 30}, true, SimMachine::kHoldForever, 5, 10000, 20},
      {"a window across midnight", {23, 59, 55, 50}, true, SimMachine::kHoldForever, 5, 10000, 20},
      {"a missing file fails at once", {10, 0, 0, 0}, false, 0, 2, 0, 1},
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.meaning);
    TempDir dir;
    SimHarness sim(Options(dir, SimOptions{.time = c.start}));
    ResetQuernSettings();
    if (c.exists) dir.Write("F.DAT", "data");
    if (c.held_until_ms) {
      ASSERT_EQ(sim.machine().HoldFile("F.DAT", 0x12, c.held_until_ms), 0);
    }
    QuernFile file;
    file.Init(1);
    // Noted after Init, so the differences belong to Open alone.
    std::uint64_t opens = sim.machine().files().counters().opens;
    std::uint64_t waits = sim.machine().waits();
    file.Open("F.DAT", false, OpenReadShared);
    EXPECT_EQ(file.Status, c.status);
    EXPECT_EQ(sim.machine().Ticks(), c.elapsed_ms);
    // Each pause between two tries is one sleep of its whole length.
    EXPECT_EQ(sim.machine().waits() - waits, c.elapsed_ms / 500);
    EXPECT_EQ(sim.machine().files().counters().opens - opens, c.attempts);
    // Open changes the run time's default file mode for its own call; it must be 2 again after
    // success and failure alike, or later opens elsewhere would inherit the sharing mode.
    EXPECT_EQ(runtime::FileMode(), 2);
    file.Close();
    file.Done();
  }
}

TEST_F(QuernTest, TextOpenRetriesTooAndRestoresTheMode) {
  dir.Write("T.TXT", "x\r\n");
  ASSERT_EQ(m().HoldFile("T.TXT", 0x12, SimMachine::kHoldForever), 0);
  QuernText text;
  text.Init();
  text.Open("T.TXT", 0, OpenReadShared);
  EXPECT_EQ(text.Status, 5);
  EXPECT_EQ(text.LastCode, 5);
  EXPECT_EQ(m().Ticks(), 10000u);
  EXPECT_EQ(runtime::FileMode(), 2);
  text.Done();
}

TEST_F(QuernTest, BufferLoadsRetryConflictsToo) {
  dir.Write("TEN.DAT", Records(10));
  std::array<std::uint8_t, 256> rec{};
  {
    QuernFile256 file;
    file.Init();
    file.Open("TEN.DAT", false, OpenReadShared);
    // Reads fail with code 5 until the clock reaches 3000. The open took no time, so the load
    // succeeds on the retry made at exactly that tick.
    m().FailReads("TEN.DAT", 5, 3000);
    file.ReadNext(rec.data());
    EXPECT_EQ(file.Status, 0);
    EXPECT_EQ(rec[0], 1);
    EXPECT_EQ(m().Ticks(), 3000u);
    file.Close();
    file.Done();
  }
  {
    // Cleared just as the window closes: the last, checked read succeeds.
    QuernFile256 file;
    file.Init();
    file.Open("TEN.DAT", false, OpenReadShared);
    // The limit is an absolute time and the clock already stands at 3000, hence the sum. Unlike an
    // open, a load gets one more read after its window has closed.
    m().FailReads("TEN.DAT", 163, m().Ticks() + 10000);
    file.ReadNext(rec.data());
    EXPECT_EQ(file.Status, 0);
    EXPECT_EQ(file.LoadedCount, 10);
    file.Close();
    file.Done();
  }
}

TEST_F(QuernTest, ABufferLoadThatNeverClearsEndsTheProgram) {
  dir.Write("TEN.DAT", Records(10));
  int code = sim.Run([this] {
    QuernFile256 file;
    file.Init();
    file.Open("TEN.DAT", false, OpenReadShared);
    // Here the final read fails as well. Where an open would hand back 5 in Status, the load ends
    // the program with 5 as exit code and an error address set.
    m().FailReads("TEN.DAT", 5, SimMachine::kHoldForever);
    std::array<std::uint8_t, 256> rec{};
    file.ReadNext(rec.data());
    FAIL() << "the checked read must end the program";
  });
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(runtime::ErrorAddr().has_value());
  EXPECT_EQ(m().Ticks(), 10000u);
}

TEST_F(QuernTest, AnyOtherLoadFailureIsTheStatus) {
  dir.Write("TEN.DAT", Records(10));
  QuernFile256 file;
  file.Init();
  file.Open("TEN.DAT", false, OpenReadShared);
  // Code 100 is not one of the retryable codes, so it reaches Status at once, with no time spent
  // and rec untouched.
  m().FailReads("TEN.DAT", 100, SimMachine::kHoldForever);
  std::array<std::uint8_t, 256> rec{};
  rec.fill(0xEE);
  file.ReadNext(rec.data());
  EXPECT_EQ(file.Status, 100);
  EXPECT_EQ(rec[0], 0xEE);
  EXPECT_EQ(m().Ticks(), 0u);
  file.Close();
  file.Done();
}

TEST_F(QuernTest, FileSizes) {
  dir.Write("EMPTY.DAT", "");
  dir.Write("F.DAT", std::string(300, 'x'));
  std::uint32_t before = Largest();
  // An unusual ceiling, so that the check further down can tell whether FileSizeOf restored the
  // caller's value or merely the default.
  SetMaxBuffer(2000);
  EXPECT_EQ(FileSizeOf("MISSING.DAT"), -2);
  EXPECT_EQ(FileSizeOf("EMPTY.DAT"), 0);
  EXPECT_EQ(FileSizeOf("C:\\f.dat"), 300);
  EXPECT_EQ(QuernMaxBuffer, 2000);  // put back
  EXPECT_EQ(FileSizeBytes("MISSING.DAT"), -1);
  EXPECT_EQ(FileSizeBytes("EMPTY.DAT"), 0);
  EXPECT_EQ(FileSizeBytes("F.DAT"), 300);
  EXPECT_EQ(Largest(), before);
  EXPECT_EQ(m().Ticks(), 0u);
  ASSERT_EQ(m().HoldFile("F.DAT", 0x12, SimMachine::kHoldForever), 0);
  EXPECT_EQ(FileSizeOf("F.DAT"), -5);  // after the retry window
  EXPECT_EQ(m().Ticks(), 10000u);
  // The clock must not move from 10000 here: this function gives up at the first conflict, and its
  // -1 does not tell a held file from a missing one.
  EXPECT_EQ(FileSizeBytes("F.DAT"), -1);  // no retries
  EXPECT_EQ(m().Ticks(), 10000u);
}

TEST_F(QuernTest, TextReadsLinesFromOneBigBuffer) {
  std::string text;
  for (int n = 0; n < 1000; ++n) text += "line " + std::to_string(n) + "\r\n";
  // The 300-character line must count as one line, its tail skipped and not returned as another.
  // The literal is split after \x1A because the letters a and f would otherwise be read as further
  // hex digits.
  text += std::string(300, 'L') + "\r\nlast\x1A" "after";
  dir.Write("LIST.BBS", text);
  std::uint32_t before = Largest();
  QuernText list;
  list.Init();
  ASSERT_EQ(list.Status, 0);
  EXPECT_EQ(list.Capacity, 65534);
  list.Open("LIST.BBS", 0, OpenReadShared);
  ASSERT_EQ(list.Status, 0);
  std::uint64_t reads = m().files().counters().reads;
  ShortText line;
  int count = 0;
  while (!list.AtEnd()) {
    list.ReadLine(line);
    ASSERT_EQ(list.Status, 0);
    ++count;
  }
  // 1000 numbered lines, the long one and "last"; the text behind the Ctrl-Z does not come out.
  EXPECT_EQ(count, 1002);
  EXPECT_EQ(line, "last");
  // The file is 10202 bytes and fits the buffer whole. Loading it 128 bytes at a time would take
  // 80 reads.
  EXPECT_LE(m().files().counters().reads - reads, 1u);
  list.Close();
  list.Done();
  EXPECT_EQ(list.Status, 0);
  EXPECT_EQ(Largest(), before);
}

TEST_F(QuernTest, TextCreateAndAppend) {
  QuernText out;
  out.Init();
  out.Open("NEW.TXT", 2, OpenReadShared);  // append to a missing file creates it
  ASSERT_EQ(out.Status, 0);
  EXPECT_EQ(out.OpenKind, 2);
  EXPECT_EQ(runtime::FileMode(), 2);
  out.TextFile.WriteLine("one");
  out.Close();
  // The same object is opened again without a new Init: Close keeps the buffer, and Done gives it
  // back after the last use.
  out.Open("NEW.TXT", 2, OpenReadShared);
  out.TextFile.WriteLine("two");
  out.Close();
  EXPECT_EQ(dir.Read("NEW.TXT"), "one\r\ntwo\r\n");
  // Kind 1 empties the existing file even though nothing is written to it.
  out.Open("NEW.TXT", 1, OpenReadShared);
  out.Close();
  EXPECT_EQ(dir.Read("NEW.TXT"), "");
  out.Done();
}

TEST(QuernClock, RetryTimeUpCountsWholeSecondsAcrossMidnight) {
  SimHarness sim(SimOptions{.time = {23, 59, 58, 0}});
  double start = SecondsOfDay();
  EXPECT_DOUBLE_EQ(start, 86398.0);
  // From 86398.0 the clock passes midnight to 7.99, which is 9.99 seconds after the start once a
  // day of 86400 is added. That is nine whole seconds, so the limit is not reached until the 10 ms
  // that follow.
  sim.machine().AdvanceMs(9990);
  EXPECT_FALSE(RetryTimeUp(start, 10));
  sim.machine().AdvanceMs(10);
  EXPECT_TRUE(RetryTimeUp(start, 10));
  for (std::int16_t code : {5, 162, 163}) EXPECT_TRUE(IsRetryableError(code));
  // The values next to 162 and 163 are included to catch a range test where single codes are
  // meant.
  for (std::int16_t code : {0, 2, 32, 33, 161, 164}) EXPECT_FALSE(IsRetryableError(code));
}

}  // namespace
}  // namespace hostdata
