// PKZIP.EXE, the built adapter, run as the door runs it: DOS names in,
// a real zip archive out, read back with Info-ZIP unzip.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/program_exec.h"
#include "tests/support/sim_harness.h"
#include "tools/adapter_test_support.h"

namespace {

using adapters_testing::AdapterPath;
using adapters_testing::Child;
using adapters_testing::RunLoop;
using adapters_testing::SpawnOptions;
using testing_support::SimHarness;
using testing_support::TempDir;

// A list with every byte value in it, CR LF and Ctrl-Z included.
std::string ListBytes(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes + "\r\n\x1A";
}

struct Ran {
  int code = -1;
  std::string output;
};

Ran RunProgram(std::vector<std::string> argv, std::vector<std::string> env, const std::string& cwd,
               std::optional<testing_support::OtherUser> user = std::nullopt) {
  Child child;
  SpawnOptions options{std::move(argv), std::move(env), cwd};
  options.user = user;
  if (!child.Start(options)) return {};
  bool finished = RunLoop({&child}, {}, 30'000);
  EXPECT_TRUE(finished) << "timed out: " << child.output();
  return {child.code(), child.output()};
}

Ran Pkzip(std::vector<std::string> words, std::vector<std::string> env, const std::string& cwd) {
  words.insert(words.begin(), AdapterPath("PKZIP.EXE"));
  return RunProgram(std::move(words), std::move(env), cwd);
}

// What unzip finds: the member names, and the bytes of one member.
std::string Members(const std::string& archive, const std::string& cwd) {
  return RunProgram({"/usr/bin/unzip", "-Z1", archive}, {}, cwd).output;
}
std::string Member(const std::string& archive, const std::string& name, const std::string& cwd) {
  return RunProgram({"/usr/bin/unzip", "-p", archive, name}, {}, cwd).output;
}

class PkzipAdapter : public ::testing::Test {
 protected:
  TempDir bbs;   // drive D:
  TempDir here;  // the working directory, elsewhere
  std::vector<std::string> env{"LISTARA_DRIVE_D=" + bbs.path()};
};

TEST_F(PkzipAdapter, DosNamesAreZippedAndTheFileMovedIn) {
  // On disk in lower case; the door names them in capitals with a drive.
  std::string list = ListBytes(4000);
  bbs.Write("node1/listar1.txt", list);
  bbs.Write("node1/zips/.keep", "");
  Ran r = Pkzip({"D:\\NODE1\\ZIPS\\LISTAR1.ZIP", "d:\\Node1\\LISTAR1.TXT", "-m"}, env, here.path());
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "PKZIP: d:\\Node1\\LISTAR1.TXT moved into D:\\NODE1\\ZIPS\\LISTAR1.ZIP\n");
  EXPECT_FALSE(bbs.Exists("node1/listar1.txt"));
  std::string archive = bbs.Join("node1/zips/LISTAR1.ZIP");
  EXPECT_EQ(Members(archive, here.path()), "listar1.txt\n");
  EXPECT_EQ(Member(archive, "listar1.txt", here.path()), list);
}

TEST_F(PkzipAdapter, TheDoorsTailThroughItsProgramRunner) {
  // As the door passes it: relative names, two blanks before -m, the DOS
  // current directory as the working directory, stdin /dev/null.
  bbs.Write("LISTAR1.TXT", ListBytes(3000));
  SimHarness sim(platform::SimOptions{.environment = {"LISTARA_DRIVE_E=" LISTARA_BIN_DIR "/adapters"},
                                      .host_cwd = bbs.path()});
  platform::ExecResult r = sim.machine().exec().Run("E:\\PKZIP.EXE", " LISTAR1.ZIP LISTAR1.TXT  -m");
  EXPECT_EQ(r.dos_error, 0);
  EXPECT_EQ(r.exit_word, 0);
  EXPECT_EQ(sim.Console(), "PKZIP: LISTAR1.TXT moved into LISTAR1.ZIP\r\n");
  EXPECT_FALSE(bbs.Exists("LISTAR1.TXT"));
  EXPECT_EQ(Member(bbs.Join("LISTAR1.ZIP"), "LISTAR1.TXT", here.path()), ListBytes(3000));
}

TEST_F(PkzipAdapter, AddAndUpdateKeepWhatTheArchiveHolds) {
  bbs.Write("ONE.TXT", "one");
  bbs.Write("TWO.TXT", "two");
  EXPECT_EQ(Pkzip({"D:\\BOTH", "D:\\ONE.TXT"}, env, here.path()).code, 0);  // .ZIP added
  Ran add = Pkzip({"-a", "D:\\BOTH.ZIP", "D:\\TWO.TXT"}, env, here.path());
  EXPECT_EQ(add.code, 0) << add.output;
  EXPECT_EQ(add.output, "PKZIP: D:\\TWO.TXT added to D:\\BOTH.ZIP\n");
  // Nothing newer to add: zip has nothing to do, and that is no failure.
  Ran update = Pkzip({"D:\\BOTH.ZIP", "-U", "D:\\ONE.TXT"}, env, here.path());
  EXPECT_EQ(update.code, 0) << update.output;
  EXPECT_EQ(Members(bbs.Join("BOTH.ZIP"), here.path()), "ONE.TXT\nTWO.TXT\n");
  EXPECT_TRUE(bbs.Exists("ONE.TXT"));
  EXPECT_TRUE(bbs.Exists("TWO.TXT"));
}

TEST_F(PkzipAdapter, AMoveWithUpdateLeavesAFileTheArchiveHasNewer) {
  bbs.Write("ONE.TXT", "the newer list");
  ASSERT_EQ(Pkzip({"D:\\L.ZIP", "D:\\ONE.TXT"}, env, here.path()).code, 0);
  // An older file of the same name: zip keeps the archive's copy.
  bbs.Write("ONE.TXT", "old");
  timeval old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(bbs.Join("ONE.TXT").c_str(), old_times), 0);
  Ran kept = Pkzip({"-u", "D:\\L.ZIP", "D:\\ONE.TXT"}, env, here.path());
  EXPECT_EQ(kept.code, 0) << kept.output;
  EXPECT_EQ(kept.output, "PKZIP: D:\\ONE.TXT kept as the newer copy in D:\\L.ZIP\n");
  Ran moved = Pkzip({"-mu", "D:\\L.ZIP", "D:\\ONE.TXT"}, env, here.path());
  EXPECT_EQ(moved.code, 6) << moved.output;
  EXPECT_EQ(moved.output, "PKZIP: D:\\ONE.TXT left in place: D:\\L.ZIP holds a newer copy\n");
  EXPECT_EQ(bbs.Read("ONE.TXT"), "old");
  EXPECT_EQ(Member(bbs.Join("L.ZIP"), "ONE.TXT", here.path()), "the newer list");
}

