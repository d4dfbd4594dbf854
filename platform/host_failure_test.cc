#include "platform/host_failure.h"

#include <sys/stat.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "platform/sim_machine.h"
#include "tests/support/sim_harness.h"

namespace platform {
namespace {

using testing_support::SimHarness;
using testing_support::TempDir;

TEST(HostFailures, TheNewestNoteAndTheNewestOfACode) {
  ForgetHostFailures();
  EXPECT_EQ(LastHostFailure(), nullptr);
  NoteHostFailure({5, "C:\\A.LOG", "/srv/A.LOG", EACCES, ""});
  NoteHostFailure({80, "C:\\A.LOG", "/srv/A.LOG", EEXIST, ""});
  // The append failed with 5, the create that followed with 80: the code
  // the caller goes on with finds its own note.
  ASSERT_NE(LastHostFailure(5), nullptr);
  EXPECT_EQ(LastHostFailure(5)->error, EACCES);
  EXPECT_EQ(LastHostFailure()->error, EEXIST);
  EXPECT_EQ(LastHostFailure(2), nullptr);
  // Only the newest few are kept.
  for (int i = 0; i < 20; ++i) NoteHostFailure({2, "X", "/x", ENOENT, ""});
  EXPECT_EQ(LastHostFailure(5), nullptr);
  ForgetHostFailures();
  EXPECT_EQ(LastHostFailure(), nullptr);
}

TEST(HostFailures, DescribedForTheSysop) {
  TempDir dir;
  dir.Write("SF/X", "");
  struct Case {
    HostFailure failure;
    std::string expected;
  };
  const Case cases[] = {
      {{2, "C:\\SF\\SFNODE.DAT", dir.Join("SF/SFNODE.DAT"), ENOENT, ""},
       "C:\\SF\\SFNODE.DAT (" + dir.Join("SF/SFNODE.DAT") + "): No such file or directory"},
      // A mapping to a directory that is not there says which one.
      {{2, "C:\\SF\\SFNODE.DAT", dir.Join("GONE/SF/SFNODE.DAT"), ENOENT, ""},
       "C:\\SF\\SFNODE.DAT (" + dir.Join("GONE/SF/SFNODE.DAT") + "): No such file or directory (there is no directory " +
           dir.Join("GONE") + ")"},
      // A file where a directory should be says so.
      {{3, "C:\\SF\\X\\Y.DAT", dir.Join("SF/X/Y.DAT"), ENOENT, ""},
       "C:\\SF\\X\\Y.DAT (" + dir.Join("SF/X/Y.DAT") + "): No such file or directory (" + dir.Join("SF/X") +
           " is not a directory)"},
      {{5, "C:\\SF\\SFNODE.DAT", dir.Join("SF/X"), 0, "another process has it open"},
       "C:\\SF\\SFNODE.DAT (" + dir.Join("SF/X") + "): another process has it open"},
      // A setting that holds the path names it once.
      {{8, "LISTARA_COM1=/dev/ttyS9", "/dev/ttyS9", ENOENT, ""}, "LISTARA_COM1=/dev/ttyS9: No such file or directory"},
      {{8, "LISTARA_COM1", "", 0, "it is not set"}, "LISTARA_COM1: it is not set"},
  };
  for (const Case& c : cases) {
    NoteHostFailure(c.failure);
    EXPECT_EQ(DescribeHostFailure(*LastHostFailure()), c.expected);
  }
}

// The DOS file services leave a note behind each code they give, and only
// the code: nothing the door sees changes.
TEST(HostFailures, NotedByTheDosFileServices) {
  TempDir dir;
  dir.Write("SF/SFNODE.DAT", "node");
  ::mkdir(dir.Join("SF/DIR").c_str(), 0755);
  SimHarness sim(SimOptions{.environment = {"LISTARA_DRIVE_C=" + dir.path(), "LISTARA_DRIVE_D=" + dir.Join("GONE")},
                            .host_cwd = dir.path()});
  DosFiles& files = sim.machine().files();
  struct Case {
    const char* dos_path;
    std::uint16_t code;
    std::string host_path;
    int error;
    std::string reason_has;
  };
  const Case cases[] = {
      {"C:\\SF\\NOFILE.DAT", 2, dir.Join("SF/NOFILE.DAT"), ENOENT, ""},
      {"C:\\NODIR\\X.DAT", 3, dir.Join("NODIR/X.DAT"), ENOENT, "there is no directory"},
      // A drive mapped to a directory that is not there.
      {"D:\\SF\\SFNODE.DAT", 3, dir.Join("GONE/SF/SFNODE.DAT"), ENOENT, "there is no directory " + dir.Join("GONE")},
      {"Q:\\X.DAT", 15, "", 0, "LISTARA_DRIVE_Q is not set"},
      {"C:\\SF\\DIR", 5, dir.Join("SF/DIR"), EISDIR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos_path);
    ForgetHostFailures();
    DosHandle handle = kNoHandle;
    EXPECT_EQ(files.Open(c.dos_path, 0x40, handle), c.code);
    const HostFailure* f = LastHostFailure(c.code);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, c.dos_path);
    EXPECT_EQ(f->host_path, c.host_path);
    EXPECT_EQ(f->error, c.error);
    EXPECT_NE(f->reason.find(c.reason_has), std::string::npos) << f->reason;
  }

  // Held by another process: a sharing conflict has no errno, only words.
  ForgetHostFailures();
  ASSERT_EQ(sim.machine().HoldFile("C:\\SF\\SFNODE.DAT", 0x12, SimMachine::kHoldForever), 0);
  DosHandle handle = kNoHandle;
  EXPECT_EQ(files.Open("C:\\SF\\SFNODE.DAT", 0x20, handle), 5);
  ASSERT_NE(LastHostFailure(5), nullptr);
  EXPECT_EQ(DescribeHostFailure(*LastHostFailure(5)),
            "C:\\SF\\SFNODE.DAT (" + dir.Join("SF/SFNODE.DAT") +
                "): another process holds it, with a sharing mode or a lock that denies this open");

  // Lookups fail as a matter of course and leave no note.
  ForgetHostFailures();
  std::uint8_t attributes = 0;
  EXPECT_EQ(files.GetAttributes("C:\\SF\\NOFILE.DAT", attributes), 2);
  EXPECT_EQ(files.Delete("C:\\SF\\NOFILE.DAT"), 2);
  EXPECT_EQ(LastHostFailure(), nullptr);
}

}  // namespace
}  // namespace platform
