/*
 * Drives TextFile against files in a temporary directory on a simulated machine, then against a
 * recording driver put in place of the DOS one. Where content matters, raw bytes are planted or
 * read back through dir, so the text layer is checked against the disk and not against itself. One
 * driver test compares g_calls, the ordered list of requests made; the other makes a read fail
 * through g_input_result. Both are globals, so g_calls is cleared before use and the result is put
 * back to 0.
 */
#include "runtime/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "runtime/files.h"
#include "tests/support/sim_harness.h"

namespace runtime {
namespace {

using testing_support::SimHarness;
using testing_support::TempDir;

class TextFileTest : public ::testing::Test {
 protected:
  TextFileTest() : sim(platform::SimOptions{.host_cwd = dir.path()}) {}
  // The file mode is global to the run time, so a test that changes it would alter the sharing of
  // later opens if it were not put back here.
  void TearDown() override { SetFileMode(kDefaultFileMode); }

  std::vector<std::string> ReadAllLines(TextFile& file) {
    std::vector<std::string> lines;
    ShortText line;
    while (!file.CheckedEof()) {
      EXPECT_EQ(file.ReadLine(line), 0);
      lines.push_back(line.Str());
    }
    return lines;
  }

  // Declared before sim because sim's constructor takes its path; members are built in this order
  // and destroyed in reverse, so the directory also outlasts the machine using it.
  TempDir dir;
  SimHarness sim;
};

TEST_F(TextFileTest, LineEndsWhereverTheBufferIsCut) {
  // CR LF, a bare CR, a bare LF, an empty line, no line end at the end.
  dir.Write("t.txt", "a\r\nbb\rccc\n\r\nd");
  const std::vector<std::string> expected = {"a", "bb", "ccc", "", "d"};
  // Small sizes split the line ends. With 2 bytes the first fill is "a" CR and the next starts
  // with LF, which must not count as another empty line; 4096 holds the whole text at once.
  for (std::uint32_t size : {1u, 2u, 3u, 4u, 128u, 4096u}) {
    SCOPED_TRACE(size);
    // Declared before file so that it outlives it: the file keeps using this memory until it is
    // closed, at the latest in its destructor.
    std::vector<char> storage(size);
    TextFile file;
    file.Assign("T.TXT");
    ASSERT_EQ(file.SetTextBuf(storage.data(), size), 0);
    ASSERT_EQ(file.Reset(), 0);
    EXPECT_EQ(ReadAllLines(file), expected);
    EXPECT_EQ(file.Close(), 0);
  }
}

TEST_F(TextFileTest, KeepsTheFirst255CharactersOfALongLine) {
  std::string longer(300, 'x');
  longer[254] = 'L';  // the last character kept
  longer[255] = 'N';  // the first one skipped
  dir.Write("t.txt", longer + "\r\nnext\r\n");
  TextFile file;
  file.Assign("T.TXT");
  ASSERT_EQ(file.Reset(), 0);
  ShortText line;
  ASSERT_EQ(file.ReadLine(line), 0);
  EXPECT_EQ(line.Length(), 255u);
  EXPECT_EQ(line.Last(), 'L');
  // The 45 characters over the limit and their CR LF were passed over by the first read, so this
  // one starts at the next line.
  ASSERT_EQ(file.ReadLine(line), 0);
  EXPECT_EQ(line, "next");
  EXPECT_TRUE(file.CheckedEof());
}

TEST_F(TextFileTest, CtrlZEndsTheText) {
  dir.Write("t.txt", "one\r\ntwo\x1Ahidden\r\n");
  TextFile file;
  file.Assign("T.TXT");
  ASSERT_EQ(file.Reset(), 0);
  EXPECT_EQ(ReadAllLines(file), (std::vector<std::string>{"one", "two"}));
  // Filled beforehand so that the empty result shows the read cleared it.
  ShortText line = "x";
  EXPECT_EQ(file.ReadLine(line), 0);  // at the mark: empty, and it stays
  EXPECT_EQ(line, "");
  EXPECT_TRUE(file.CheckedEof());
}

TEST_F(TextFileTest, WritesLinesWithCrLfWhenTheBufferFillsOrTheFileCloses) {
  TextFile file;
  file.Assign("OUT.TXT");
  ASSERT_EQ(file.Rewrite(), 0);
  ASSERT_EQ(file.WriteLine("first"), 0);
  EXPECT_EQ(dir.Read("OUT.TXT"), "");  // still in the buffer
  // The first line took 7 bytes and this one adds 202, 209 in all: one full buffer of 128 goes out
  // and 81 bytes wait for Close.
  ASSERT_EQ(file.WriteLine(std::string(200, 'y')), 0);
  EXPECT_EQ(dir.Read("OUT.TXT").size(), 128u);  // one buffer's worth
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(dir.Read("OUT.TXT"), "first\r\n" + std::string(200, 'y') + "\r\n");
}

TEST_F(TextFileTest, AppendReplacesTheEndMark) {
  dir.Write("a.txt", "abc\x1Ajunk");
  TextFile file;
  file.Assign("A.TXT");
  ASSERT_EQ(file.Append(), 0);
  EXPECT_EQ(file.mode, TextMode::kOutput);
  ASSERT_EQ(file.WriteLine("d"), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(dir.Read("a.txt"), "abcd\r\n");
}

TEST_F(TextFileTest, ReadingUsesTheSharingBitsOfTheDefaultMode) {
  dir.Write("t.txt", "x");
  TextFile file;
  file.Assign("T.TXT");
  // Sharing bits 0x10 (deny all) with access 2 (read/write). The second open asks only to read and
  // denies nothing (0x40), so its error 5 comes from the first open's sharing.
  SetFileMode(0x12);  // its access is not used for reading, its deny-all is
  ASSERT_EQ(file.Reset(), 0);
  platform::DosHandle other = platform::kNoHandle;
  EXPECT_EQ(sim.machine().other_process().Open("T.TXT", 0x40, other), 5);
}

TEST_F(TextFileTest, WrongStateResults) {
  TextFile unassigned;
  EXPECT_EQ(unassigned.Reset(), 102);
  TextFile file;
  file.Assign("MISSING.TXT");
  EXPECT_EQ(file.Reset(), 2);
  EXPECT_FALSE(file.IsOpen());
  ShortText line;
  // The failed Reset left the file closed, hence 103 here and not 104.
  EXPECT_EQ(file.ReadLine(line), 103);
  EXPECT_EQ(file.Close(), 103);
  EXPECT_EQ(file.SetTextBuf(nullptr, 10), 204);
  // Creates the file that was missing, which is why the later Reset succeeds.
  ASSERT_EQ(file.Rewrite(), 0);
  EXPECT_EQ(file.ReadLine(line), 104);
  EXPECT_EQ(file.Close(), 0);
  ASSERT_EQ(file.Reset(), 0);
  EXPECT_EQ(file.Write("x"), 105);
  file.Assign("NODIR\\X.TXT");
  EXPECT_EQ(file.Rewrite(), 3);
}

TEST_F(TextFileTest, DestructorWritesOutAndCloses) {
  {
    // The inner block ends the file's life before the checks, with no Close called.
    TextFile file;
    file.Assign("OUT.TXT");
    ASSERT_EQ(file.Rewrite(), 0);
    ASSERT_EQ(file.WriteLine("kept"), 0);
  }
  EXPECT_EQ(dir.Read("OUT.TXT"), "kept\r\n");
  EXPECT_EQ(sim.machine().files().OpenCount(), 0u);
}

// A driver of our own: records what the run time asks of it.
std::vector<std::string> g_calls;
std::uint16_t g_input_result = 0;

std::uint16_t RecInOut(TextFile& t) {
  g_calls.push_back(t.mode == TextMode::kInput ? "input" : "output:" + std::to_string(t.buf_pos));
  if (t.mode == TextMode::kInput) {
    t.buf_end = 50;  // garbage that must not count when the read failed
    t.buf_pos = 0;
    return g_input_result;
  }
  // The bytes count as taken once the position is back at 0, so the next transfer reports only
  // what was written after it.
  t.buf_pos = 0;
  return 0;
}
std::uint16_t RecFlush(TextFile&) {
  g_calls.push_back("flush");
  return 0;
}
std::uint16_t RecClose(TextFile&) {
  g_calls.push_back("close");
  return 0;
}
std::uint16_t RecOpen(TextFile& t) {
  // Append is told from Rewrite only by the mode, which the run time must therefore set before
  // calling this.
  g_calls.push_back(t.mode == TextMode::kInOut ? "open:append" : "open");
  t.in_out_func = RecInOut;
  t.flush_func = RecFlush;
  t.close_func = RecClose;
  return 0;
}

TEST_F(TextFileTest, APluggableDriverIsCalledAsTheRunTimeCallsIt) {
  g_calls.clear();
  TextFile file;
  // An open function is all the file needs before opening; Assign would install the DOS driver
  // instead.
  file.open_func = RecOpen;
  ASSERT_EQ(file.Append(), 0);
  EXPECT_EQ(file.mode, TextMode::kOutput);  // append becomes output
  ASSERT_EQ(file.Write("abc"), 0);
  ASSERT_EQ(file.Flush(), 0);
  // Puts 3 bytes in the buffer, "d" CR LF, which Close hands over as the second "output:3".
  ASSERT_EQ(file.WriteLine("d"), 0);
  ASSERT_EQ(file.Close(), 0);
  // Like Writeln, a whole line ends with one call of the flush function.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"open:append", "flush", "output:3", "flush", "output:3",
                                               "close"}));
}

TEST_F(TextFileTest, AFailedReadIsNeverTakenForData) {
  g_calls.clear();
  g_input_result = 100;
  TextFile file;
  file.open_func = RecOpen;
  ASSERT_EQ(file.Reset(), 0);
  ShortText line;
  EXPECT_EQ(file.ReadLine(line), 100);
  EXPECT_EQ(line, "");
  // The driver left 50 here; it must be dropped, or a later read would take 50 bytes of stale
  // buffer for text.
  EXPECT_EQ(file.buf_end, 0u);
  g_input_result = 0;
}

}  // namespace
}  // namespace runtime
