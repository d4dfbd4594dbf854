/*
 * Runs real programs through ProgramExec and checks what comes back: the DOS error, the exit word,
 * the signal, the failure note and the text on the simulated console. The programs are small shell
 * scripts with DOS names, written to a temporary directory that the harness maps as drive C. A
 * test writes its script first, then runs it by its DOS path, so path lookup, fork, exec and
 * output are all exercised together.
 */
#include "platform/program_exec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include "platform/dos_path.h"
#include "platform/host_failure.h"
#include "tests/support/descriptors.h"
#include "tests/support/sim_harness.h"

namespace platform {
namespace {

using testing_support::SimHarness;
using testing_support::TempDir;

class ProgramExecTest : public ::testing::Test {
 protected:
  ProgramExecTest()
      : sim(SimOptions{.environment = {"LISTARA_DRIVE_C=" + dir.path()}, .host_cwd = dir.path()}) {}

  // The mode is set after the write and decides whether the host will run the file; 0644 makes a
  // script that cannot be executed.
  void Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    dir.Write(name, "#!/bin/sh\n" + body);
    ::chmod(dir.Join(name).c_str(), mode);
  }
  ExecResult Run(std::string_view path, std::string_view tail) {
    return sim.machine().exec().Run(path, tail);
  }

  // Must stay declared before sim: members are built in this order, and sim's options already use
  // dir.path().
  TempDir dir;
  SimHarness sim;
};

TEST_F(ProgramExecTest, ExitWordTellsHowTheProgramEnded) {
  Script("RC3.EXE", "exit 3\n");
  // $$ is the script's own shell, so the program itself dies of the signal. Were it to survive, it
  // would sleep and then exit normally, and the exit word would be 0 instead of 100h.
  Script("INT.EXE", "kill -INT $$\nsleep 5\n");
  Script("TERM.EXE", "kill -TERM $$\nsleep 5\n");
  EXPECT_EQ(Run("C:\\RC3.EXE", "").exit_word, 3);
  EXPECT_EQ(Run("C:\\INT.EXE", "").exit_word, 0x100);
  ExecResult term = Run("C:\\TERM.EXE", "");
  EXPECT_EQ(term.exit_word, 0x200);
  // The host's own word for it, for the sysop.
  EXPECT_EQ(term.signal, SIGTERM);
  EXPECT_EQ(Run("C:\\RC3.EXE", "").signal, 0);
}

TEST_F(ProgramExecTest, StartFailuresGiveDosErrors) {
  Script("NOEXEC.EXE", "exit 0\n", 0644);
  EXPECT_EQ(Run("C:\\NOEXEC.EXE", "").dos_error, 5);
  EXPECT_EQ(Run("C:\\MISSING.EXE", "").dos_error, 2);
  // A missing directory is told apart from a missing file: 3 here, 2 above.
  EXPECT_EQ(Run("C:\\NODIR\\X.EXE", "").dos_error, 3);
  // Executable by its mode but in no format the host knows, so exec fails with ENOEXEC, which
  // becomes 11, where the missing permission gave 5.
  dir.Write("JUNK.EXE", "\x01\x02\x03 not a program");
  ::chmod(dir.Join("JUNK.EXE").c_str(), 0755);
  EXPECT_EQ(Run("C:\\JUNK.EXE", "").dos_error, 11);

  // Each start failure leaves the host path and errno behind its code.
  struct Case {
    const char* path;
    std::uint16_t code;
    const char* host;
    int error;
  };
  const Case cases[] = {
      {"C:\\NOEXEC.EXE", 5, "NOEXEC.EXE", EACCES},
      {"C:\\MISSING.EXE", 2, "MISSING.EXE", ENOENT},
      {"C:\\JUNK.EXE", 11, "JUNK.EXE", ENOEXEC},
  };
  for (const Case& c : cases) {
    // Clears the notes of earlier runs, so that the one found below can only come from this run.
    ForgetHostFailures();
    EXPECT_EQ(Run(c.path, "").dos_error, c.code);
    const HostFailure* f = LastHostFailure(c.code);
    ASSERT_NE(f, nullptr) << c.path;
    EXPECT_EQ(f->name, c.path);
    EXPECT_EQ(f->host_path, dir.Join(c.host));
    EXPECT_EQ(f->error, c.error);
  }
}

TEST_F(ProgramExecTest, TailIsSplitOnBlanksAndNeverInterpreted) {
  Script("ARGS.EXE", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  // Seven words come out: the leading and doubled blanks yield no empty ones, and $(rm -rf x)
  // falls into three plain words because no shell sees the tail. The script puts each in brackets,
  // so a wrong split would show.
  ExecResult r = Run("C:\\ARGS.EXE", " LISTAR1.ZIP  a;b $(rm -rf x) 'q'  -m");
  EXPECT_EQ(r.dos_error, 0);
  EXPECT_EQ(r.exit_word, 0);
  // The program's output reaches the local screen, a line feed as CR LF.
  EXPECT_EQ(sim.Console(), "[LISTAR1.ZIP]\r\n[a;b]\r\n[$(rm]\r\n[-rf]\r\n[x)]\r\n['q']\r\n[-m]\r\n");
}

TEST_F(ProgramExecTest, RunsInTheDosCurrentDirectory) {
  dir.Write("work/.keep", "");
  Script("PWD.EXE", "pwd\n");
  // A second machine with the same drive C but started in work: the script lies in the root, so
  // printing work proves the directory comes from the machine and not from the program's path.
  SimHarness inner(SimOptions{.environment = {"LISTARA_DRIVE_C=" + dir.path()}, .host_cwd = dir.Join("work")});
  inner.machine().exec().Run("C:\\PWD.EXE", "");
  EXPECT_EQ(inner.Console(), dir.Join("work") + "\r\n");
}

// The program gets stdin, stdout and stderr, and whatever this process was
// itself handed to pass on (here: what the test runner left open), never a
// descriptor the machine opened for itself.
TEST_F(ProgramExecTest, TheProgramGetsNoDescriptorOfOurs) {
  // The exec makes ls take the shell's place, so /proc/self/fd lists what the started process
  // itself holds.
  Script("FDS.EXE", "exec /bin/ls -l /proc/self/fd\n");
  // Taken before the run, as the measure of which descriptors above 2 are allowed to appear.
  std::set<int> passed_on = testing_support::DescriptorsPassedOn();
  ExecResult r = Run("C:\\FDS.EXE", "");
  ASSERT_EQ(r.exit_word, 0) << sim.Console();
  std::set<int> seen = testing_support::ListedDescriptors(sim.Console());
  for (int fd : {0, 1, 2}) EXPECT_TRUE(seen.count(fd)) << fd << "\n" << sim.Console();
  for (int fd : seen)
    if (fd > 2) {
      EXPECT_TRUE(passed_on.count(fd)) << "descriptor " << fd << " is the machine's\n" << sim.Console();
    }
}

}  // namespace
}  // namespace platform
