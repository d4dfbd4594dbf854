/*
 * Runs the DOS file services of a simulated machine against real files in a temporary directory,
 * and checks both the DOS codes they return and what is left on the host disk. The fixture maps C:
 * to that directory and also makes it the working directory, so "F.DAT" and "C:\F.DAT" name one
 * file. Rivals for a file are played by HoldFile, by other_process() or by a plain host
 * descriptor, and held files come free as Delay moves simulated time on. The first test stands
 * apart: it asks the host directly, with no machine.
 */
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/host_failure.h"
#include "tests/support/sim_harness.h"

namespace platform {
namespace {

using testing_support::SimHarness;
using testing_support::TempDir;

class DosFilesTest : public ::testing::Test {
 protected:
  DosFilesTest() : sim(SimOptions{.environment = {"LISTARA_DRIVE_C=" + dir.path()}, .host_cwd = dir.path()}) {}
  DosFiles& files() { return sim.machine().files(); }
  // Makes one Read from the current file pointer, so it gives at most 256 bytes, enough for the
  // short files here. A second call goes on where the first stopped.
  std::string ReadAll(DosHandle handle) {
    char buffer[256];
    std::size_t got = 0;
    EXPECT_EQ(files().Read(handle, buffer, sizeof buffer, got), 0);
    return std::string(buffer, got);
  }

