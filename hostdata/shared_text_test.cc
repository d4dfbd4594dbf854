/*
 * Drives the shared text driver through the run time's TextFile operations against a simulated DOS
 * machine whose drive C: is a temporary directory. A typical test writes a file on the host, binds
 * a TextFile with AssignShared, opens, writes or reads, closes, and then compares the bytes left
 * on the host, so buffered text counts only once Close has written it. Other programs are played
 * by held files, by a second simulated process or by plain host calls. The default open mode
 * outlives a single test, which is why the tests put it back.
 */
#include "hostdata/shared_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_files.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "runtime/files.h"
#include "tests/support/sim_harness.h"

namespace hostdata {
namespace {

using platform::SimMachine;
using platform::SimOptions;
using runtime::TextFile;
using testing_support::SimHarness;
using testing_support::TempDir;

class SharedTextTest : public ::testing::Test {
 protected:
  explicit SharedTextTest(platform::DosVersion version = {5, 0})
      : sim(SimOptions{.version = version, .environment = {"LISTARA_DRIVE_C=" + dir.path()},
                       .host_cwd = dir.path()}) {}
  // SetShareMode and the tests themselves change the default open mode; without this a later test
  // would start from whatever was left.
  ~SharedTextTest() override { runtime::SetFileMode(runtime::kDefaultFileMode); }
  SimMachine& m() { return sim.machine(); }

  // Has to stay declared before sim: members are built in this order, and sim's options take
  // dir.path().
  TempDir dir;
  SimHarness sim;
};

struct AppendCase {
  const char* meaning;
  // When false, nothing is written beforehand and before is ignored.
  bool exists;
  std::string before;
  std::string after;
};

// The filler holds no other Ctrl-Z, so the mark's place is the only thing that varies; at must be
// below size.
std::string WithCtrlZAt(std::size_t size, std::size_t at) {
  std::string bytes(size, 'o');
  bytes[at] = runtime::kCtrlZ;
  return bytes;
}

// The new text takes the place of an end mark in the last block, and what
// followed the mark there goes with it; a file without a mark there keeps
// every byte.
TEST_F(SharedTextTest, AppendStartsAtTheEndMarkOfTheLastBlock) {
  // The third case also shows that the file is cut and not just overwritten: 290 kept bytes plus
  // the 5 of "NEW\r\n" give 295, so without the cut bytes 295 to 299 of the old 300 would still
  // follow.
  const AppendCase cases[] = {
      {"a missing file is created", false, "", "NEW\r\n"},
      {"an empty file", true, "", "NEW\r\n"},
      {"Ctrl-Z at 290 of 300", true, WithCtrlZAt(300, 290), std::string(290, 'o') + "NEW\r\n"},
      {"Ctrl-Z as the last byte", true, WithCtrlZAt(200, 199), std::string(199, 'o') + "NEW\r\n"},
      {"256 bytes without Ctrl-Z", true, std::string(256, 'o'), std::string(256, 'o') + "NEW\r\n"},
      {"Ctrl-Z only at 10 of 1000 is not looked for", true, WithCtrlZAt(1000, 10), WithCtrlZAt(1000, 10) + "NEW\r\n"},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.meaning);
    // The missing-file case must stay first, since every case leaves a LOG.TXT in the directory
    // they share.
    if (c.exists) dir.Write("LOG.TXT", c.before);
    // Any value but 2 would do: it makes the check after Append prove that the driver set the
    // mode. The 0x12 before Close serves the same end.
    runtime::SetFileMode(0x40);
    TextFile log;
    AssignShared(log, "C:\\LOG.TXT");
    ASSERT_EQ(log.Append(), 0);
    EXPECT_EQ(runtime::FileMode(), 2);
    ASSERT_EQ(log.WriteLine("NEW"), 0);
    runtime::SetFileMode(0x12);
    ASSERT_EQ(log.Close(), 0);
    EXPECT_EQ(runtime::FileMode(), 2);
    EXPECT_EQ(dir.Read("LOG.TXT"), c.after);
  }
}

// Another program appends (O_APPEND, without our lock) while the door's
// file is open: the door's text goes after it, never over it.
TEST_F(SharedTextTest, AppendedTextLandsAfterWhatOthersAppendMeanwhile) {
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "a file with an end mark" : "a file without one");
    // Both variants expect the same result because the mark is already cut off by Append; were it
    // still there, the BBS text would land behind it.
    dir.Write("LOG.TXT", marked ? std::string("first\r\n\x1a") : std::string("first\r\n"));
    TextFile log;
    AssignShared(log, "C:\\LOG.TXT");
    ASSERT_EQ(log.Append(), 0);
    int bbs = ::open(dir.Join("LOG.TXT").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(bbs, 0);
    ASSERT_EQ(::write(bbs, "BBS\r\n", 5), 5);
    ::close(bbs);
    // This short line stays in the 128-byte buffer until Close. Written at the end as it stood at
    // the open, offset 7, its 6 bytes would cover the 5 of "BBS\r\n".
    ASSERT_EQ(log.WriteLine("door"), 0);
    ASSERT_EQ(log.Close(), 0);
    EXPECT_EQ(dir.Read("LOG.TXT"), "first\r\nBBS\r\ndoor\r\n");
  }
}