TEST_F(PkzipAdapter, NamesAreWordsNeverShellText) {
  std::string name = "a;b$(touch PWNED)'q'*.txt";
  bbs.Write(name, "odd name");
  Ran r = Pkzip({"D:\\ODD.ZIP", "D:\\" + name, "-m"}, env, here.path());
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(Members(bbs.Join("ODD.ZIP"), here.path()), name + "\n");
  EXPECT_FALSE(bbs.Exists("PWNED"));
  EXPECT_FALSE(here.Exists("PWNED"));
}

// Every failure: its status, its message, and nothing half-made: the file
// is still there and no archive appears (or the old one stays as it was).
TEST_F(PkzipAdapter, FailuresSayWhyAndLeaveEverythingInPlace) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::vector<std::string> more_env;
    int code;
    std::string message;  // the first line
  };
  const Case cases[] = {
      {"missing file", {"D:\\L.ZIP", "D:\\NOSUCH.TXT", "-m"}, {}, 2, "PKZIP: D:\\NOSUCH.TXT not found"},
      {"missing directory", {"D:\\L.ZIP", "D:\\NODIR\\L.TXT", "-m"}, {}, 2,
       "PKZIP: D:\\NODIR\\L.TXT is in a directory that does not exist"},
      {"zip file's directory missing", {"D:\\NODIR\\L.ZIP", "D:\\L.TXT", "-m"}, {}, 2,
       "PKZIP: zip file D:\\NODIR\\L.ZIP is in a directory that does not exist"},
      {"unmapped drive", {"Q:\\L.ZIP", "D:\\L.TXT", "-m"}, {}, 2,
       "PKZIP: zip file Q:\\L.ZIP is on drive Q:, which is not mapped (set LISTARA_DRIVE_Q)"},
      {"a directory to zip", {"D:\\L.ZIP", "D:\\SUB", "-m"}, {}, 2, "PKZIP: D:\\SUB is a directory, not a file"},
      {"unknown option", {"-ex", "D:\\L.ZIP", "D:\\L.TXT"}, {}, 1,
       "PKZIP: unknown option -ex (only -a, -u and -m are known)"},
      {"no zip file", {"-m"}, {}, 1, "PKZIP: no zip file named"},
      {"no file", {"D:\\L.ZIP", "-m"}, {}, 1, "PKZIP: no file named to put in D:\\L.ZIP"},
      {"no zip on PATH", {"D:\\L.ZIP", "D:\\L.TXT", "-m"}, {"PATH=" + bbs.Join("SUB")}, 3,
       "PKZIP: Info-ZIP zip is not on PATH (install the zip package)"},
      {"archive is not a zip", {"D:\\JUNK.ZIP", "D:\\L.TXT", "-m"}, {}, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("L.TXT", "the list");
    dir.Write("JUNK.ZIP", "not a zip archive");
    dir.Write("SUB/.keep", "");
    std::vector<std::string> case_env{"LISTARA_DRIVE_D=" + dir.path()};
    for (const std::string& e : c.more_env) case_env.push_back(e);
    Ran r = Pkzip(c.words, case_env, here.path());
    EXPECT_EQ(r.code, c.code) << r.output;
    if (!c.message.empty()) {
      EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.message) << r.output;
    }
    EXPECT_EQ(dir.Read("L.TXT"), "the list");
    EXPECT_EQ(dir.Read("JUNK.ZIP"), "not a zip archive");
    EXPECT_FALSE(dir.Exists("L.ZIP"));
    EXPECT_FALSE(dir.Exists("NODIR"));
  }
}