  // Must stay above sim: members are built in this order, and the options for sim are made from
  // dir.path().
  TempDir dir;
  SimHarness sim;
};

// The looks of listara --check: what is there, and what a later call may
// do with it, asked without making that call.
TEST(HostFileLookTest, WhatIsThereAndWhatMayBeDoneWithIt) {
  TempDir dir;
  dir.Write("LOG.TXT", "a line\r\n");
  ASSERT_EQ(::mkfifo(dir.Join("FIFO").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    int error;
    bool regular, directory;
  };
  const Case cases[] = {
      {"a plain file", dir.Join("LOG.TXT"), 0, true, false},
      {"a directory", dir.path(), 0, false, true},
      {"a FIFO", dir.Join("FIFO"), 0, false, false},
      {"nothing", dir.Join("GONE"), ENOENT, false, false},
      {"below a file", dir.Join("LOG.TXT/X"), ENOTDIR, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFileLook look = LookAtHostFile(c.path);
    EXPECT_EQ(look.error, c.error);
    // A FIFO is there with both flags false, so existence has to be told by the error, not by
    // regular or directory.
    EXPECT_EQ(look.exists, c.error == 0);
    EXPECT_EQ(look.regular, c.regular);
    EXPECT_EQ(look.directory, c.directory);
  }
  HostFileLook log = LookAtHostFile(dir.Join("LOG.TXT"));
  EXPECT_GT(log.written_at, 0);
  EXPECT_LT(log.written_ago, 60);
  EXPECT_EQ(HostFileAppendable(dir.Join("LOG.TXT")), 0);
  EXPECT_EQ(HostFileAppendable(dir.Join("GONE")), ENOENT);
  EXPECT_EQ(HostDirectoryWritable(dir.path()), 0);
  EXPECT_EQ(HostDirectoryReadable(dir.path()), 0);
  EXPECT_EQ(HostDirectoryWritable(dir.Join("GONE")), ENOENT);
  EXPECT_EQ(HostFileRunnable(dir.Join("GONE")), ENOENT);
  // Nothing was written or made.
  EXPECT_EQ(dir.Read("LOG.TXT"), "a line\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.Join("GONE")));
}

TEST_F(DosFilesTest, DosNamesFindHostFilesWhateverTheirCase) {
  dir.Write("sf/SfFArea.dat", "areas");
  DosHandle handle = kNoHandle;
  ASSERT_EQ(files().Open("C:\\SF\\SFFAREA.DAT", 0x40, handle), 0);
  EXPECT_EQ(ReadAll(handle), "areas");
  EXPECT_EQ(files().Close(handle), 0);
  EXPECT_EQ(files().Open("sf/sffarea.dat", 0x40, handle), 0);  // relative, forward slash
  EXPECT_EQ(files().Close(handle), 0);

  // The code tells which part of the name failed: 2 for the last name, 3 for a directory on the
  // way, 15 for an unmapped drive.
  EXPECT_EQ(files().Open("C:\\SF\\NOFILE.DAT", 0x40, handle), 2);
  EXPECT_EQ(files().Open("C:\\NODIR\\SFFAREA.DAT", 0x40, handle), 3);
  EXPECT_EQ(files().Open("Q:\\SFFAREA.DAT", 0x40, handle), 15);
  EXPECT_EQ(files().Open("C:\\SF", 0x40, handle), 5);  // a directory
  // The variable still held the number from the earlier open, so this shows that a failed open
  // sets it to kNoHandle.
  EXPECT_EQ(handle, kNoHandle);
  // DOS names end at a NUL.
  EXPECT_EQ(files().Open(std::string_view("C:\\SF\\SFFAREA.DAT\0junk", 22), 0x40, handle), 0);
  EXPECT_EQ(files().Close(handle), 0);
}

// What is no file is not read: a FIFO (with nobody at its other end) and a
// device give 5 at once, as a directory does, with what it is noted for
// the sysop. Written to, a device stays usable (/dev/null as a log).
TEST_F(DosFilesTest, WhatIsNoRegularFileIsNeverOpenedForReading) {
  // A plain blocking open of a FIFO for reading waits for a writer, so a mistake here would show
  // as a hanging test, not as a failed one.
  ASSERT_EQ(::mkfifo(dir.Join("FIFO.BBS").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.Join("ZERO.BBS").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", dir.Join("NULL.LOG").c_str()), 0);
  DosHandle handle = kNoHandle;
  EXPECT_EQ(files().Open("C:\\FIFO.BBS", 0x40, handle), 5);
  ASSERT_NE(LastHostFailure(5), nullptr);
  EXPECT_EQ(LastHostFailure(5)->reason, "a FIFO, not a regular file");
  EXPECT_EQ(files().Open("C:\\ZERO.BBS", 0x00, handle), 5);
  // The newest note for code 5 is the one returned, so this is the device's note and no longer the
  // FIFO's.
  EXPECT_EQ(LastHostFailure(5)->reason, "a character device, not a regular file");
  EXPECT_EQ(handle, kNoHandle);
  ASSERT_EQ(files().Open("C:\\NULL.LOG", 0x02, handle), 0);
  std::size_t done = 0;
  EXPECT_EQ(files().Write(handle, "line\r\n", 6, done), 0);
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(files().Close(handle), 0);
}

// Two open modes tried in turn on one file, with the code the second should get. The low bits of a
// mode are the access (0 read, 1 write, 2 both), the next hex digit the sharing mode (0
// compatibility, 1 deny-all, 2 deny-write, 3 deny-read, 4 deny-none). So 0x41 is a writer that
// denies nothing.
struct ShareCase {
  const char* meaning;
  std::uint8_t first;
  std::uint8_t second;
  std::uint16_t expected;
};

TEST_F(DosFilesTest, SharingFollowsShareRules) {
  dir.Write("f.dat", "x");
  // A conflict can come from either side. With 0x41 then 0x20 the holder denies nothing, but the
  // newcomer denies writing while a writer is there, so it gets 5. With 0x00 then 0x20 the holder
  // merely reads, and both fit.
  const ShareCase cases[] = {
      {"deny-all holder refuses a reader", 0x12, 0x40, 5},
      {"a reader stops a deny-all open", 0x40, 0x12, 5},
      {"two deny-none readers", 0x40, 0x40, 0},
      {"deny-write holder lets a reader in", 0x20, 0x40, 0},
      {"deny-write holder refuses a writer", 0x20, 0x41, 5},
      {"a writer stops a deny-write open", 0x41, 0x20, 5},
      {"deny-read holder lets a writer in", 0x30, 0x41, 0},
      {"deny-read holder refuses a reader", 0x30, 0x40, 5},
      {"compatibility counts as deny-none", 0x02, 0x40, 0},
      {"compatibility read/write vs deny-write", 0x02, 0x20, 5},
      {"compatibility read vs deny-write", 0x00, 0x20, 0},
      {"two compatibility opens", 0x02, 0x02, 0},
      {"deny-none reader vs compatibility writer", 0x40, 0x02, 0},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.meaning);
    DosHandle first = kNoHandle, second = kNoHandle;
    ASSERT_EQ(files().Open("F.DAT", c.first, first), 0);
    EXPECT_EQ(files().Open("F.DAT", c.second, second), c.expected);
    if (second != kNoHandle) files().Close(second);
    files().Close(first);
    // The second mode is tried again alone: success proves that the earlier 5 came from the first
    // handle and not from the mode itself.
    EXPECT_EQ(files().Open("F.DAT", c.second, second), 0) << "the conflict ends with the close";
    files().Close(second);
  }
}

TEST_F(DosFilesTest, AnotherProcessHoldsUntilItsTime) {
  dir.Write("f.dat", "x");
  ASSERT_EQ(sim.machine().HoldFile("F.DAT", 0x12, 3000), 0);
  DosHandle handle = kNoHandle;
  EXPECT_EQ(files().Open("F.DAT", 0x40, handle), 5);
  // Checks both sides of the limit: at 2999 the file is still held, and one step later, at 3000,
  // it is free.
  sim.machine().Delay(2999);
  EXPECT_EQ(files().Open("F.DAT", 0x40, handle), 5);
  sim.machine().Delay(1);
  EXPECT_EQ(files().Open("F.DAT", 0x40, handle), 0);
  files().Close(handle);
}

// A program outside the door (a backup tool, a script) that keeps a flock
// on the file: every open and create is a sharing conflict at once, never
// a wait for the lock, and the file is left as it was.
TEST_F(DosFilesTest, AnOutsideFlockIsASharingConflictAtOnce) {
  dir.Write("sffarea.dat", "areas");
  int outside = ::open(dir.Join("sffarea.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(outside, 0);
  // A flock belongs to the open file description, so this lock conflicts with the door's own opens
  // although both are in one process. An fcntl record lock would not, since those are owned by the
  // process.
  ASSERT_EQ(::flock(outside, LOCK_EX), 0);
  timespec before{}, after{};
  ::clock_gettime(CLOCK_MONOTONIC, &before);
  DosHandle handle = kNoHandle;
  EXPECT_EQ(files().Open("SFFAREA.DAT", 0x40, handle), 5);
  EXPECT_EQ(files().Open("SFFAREA.DAT", 0x02, handle), 5);
  // Create empties an existing file, so the conflict has to be found before the cut; the read of
  // the file below would show a loss.
  EXPECT_EQ(files().Create("SFFAREA.DAT", 0, handle), 5);
  EXPECT_EQ(handle, kNoHandle);
  ::clock_gettime(CLOCK_MONOTONIC, &after);
  // The nanosecond part may be negative and the sum still holds: from 1.9 s to 2.1 s gives 1 +
  // (-0.8) = 0.2.
  double waited_s = static_cast<double>(after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
  EXPECT_LT(waited_s, 2.0) << "three opens, each a few milliseconds at most";
  EXPECT_EQ(dir.Read("sffarea.dat"), "areas");
  // A refused open must give its handle slot back, or repeated conflicts would use up the table.
  EXPECT_EQ(files().OpenCount(), 0u);

  ::flock(outside, LOCK_UN);
  EXPECT_EQ(files().Open("SFFAREA.DAT", 0x40, handle), 0) << "the conflict ends with the lock";
  EXPECT_EQ(ReadAll(handle), "areas");
  files().Close(handle);
  ::close(outside);
}

TEST_F(DosFilesTest, CreateDoesNotEmptyAFileHeldAgainstWriters) {
  dir.Write("log.txt", "keep me");
  ASSERT_EQ(sim.machine().HoldFile("LOG.TXT", 0x20, SimMachine::kHoldForever), 0);
  DosHandle handle = kNoHandle;
  EXPECT_EQ(files().Create("LOG.TXT", 0, handle), 5);
  EXPECT_EQ(dir.Read("log.txt"), "keep me");
  // CreateNew fails because the name exists, so it gives 80 even while another process holds the
  // file.
  EXPECT_EQ(files().CreateNew("LOG.TXT", 0, handle), 80);
  EXPECT_EQ(files().CreateNew("NEW.TXT", 0, handle), 0);
  files().Close(handle);
  EXPECT_TRUE(dir.Exists("NEW.TXT"));
}

TEST_F(DosFilesTest, AccessAndHandleErrors) {
  dir.Write("f.dat", "abc");
  DosHandle reader = kNoHandle, writer = kNoHandle;
  ASSERT_EQ(files().Open("F.DAT", 0x40, reader), 0);
  // Both opens deny nothing, so they can stand side by side; the 5s below come from the access
  // each handle was opened with, not from sharing.
  ASSERT_EQ(files().Open("F.DAT", 0x41, writer), 0);
  char byte = 'z';
  std::size_t done = 0;
  EXPECT_EQ(files().Write(reader, &byte, 1, done), 5);
  EXPECT_EQ(files().Read(writer, &byte, 1, done), 5);
  EXPECT_EQ(files().Read(99, &byte, 1, done), 6);
  EXPECT_EQ(files().Close(99), 6);
  EXPECT_EQ(files().Open("F.DAT", 0x03, reader), 12);  // no such access
  EXPECT_EQ(files().Open("F.DAT", 0x50, reader), 12);  // no such sharing mode
  files().Close(writer);
}

TEST_F(DosFilesTest, ReadWriteSeekAndCutAtThePointer) {
  DosHandle handle = kNoHandle;
  ASSERT_EQ(files().Create("OUT.TXT", 0, handle), 0);
  std::size_t done = 0;
  ASSERT_EQ(files().Write(handle, "hello world", 11, done), 0);
  EXPECT_EQ(done, 11u);
  std::uint32_t position = 0;
  ASSERT_EQ(files().Seek(handle, 5, SeekFrom::kStart, position), 0);
  // The pointer is at 5, so of "hello world" the first five bytes stay. The seek to the end then
  // gives 5, two back gives 3, and the read from there finds "lo".
  ASSERT_EQ(files().Write(handle, nullptr, 0, done), 0);  // DOS: a zero-byte write cuts
  ASSERT_EQ(files().Seek(handle, 0, SeekFrom::kEnd, position), 0);
  EXPECT_EQ(position, 5u);
  ASSERT_EQ(files().Seek(handle, -2, SeekFrom::kCurrent, position), 0);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(ReadAll(handle), "lo");
  EXPECT_EQ(ReadAll(handle), "");  // at the end: no bytes, no error
  files().Close(handle);
  EXPECT_EQ(dir.Read("OUT.TXT"), "hello");
}

TEST_F(DosFilesTest, RegionLocksAreExclusiveBetweenOpens) {
  dir.Write("f.dat", "x");
  DosHandle mine = kNoHandle, theirs = kNoHandle;
  ASSERT_EQ(files().Open("F.DAT", 0x42, mine), 0);
  ASSERT_EQ(sim.machine().other_process().Open("F.DAT", 0x42, theirs), 0);
  // The region lies far beyond the one byte in the file, as DOS allows, and near the top of the
  // 32-bit range: offset plus length is 0xFFFFFFFF, which still fits without wrapping.
  EXPECT_EQ(files().Lock(mine, 0xFFFFFFFEu, 1), 0);
  EXPECT_EQ(sim.machine().other_process().Lock(theirs, 0xFFFFFFFEu, 1), 33);
  // Bytes 0 to 9 do not overlap the held region, so the lock is granted: locks go by range, not by
  // file.
  EXPECT_EQ(sim.machine().other_process().Lock(theirs, 0, 10), 0);
  EXPECT_EQ(files().Unlock(mine, 0xFFFFFFFEu, 1), 0);
  EXPECT_EQ(sim.machine().other_process().Lock(theirs, 0xFFFFFFFEu, 1), 0);
  sim.machine().other_process().Close(theirs);
  files().Close(mine);
}

TEST_F(DosFilesTest, DeleteRefusesFilesInUse) {
  dir.Write("f.dat", "x");
  dir.Write("sub/x", "");
  EXPECT_EQ(files().Delete("NOPE.DAT"), 2);
  EXPECT_EQ(files().Delete("C:\\SUB"), 5);
  // Even a reader that denies nothing blocks the delete, so being open is enough, whatever the
  // sharing mode.
  ASSERT_EQ(sim.machine().HoldFile("F.DAT", 0x40, 1000), 0);
  EXPECT_EQ(files().Delete("F.DAT"), 5);
  sim.machine().Delay(1000);
  EXPECT_EQ(files().Delete("F.DAT"), 0);
  EXPECT_FALSE(dir.Exists("f.dat"));
}

// Sets access and modification time from local time, the zone DOS stamps are in, so the expected
// stamp does not depend on the zone of the host. The ASSERT inside leaves this helper but not the
// test that called it.
void SetLocalMtime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Lets mktime find out whether daylight saving was in force on that date; a fixed value could
  // shift the hour.
  local.tm_isdst = -1;
  timespec times[2] = {{::mktime(&local), 0}, {::mktime(&local), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(DosFilesTest, FindFirstGivesPackedTimeStamps) {
  dir.Write("sf/SfDoors.dat", "12345");
  dir.Write("sf/b.dat", "");
  dir.Write("sf/README", "");
  SetLocalMtime(dir.Join("sf/SfDoors.dat"), 1994, 3, 15, 13, 45, 31);
  FoundFile found;
  ASSERT_EQ(files().FindFirst("C:\\SF\\SFDOORS.DAT", 0, found), 0);
  EXPECT_EQ(found.name, "SFDOORS.DAT");
  EXPECT_EQ(found.size, 5u);
  EXPECT_EQ(found.attributes, kAttrArchive);
  // Hours start at bit 11 and minutes at bit 5. 13:45:31 gives 26624 + 1440 + 15 = 28079, where 31
  // seconds are halved to 15 and the odd second is lost.
  EXPECT_EQ(found.time, (13 << 11) | (45 << 5) | 15);  // seconds in twos
  // Years count from 1980, so 1994 is 14: 7168 + 96 + 15 = 7279.
  EXPECT_EQ(found.date, (14 << 9) | (3 << 5) | 15);

  ASSERT_EQ(files().FindFirst("C:\\SF\\*.DAT", 0, found), 0);
  EXPECT_EQ(found.name, "SFDOORS.DAT");  // host order: "SfDoors.dat" < "b.dat"
  // README has no dot, yet "*.*" has to match it, as DOS treats a missing extension as an empty
  // one.
  ASSERT_EQ(files().FindFirst("C:\\SF\\READ*.*", 0, found), 0);
  EXPECT_EQ(found.name, "README");
  ASSERT_EQ(files().FindFirst("C:\\S?", kAttrDirectory, found), 0);
  EXPECT_EQ(found.attributes, kAttrDirectory);
  EXPECT_EQ(files().FindFirst("C:\\SF", 0, found), 2);  // directories only when asked for
  EXPECT_EQ(files().FindFirst("C:\\SF\\NONE.DAT", 0, found), 2);
  EXPECT_EQ(files().FindFirst("C:\\SF\\*.ZIP", 0, found), 2);
  EXPECT_EQ(files().FindFirst("C:\\NODIR\\*.DAT", 0, found), 3);
}

TEST_F(DosFilesTest, AttributesAndTheCurrentDirectory) {
  dir.Write("bbs/ro.txt", "");
  ::chmod(dir.Join("bbs/ro.txt").c_str(), 0444);
  std::uint8_t attributes = 0;
  ASSERT_EQ(files().GetAttributes("C:\\BBS", attributes), 0);
  EXPECT_EQ(attributes, kAttrDirectory);
  ASSERT_EQ(files().GetAttributes("C:\\BBS\\RO.TXT", attributes), 0);
  EXPECT_EQ(attributes, kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(files().GetAttributes("C:\\BBS\\NONE", attributes), 2);
  EXPECT_EQ(files().CurrentDirectory(), "C:\\");

  SimMachine in_bbs(SimOptions{.environment = {"LISTARA_DRIVE_C=" + dir.path()}, .host_cwd = dir.Join("bbs")});
  EXPECT_EQ(in_bbs.files().CurrentDirectory(), "C:\\BBS");

  // No drive holds it: no DOS name, rather than C:\ of another tree.
  SimMachine outside(SimOptions{.environment = {"LISTARA_DRIVE_C=" + dir.Join("bbs"), "LISTARA_DRIVE_Z=" + dir.Join("z")},
                                .host_cwd = dir.path()});
  // The working directory is the parent of both mapped roots and lies below neither.
  EXPECT_EQ(outside.files().CurrentDirectory(), "");
}

TEST_F(DosFilesTest, TooManyOpenFiles) {
  dir.Write("f.dat", "");
  // Readers that deny nothing do not conflict with each other, so the loop below ends at the
  // handle limit and not at a sharing error. The handles are kept so that they can be closed
  // again.
  std::vector<DosHandle> handles;
  DosHandle handle = kNoHandle;
  std::uint16_t code = 0;
  while ((code = files().Open("F.DAT", 0x40, handle)) == 0) handles.push_back(handle);
  EXPECT_EQ(code, 4);
  // The full number fits, so nothing else in a fresh machine takes a slot from this table.
  EXPECT_EQ(handles.size(), DosFiles::kMaxHandles);
  for (DosHandle h : handles) files().Close(h);
  EXPECT_EQ(files().OpenCount(), 0u);
}

}  // namespace
}  // namespace platform