TEST_F(SharedTextTest, ReadingDeniesNothingAndMissingFilesGiveTwo) {
  dir.Write("CMD.TXT", "/LOG=X\r\n/NOLABELS\r\n");
  ASSERT_EQ(m().HoldFile("CMD.TXT", 0x41, SimMachine::kHoldForever), 0);  // a writer, deny none
  TextFile t;
  AssignShared(t, "CMD.TXT");
  ASSERT_EQ(t.Reset(), 0);
  EXPECT_EQ(runtime::FileMode(), 2);
  // While we read, another process may still open it for writing.
  platform::DosHandle other = platform::kNoHandle;
  EXPECT_EQ(m().other_process().Open("CMD.TXT", 0x42, other), 0);
  ShortText line;
  ASSERT_EQ(t.ReadLine(line), 0);
  EXPECT_EQ(line, "/LOG=X");
  ASSERT_EQ(t.ReadLine(line), 0);
  EXPECT_EQ(line, "/NOLABELS");
  EXPECT_TRUE(t.CheckedEof());
  ASSERT_EQ(t.Close(), 0);

  TextFile missing;
  AssignShared(missing, "NOPE.TXT");
  EXPECT_EQ(missing.Reset(), 2);
  EXPECT_EQ(SharedError(), 2);
  EXPECT_EQ(runtime::FileMode(), 2);
}

TEST_F(SharedTextTest, WorksIn128ByteBlocks) {
  dir.Write("BIG.TXT", std::string(1000, 'b'));
  TextFile t;
  AssignShared(t, "BIG.TXT");
  ASSERT_EQ(t.Reset(), 0);
  // Read after Reset, so that only the reads made for the text are counted.
  std::uint64_t reads = m().files().counters().reads;
  ShortText line;
  while (!t.CheckedEof()) ASSERT_EQ(t.ReadLine(line), 0);
  // 7 full blocks and 104 bytes; the end is then seen by the line and by the end test.
  EXPECT_EQ(m().files().counters().reads - reads, 10u);
  t.Close();

  TextFile out;
  AssignShared(out, "OUT.TXT");
  ASSERT_EQ(out.Rewrite(), 0);
  // 300 is 128 + 128 + 44: two full buffers go out during Write, and Close writes the remaining 44
  // bytes.
  std::uint64_t writes = m().files().counters().writes;
  ASSERT_EQ(out.Write(std::string(300, 'w')), 0);
  EXPECT_EQ(m().files().counters().writes - writes, 2u);
  ASSERT_EQ(out.Close(), 0);
  EXPECT_EQ(m().files().counters().writes - writes, 3u);
  EXPECT_EQ(dir.Read("OUT.TXT"), std::string(300, 'w'));
}

TEST_F(SharedTextTest, CreateEmptiesAnExistingFile) {
  // Longer than the 5 bytes written below, so any old text that survived would show up behind
  // them.
  dir.Write("DROP.DAT", "old old old");
  TextFile t;
  AssignShared(t, "DROP.DAT");
  ASSERT_EQ(t.Rewrite(), 0);
  ASSERT_EQ(t.WriteLine("new"), 0);
  ASSERT_EQ(t.Close(), 0);
  EXPECT_EQ(dir.Read("DROP.DAT"), "new\r\n");
  EXPECT_EQ(runtime::FileMode(), 2);
}

TEST_F(SharedTextTest, AppendNeverEmptiesAFileItCannotOpen) {
  dir.Write("LOG.TXT", "another node's lines\r\n");
  // The other holder denies all access. The file exists, so the refusal must come back as 5 and
  // must not lead on to creating it, which would empty it.
  ASSERT_EQ(m().HoldFile("LOG.TXT", 0x12, SimMachine::kHoldForever), 0);
  TextFile log;
  AssignShared(log, "LOG.TXT");
  EXPECT_EQ(log.Append(), 5);
  EXPECT_EQ(SharedError(), 5);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(dir.Read("LOG.TXT"), "another node's lines\r\n");
  EXPECT_EQ(runtime::FileMode(), 2);
}

TEST_F(SharedTextTest, AppendWaitsForAnotherAppender) {
  dir.Write("LOG.TXT", "first\r\n");
  platform::DosHandle theirs = platform::kNoHandle;
  ASSERT_EQ(m().other_process().Open("LOG.TXT", 0x02, theirs), 0);
  ASSERT_EQ(m().other_process().Lock(theirs, runtime::kAppendGuardOffset, 1), 0);
  TextFile log;
  AssignShared(log, "LOG.TXT");
  EXPECT_EQ(log.Append(), 5);  // held past the wait
  // The simulated clock starts at 0, so this shows that Append waited the full time before giving
  // up.
  EXPECT_EQ(m().Ticks(), runtime::kAppendGuardWaitMs);
  EXPECT_EQ(runtime::FileMode(), 2);
  // Closing the handle also ends its lock, so the same TextFile can be opened again without a new
  // AssignShared.
  m().other_process().Close(theirs);
  ASSERT_EQ(log.Append(), 0);
  log.WriteLine("second");
  log.Close();
  EXPECT_EQ(dir.Read("LOG.TXT"), "first\r\nsecond\r\n");
}