TEST_F(PkzipAdapter, ZipsOwnFailureIsReportedWithItsStatus) {
  bbs.Write("L.TXT", "the list");
  bbs.Write("JUNK.ZIP", "not a zip archive");
  Ran r = Pkzip({"D:\\JUNK.ZIP", "D:\\L.TXT", "-m"}, env, here.path());
  EXPECT_EQ(r.code, 4);
  // zip's own words come first (its stderr), then ours.
  EXPECT_NE(r.output.find("zip error"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("PKZIP: zip ended with status 3, so D:\\JUNK.ZIP was not made or changed\n"),
            std::string::npos)
      << r.output;
}

std::string Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& n : names) joined += n + " ";
  return joined;
}

// zip killed on the way by a file-size limit, as a full disk stops it,
// leaves a file of its own ("zi" and six characters) behind, empty or half
// made; the archive's directory holds afterwards only what it held before,
// and the archive when zip worked.
TEST_F(PkzipAdapter, ZipLeavesNoFileOfItsOwnBehind) {
  if (!std::filesystem::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  struct Case {
    const char* what;
    const char* file_size_limit;  // prlimit's --fsize; "unlimited" lets zip work
    bool old_archive;
    int code;
    std::string entries;
  } cases[] = {
      {"zip works", "unlimited", false, 0, "L.ZIP "},
      {"no room for a byte", "0", false, 4, "L.TXT "},
      {"room for part of the archive", "1000", false, 4, "L.TXT "},
      {"an old archive to add to", "1000", true, 4, "L.TXT L.ZIP "},
  };
  // Bytes that do not compress, so that the archive is larger than the limit.
  std::string list;
  for (std::uint32_t x = 1; list.size() < 20000;) list += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("L.TXT", list);
    std::string old_zip;
    if (c.old_archive) {
      dir.Write("OLD.TXT", "an older list");
      ASSERT_EQ(Pkzip({"D:\\L.ZIP", "D:\\OLD.TXT", "-m"}, {"LISTARA_DRIVE_D=" + dir.path()}, here.path()).code, 0);
      old_zip = dir.Read("L.ZIP");
    }
    Ran r = RunProgram({"/usr/bin/prlimit", std::string("--fsize=") + c.file_size_limit, "--",
                        AdapterPath("PKZIP.EXE"), "D:\\L.ZIP", "D:\\L.TXT", "-m"},
                       {"LISTARA_DRIVE_D=" + dir.path()}, here.path());
    EXPECT_EQ(r.code, c.code) << r.output;
    EXPECT_EQ(Entries(dir.path()), c.entries);
    if (c.code == 0) {
      // A new archive as zip makes one without a work directory: as the umask allows.
      mode_t mask = ::umask(0);
      ::umask(mask);
      struct stat st;
      ASSERT_EQ(::stat(dir.Join("L.ZIP").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    } else {
      EXPECT_NE(r.output.find("PKZIP: zip was stopped by signal 25, so D:\\L.ZIP was not made or changed\n"),
                std::string::npos)
          << r.output;
    }
    if (c.old_archive) {
      EXPECT_EQ(dir.Read("L.ZIP"), old_zip);
    }
  }
}

// The door stops a program by signalling its process group: zip and the
// adapter both get it, and the adapter outlives zip to take away what zip
// left.
TEST_F(PkzipAdapter, AStopLeavesNoFileOfZipsBehind) {
  if (!std::filesystem::exists("/usr/bin/setsid")) GTEST_SKIP() << "setsid (util-linux) is not installed";
  bbs.Write("L.TXT", "the list");
  // A zip that has begun its work file (in the directory after -b) and then takes its time.
  bbs.Write("bin/zip", "#!/bin/sh\n: > \"$5/ziHALF01\"\necho started > \"$5/../started\"\nexec /bin/sleep 30\n");
  ::chmod(bbs.Join("bin/zip").c_str(), 0755);
  Child pkzip;
  ASSERT_TRUE(pkzip.Start(SpawnOptions{{"/usr/bin/setsid", AdapterPath("PKZIP.EXE"), "D:\\L.ZIP", "D:\\L.TXT", "-m"},
                                       {"LISTARA_DRIVE_D=" + bbs.path(), "PATH=" + bbs.Join("bin")},
                                       here.path()}));
  for (int waited = 0; waited < 10'000 && !bbs.Exists("started"); waited += 10) ::usleep(10'000);
  ASSERT_TRUE(bbs.Exists("started"));
  ::unlink(bbs.Join("started").c_str());
  ::kill(-pkzip.pid(), SIGTERM);
  ASSERT_TRUE(RunLoop({&pkzip}, {}, 10'000));
  EXPECT_EQ(pkzip.code(), 4) << pkzip.output();
  EXPECT_NE(pkzip.output().find("PKZIP: zip was stopped by signal 15, so D:\\L.ZIP was not made or changed\n"),
            std::string::npos)
      << pkzip.output();
  EXPECT_EQ(Entries(bbs.path()), "L.TXT bin ");
}

// An adapter killed outright (SIGKILL of its whole group) leaves its work
// directory; the next one beside that archive takes it away, and leaves
// alone one that a live adapter holds.
TEST_F(PkzipAdapter, TheNextRunTakesAwayWhatAKilledOneLeft) {
  bbs.Write("L.TXT", "the list");
  bbs.Write(".pkzip-AbC123/ziHALF01", "half an archive");
  bbs.Write(".pkzip-Held99/.keep", "");
  bbs.Write(".pkzip-file", "not a directory of ours");
  int held = ::open(bbs.Join(".pkzip-Held99").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  Ran r = Pkzip({"D:\\L.ZIP", "D:\\L.TXT", "-m"}, env, here.path());
  ::close(held);
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(Entries(bbs.path()), ".pkzip-Held99 .pkzip-file L.ZIP ");
}

// A directory the adapter's user may not remove files from: as root, whom
// no directory keeps from it, the adapter runs as nobody.
TEST_F(PkzipAdapter, AFileThatCannotBeRemovedIsReportedAsNotMoved) {
  bbs.Write("ro/L.TXT", "the list");
  bbs.Write("zips/.keep", "");
  std::optional<testing_support::OtherUser> user = testing_support::UnprivilegedUser();
  if (::geteuid() == 0) {
    if (!user) GTEST_SKIP() << "run as root, and the system has no user nobody to run the adapter as";
    for (const std::string& dir : {bbs.path(), here.path(), bbs.Join("ro")}) ::chmod(dir.c_str(), 0755);
    ::chmod(bbs.Join("zips").c_str(), 0777);
  }
  ::chmod(bbs.Join("ro").c_str(), 0555);
  Ran r = RunProgram({AdapterPath("PKZIP.EXE"), "D:\\ZIPS\\L.ZIP", "D:\\RO\\L.TXT", "-m"}, env, here.path(), user);
  ::chmod(bbs.Join("ro").c_str(), 0755);
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.output, "PKZIP: D:\\RO\\L.TXT is in D:\\ZIPS\\L.ZIP but could not be removed: Permission denied\n");
  EXPECT_TRUE(bbs.Exists("ro/L.TXT"));
}

}  // namespace
