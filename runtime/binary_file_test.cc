/*
 * Runs BinaryFile against real files in a temporary directory that serves as the simulated
 * machine's working directory. The tests prepare a file on the host, work on it through its DOS
 * name, and compare I/O results, record counts and the bytes left behind. The last one runs a
 * program inside the harness to see a Checked call end it.
 */
#include "runtime/binary_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos_files.h"
#include "runtime/files.h"
#include "runtime/system.h"
#include "tests/support/sim_harness.h"

namespace runtime {
namespace {

using testing_support::SimHarness;
using testing_support::TempDir;

class BinaryFileTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir has to stay above sim, which takes its path.
  BinaryFileTest() : sim(platform::SimOptions{.host_cwd = dir.path()}) {}
  // The file mode is run-time state outside the fixture, so it is put back for the tests that
  // follow.
  void TearDown() override { SetFileMode(kDefaultFileMode); }
  TempDir dir;
  SimHarness sim;
};

TEST_F(BinaryFileTest, OpensInTheDefaultOpenMode) {
  dir.Write("f.dat", "data");
  BinaryFile file;
  file.Assign("F.DAT");
  SetFileMode(0x12);  // read/write, deny all
  ASSERT_EQ(file.Reset(1), 0);
  platform::DosHandle other = platform::kNoHandle;
  // Deny all makes the second process fail with 5, access denied; after the reopening in mode 40h,
  // deny none, the same call succeeds.
  EXPECT_EQ(sim.machine().other_process().Open("F.DAT", 0x40, other), 5);
  EXPECT_EQ(file.Close(), 0);
  SetFileMode(0x40);
  ASSERT_EQ(file.Reset(1), 0);
  EXPECT_EQ(sim.machine().other_process().Open("F.DAT", 0x40, other), 0);
  sim.machine().other_process().Close(other);
}

TEST_F(BinaryFileTest, CountsWholeRecordsOnly) {
  dir.Write("r.dat", "AAAABBBBCC");  // two records of 4 and a partial one
  BinaryFile file;
  file.Assign("R.DAT");
  ASSERT_EQ(file.Reset(4), 0);
  EXPECT_EQ(file.CheckedFileSize(), 2);
  EXPECT_FALSE(file.CheckedEof());
  char buffer[16] = {};
  std::uint32_t records = 0;
  // Asks for 16 bytes and gets 10, which are 2 whole records; the partial one still lands in the
  // buffer.
  ASSERT_EQ(file.BlockRead(buffer, 4, records), 0);
  EXPECT_EQ(records, 2u);
  EXPECT_EQ(std::string(buffer, 10), "AAAABBBBCC");
  EXPECT_EQ(file.CheckedFilePos(), 2);
  EXPECT_TRUE(file.CheckedEof());  // only the partial record is left
  ASSERT_EQ(file.Seek(1), 0);
  EXPECT_EQ(file.CheckedFilePos(), 1);
  ASSERT_EQ(file.BlockRead(buffer, 1, records), 0);
  EXPECT_EQ(std::string(buffer, 4), "BBBB");
  EXPECT_EQ(file.Close(), 0);
}

TEST_F(BinaryFileTest, RewriteAndWrite) {
  dir.Write("w.dat", "old contents");
  BinaryFile file;
  file.Assign("W.DAT");
  ASSERT_EQ(file.Rewrite(2), 0);
  std::uint32_t records = 0;
  ASSERT_EQ(file.BlockWrite("abcdef", 3, records), 0);
  EXPECT_EQ(records, 3u);
  EXPECT_EQ(file.CheckedFileSize(), 3);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(dir.Read("w.dat"), "abcdef");
}

TEST_F(BinaryFileTest, ErrorsAsResults) {
  BinaryFile file;
  file.Assign("MISSING.DAT");
  EXPECT_EQ(file.Reset(1), 2);
  std::int32_t n = 0;
  std::uint32_t records = 0;
  char byte;
  EXPECT_EQ(file.FileSize(n), 103);
  EXPECT_EQ(file.BlockRead(&byte, 1, records), 103);
  EXPECT_EQ(file.Close(), 103);
  // A missing directory gives 3, path not found, unlike the 2 for a missing file above.
  file.Assign("NODIR\\X.DAT");
  EXPECT_EQ(file.Rewrite(1), 3);
}

TEST_F(BinaryFileTest, CheckedOperationsEndTheProgram) {
  int code = sim.Run([] {
    BinaryFile file;
    file.Assign("MISSING.DAT");
    // Fails with 2, but the result is dropped and the file stays closed, so the program ends with
    // 103 from CheckedEof.
    file.Reset(1);
    file.CheckedEof();
    FAIL() << "a checked operation on a closed file must not return";
  });
  EXPECT_EQ(code, 103);
  EXPECT_TRUE(ErrorAddr().has_value());
}

}  // namespace
}  // namespace runtime