// A DOS form of a host path is easily longer than the 64 characters of a
// DOS name: every name a text can hold is opened as it is, for reading,
// creating and appending alike.
TEST_F(SharedTextTest, LongNamesAreOpenedAsTheyAre) {
  for (std::size_t length : {64u, 65u, 128u, 255u}) {
    SCOPED_TRACE(length);
    // C:\ + directories of 49 characters and their backslashes + the name.
    std::string dos = "C:\\", host;
    // 50 is a directory with its backslash, 12 the least kept for the name. For length 128, dos
    // grows 3, 53, 103 and stops, as 103 + 62 exceeds 128; the name then gets 21 N's and ".LOG".
    while (dos.size() + 50 + 12 <= length) {
      // The letter follows from the length so far (3 gives D, 53 gives B), so nested directories
      // differ.
      std::string part(49, static_cast<char>('A' + dos.size() % 26));
      dos += part + "\\";
      host += part + "/";
    }
    std::string name(length - dos.size() - 4, 'N');
    dos += name + ".LOG";
    host += name + ".LOG";
    ASSERT_EQ(dos.size(), length);
    // Starts empty at the full host path: the final comparison fails if the driver opened a
    // shortened name instead.
    dir.Write(host, "");

    TextFile t;
    AssignShared(t, dos);
    ASSERT_EQ(t.Rewrite(), 0);
    t.WriteLine("first");
    t.Close();
    ASSERT_EQ(t.Append(), 0);
    t.WriteLine("second");
    t.Close();
    EXPECT_EQ(dir.Read(host), "first\r\nsecond\r\n");
    ASSERT_EQ(t.Reset(), 0);
    runtime::ShortText line;
    t.ReadLine(line);
    EXPECT_EQ(line, "first");
    t.Close();
    EXPECT_EQ(runtime::FileMode(), 2);
  }
}

TEST_F(SharedTextTest, AFailedReadIsNotData) {
  dir.Write("CMD.TXT", "/A\r\n/B\r\n");
  TextFile t;
  AssignShared(t, "CMD.TXT");
  ASSERT_EQ(t.Reset(), 0);
  // Set only after Reset, so the open succeeds and the first refill of the buffer is what fails.
  m().FailReads("CMD.TXT", 100, SimMachine::kHoldForever);
  // Filled beforehand so that the empty result proves ReadLine cleared it.
  ShortText line = "x";
  EXPECT_EQ(t.ReadLine(line), 100);
  EXPECT_EQ(line, "");
  EXPECT_EQ(t.buf_end, 0u);
  t.Close();
}

struct ShareModeCase {
  platform::DosVersion version;
  std::uint8_t kind;
  std::uint8_t mode;
};

// The pairs differ in the sharing bits only: deny none for writing is 0x41 on 5.0 and 0x01 on
// 2.11, where just the access part remains.
TEST(SetShareMode, ByDosVersion) {
  const ShareModeCase cases[] = {
      {{3, 30}, ShareReadDenyNone, 0x40}, {{2, 11}, ShareReadDenyNone, 0x00},
      {{5, 0}, ShareReadDenyWrite, 0x20}, {{2, 11}, ShareReadDenyWrite, 0x00},
      {{5, 0}, ShareWriteDenyAll, 0x11},  {{2, 11}, ShareWriteDenyAll, 0x01},
      {{5, 0}, ShareCompatible, 0x02},    {{2, 11}, ShareCompatible, 0x02},
      {{5, 0}, ShareWriteDenyNone, 0x41}, {{2, 11}, ShareWriteDenyNone, 0x01},
  };
  for (const ShareModeCase& c : cases) {
    SimHarness sim(SimOptions{.version = c.version});
    // Matches no expected mode, so a call that did nothing would be noticed.
    runtime::SetFileMode(0x99);
    SetShareMode(c.kind);
    EXPECT_EQ(runtime::FileMode(), c.mode) << int(c.version.major) << "." << int(c.version.minor)
                                           << " kind " << int(c.kind);
    SetShareMode(7);
    EXPECT_EQ(runtime::FileMode(), c.mode) << "kind 7 changes nothing";
  }
  // A plain TEST has no fixture destructor to do this.
  runtime::SetFileMode(runtime::kDefaultFileMode);
}

TEST_F(SharedTextTest, ChirpAndFlushKeyboard) {
  Chirp();
  auto spans = m().tones().Spans(m().Ticks());
  ASSERT_GE(spans.size(), 2u);
  // A span is frequency, start and length in ms; the second tone starts at 150, just as the first
  // ends.
  EXPECT_EQ(spans[0], (platform::ToneSpan{800, 0, 150}));
  EXPECT_EQ(spans[1], (platform::ToneSpan{600, 150, 100}));
  m().keys().Type("abc");
  FlushKeyboard();
  EXPECT_FALSE(m().KeyWaiting());
}

}  // namespace
}  // namespace hostdata
