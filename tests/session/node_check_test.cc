// listara --check end to end: the real binary on the demo BBS, once as the
// demo is made (every line ok, exit 0) and once for each set-up mistake a
// sysop makes, where the line that names the fault is checked and the exit
// status is 1. Every run is quick (nothing is retried or waited for) and
// leaves every file as it was.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/node_lock.h"
#include "tests/faults/fault_support.h"
#include "tests/support/door_process.h"
#include "tests/support/sim_harness.h"
#include "tools/bbs_writer.h"

namespace {

using testing_support::DoorOptions;
using testing_support::DoorProcess;
using testing_support::TempDir;

// The macro expands to a string literal, so the two literals join into one at compile time. The
// same spelling goes into PATH and into the expected PKZIP and DSZ lines.
const std::string kAdapters = LISTARA_BIN_DIR "/adapters";

// Local time of day in seconds since midnight, the form time_on takes: 10:01:05 gives (10 * 60 +
// 1) * 60 + 5 = 36065. It holds no date, so yesterday at the same time gives the same number.
std::int32_t SecondsOfDayNow() {
  time_t now = ::time(nullptr);
  tm local;
  ::localtime_r(&now, &local);
  return (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
}

// Every entry under a directory with its kind, bytes and time of change.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Two snapshots compare equal only if no entry was added, removed or changed. The iterator does
  // not yield root itself, which is why callers pass the directory above the BBS.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st;
    // lstat describes a symbolic link itself, not what it points to. An entry that cannot be
    // examined is left out.
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    // The time is kept to the nanosecond, so a file rewritten with the same bytes still differs. A
    // directory's time also moves when something is created in it and removed again, so even a
    // short-lived file leaves a trace.
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    // Only regular files have bytes to compare; directories and others are known by mode and time
    // alone.
    if (S_ISREG(st.st_mode)) state += " " + testing_support::ReadFile(entry.path().string());
    files[entry.path().string()] = state;
  }
  return files;
}

// The demo BBS, a node that checks as healthy; each case spoils one thing.
struct DemoNode {
  // The order of the members matters: root is built from dir and door from root by their
  // initializers, which run in the order of declaration.
  TempDir dir;
  std::string root = dir.Join("bbs");
  std::string door = root + "/DOOR";
  // The log switch stays first and /sec= second: one case replaces args[0] to move the log, and
  // the terminal test passes both by index. Further switches are appended.
  std::vector<std::string> args = {"/LOG=C:\\SF\\CALLERS.LOG", "/sec=10"};
  std::vector<std::string> env;
  // Descriptors the check keeps under the same numbers, so that fd:N in LISTARA_COM1 means the
  // same thing in the test and in the child.
  std::vector<int> inherit;
  std::optional<testing_support::OtherUser> as_user;  // the user to run the check as (root only)

  DemoNode() {
    bbsfiles::WriteDemoBbs(root);
    // The adapters come first in PATH, so their PKZIP.EXE and DSZ.EXE are the ones found.
    // LISTARA_COM1 is left out: a local session opens no line, and a remote case must set it.
    env = {"LISTARA_DRIVE_C=" + root, "PATH=" + kAdapters + ":/usr/bin:/bin"};
  }
  // Replaces the drop file with one built from DropSpec's defaults, not from the one already
  // there, so two calls do not add up. The change runs last and may override the path and the
  // logon time set here.
  void Drop(const std::function<void(bbsfiles::DropSpec&)>& change) {
    bbsfiles::DropSpec drop;
    drop.system_path = "C:\\SF\\";
    drop.time_on = SecondsOfDayNow();
    change(drop);
    bbsfiles::WriteHostFile(door + "/SFDOORS.DAT", bbsfiles::DropFile(drop));
  }
  // Makes the call a remote one in the drop file only. The line itself comes from LISTARA_COM1,
  // which the caller sets separately or leaves unset on purpose.
  void Remote() {
    Drop([](bbsfiles::DropSpec& d) {
      d.baud_rate = 19200;
      d.port = 1;
    });
  }
  void Set(const std::string& setting) {
    // The name keeps its '=', so that setting PATH= cannot remove a longer name that begins with
    // PATH. The setting must contain one: without it find gives npos, npos + 1 wraps to 0, and the
    // empty name would match every entry.
    std::string name = setting.substr(0, setting.find('=') + 1);
    // The old entry goes before the new one is added, so the child never gets two values for one
    // name, where which one counts would be up to the reader.
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    env.push_back(setting);
  }
};

// The code stays -1 until the process has finished. The time is wall time and includes starting
// the process.
struct Checked {
  int code = -1;
  std::string output;
  long long ms = 0;
};

// Runs the real binary once with --check ahead of the node's own switches. The node is chosen by
// the working directory alone, so cwd must be the door's directory; the node itself is not changed
// here.
Checked RunCheck(const DemoNode& node) {
  DoorOptions options;
  options.args = {"--check"};
  options.args.insert(options.args.end(), node.args.begin(), node.args.end());
  // Root passes every permission test, the door's user does not.
  options.user = node.as_user;
  options.env = node.env;
  options.cwd = node.door;
  options.inherit_fds = node.inherit;
  auto start = std::chrono::steady_clock::now();
  DoorProcess check(options);
  // No test here sends the check any keys, so its input is closed at once.
  check.CloseInput();
  Checked result;
  result.code = check.Finish(30000);
  result.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  result.output = check.Output();
  return result;
}

// A directory the check's user may not write into: as root, the check runs
// as nobody (root may write anywhere); the rest of the tree stays open to it.
void MakeUnwritable(DemoNode& node, const std::string& dir) {
  // Mode 0555 allows listing and entering but not creating files. That stops an ordinary user even
  // in a directory of his own, so the function can return early unless it runs as root.
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0555);
  if (::geteuid() != 0) return;
  node.as_user = testing_support::UnprivilegedUser();
  // A failed ASSERT only returns from this function. ExpectEachNamed wraps the call in
  // ASSERT_NO_FATAL_FAILURE, so the case ends there instead of running the check as root.
  ASSERT_TRUE(node.as_user) << "run as root, and the system has no user nobody to run the check as";
  ::chmod(node.dir.path().c_str(), 0755);
  // The directory under test is skipped by comparing paths, so dir must be spelled as root plus
  // its name, as the iterator spells it. The root is not among the entries and gets its mode
  // separately below.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(node.root))
    if (entry.is_directory() && entry.path() != dir) ::chmod(entry.path().c_str(), 0777);
  ::chmod(node.root.c_str(), 0777);
}

TEST(NodeCheck, HealthyDemoNodeHasEveryLineOk) {
  DemoNode node;
  // Taken over the directory above the BBS, so the entry for the BBS root is compared too.
  auto before = Snapshot(node.dir.path());
  Checked checked = RunCheck(node);
  EXPECT_EQ(checked.code, 0) << checked.output;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < checked.output.size();) {
    std::size_t end = checked.output.find('\n', at);
    lines.push_back(checked.output.substr(at, end - at));
    at = end + 1;
  }
  // A heading, at least one finding and the verdict. This also guards front(), back() and the loop
  // over the lines between them.
  ASSERT_GE(lines.size(), 3u);
  // rfind with position 0 can match only at the start, so this is a starts-with test. The text
  // stops before the user's name, which depends on who runs the test.
  EXPECT_EQ(lines.front().rfind("listara --check: the node in " + node.door + " (C:\\DOOR), as ", 0), 0u);
  EXPECT_EQ(lines.back(), "verdict: ok, a session would start");
  // The first and last lines are skipped, being heading and verdict. "ok" is padded to the width
  // of "FAIL" and "warn", hence the three blanks.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("ok   ", 0), 0u) << lines[i];
  // One line for each thing a session meets, with the host paths.
  for (const std::string& line : std::vector<std::string>{
           "ok   drive C: " + node.root + "\n",
           "ok   command line: \" /LOG=C:\\SF\\CALLERS.LOG /sec=10\"\n",
           "ok   private log: C:\\SF\\CALLERS.LOG (" + node.root + "/SF/CALLERS.LOG) is not there yet and can be made\n",
           "ok   drop file: SFDOORS.DAT (" + node.door + "/SFDOORS.DAT): caller \"Demo Caller\", level 50, node 1, a "
           "local session (port 0, rate 0), BBS directory \"C:\\SF\\\", ",
           "ok   port: a local session: no line is opened\n",
           "ok   node file: C:\\SF\\SFNODE.DAT (" + node.root + "/SF/SFNODE.DAT): system directory \"C:\\SF\\\", "
           "listing directory \"C:\\SF\\LISTS\"\n",
           "ok   system file: C:\\SF\\SFSYSTEM.DAT (" + node.root + "/SF/SFSYSTEM.DAT): every area from level 200\n",
           "ok   alert log: C:\\SF\\HEYSYSOP.LOG (" + node.root + "/SF/HEYSYSOP.LOG) is not there yet and can be made\n",
           "ok   file areas: C:\\SF\\SFFAREA.DAT (" + node.root + "/SF/SFFAREA.DAT): 13 areas (12 for this caller), 12 "
           "listings can be read, 1 not there\n",
           "ok   list file: LISTAR1.TXT (" + node.door + "/LISTAR1.TXT) is not there yet and can be made\n",
           "ok   PKZIP: ",
           "(" + kAdapters + "/PKZIP.EXE), with zip /",
           "(" + kAdapters + "/DSZ.EXE), with sz /",
       })
    EXPECT_NE(checked.output.find(line), std::string::npos) << line << "\n" << checked.output;
  // Several lines above say that a file "can be made"; the equal snapshots show that the check
  // found this out without leaving one behind.
  EXPECT_EQ(Snapshot(node.dir.path()), before);
}

// The local test mode would write its own drop file: the check reads the
// values it would write instead, and writes nothing.
TEST(NodeCheck, LocalTestModeIsCheckedWithoutItsDropFile) {
  DemoNode node;
  // Removed before the snapshot is taken, so the file's absence is part of the state that must be
  // unchanged afterwards.
  std::filesystem::remove(node.door + "/SFDOORS.DAT");
  node.args.push_back("/L");
  // The mode needs both halves, the LQ variable and the /L switch. SFPATH supplies the BBS
  // directory that otherwise comes from the drop file.
  node.env.push_back("LQ=QUA");
  node.env.push_back("SFPATH=C:\\SF");
  auto before = Snapshot(node.dir.path());
  Checked checked = RunCheck(node);
  EXPECT_EQ(checked.code, 0) << checked.output;
  EXPECT_NE(checked.output.find("ok   drop file: local test mode (LQ=QUA and /L): the door first makes SFDOORS.DAT (" +
                                node.door + "/SFDOORS.DAT) anew\n"),
            std::string::npos)
      << checked.output;
  EXPECT_NE(checked.output.find("ok   drop file: the local test mode's SFDOORS.DAT: caller \"Sysop\", level 999, node 1, "
                                "a local session (port 0, rate 0), BBS directory \"C:\\SF\\\", 25"),
            std::string::npos)
      << checked.output;
  EXPECT_EQ(Snapshot(node.dir.path()), before);
}

// A remote call on a socket the check inherits: the line is looked at, not
// taken over; the caller's byte is still there and the call still up.
TEST(NodeCheck, InheritedSocketIsLookedAtNotTakenOver) {
  DemoNode node;
  node.Remote();
  // sv[0] is the caller's end and sv[1] the door's. Both are made close-on-exec, so the child gets
  // only the end listed in inherit.
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  // Written before the check starts, so that a check which read from the line would take this byte
  // away.
  ASSERT_EQ(::write(sv[0], "k", 1), 1);
  node.inherit = {sv[1]};
  node.Set("LISTARA_COM1=fd:" + std::to_string(sv[1]));
  Checked checked = RunCheck(node);
  EXPECT_EQ(checked.code, 0) << checked.output;
  EXPECT_NE(checked.output.find("ok   port COM1: LISTARA_COM1=fd:" + std::to_string(sv[1]) +
                                ": a socket, opens at 19200, carrier present\n"),
            std::string::npos)
      << checked.output;
  char byte = 0;
  // The child had a copy of the same socket, so a byte it had read would be missing here too.
  // MSG_DONTWAIT turns that into a failed expectation instead of a test that hangs.
  EXPECT_EQ(::recv(sv[1], &byte, 1, MSG_DONTWAIT), 1);
  EXPECT_EQ(byte, 'k');
  // Closing the child's copy leaves the socket usable, but a shutdown there would end it for this
  // process as well; sending across shows that none happened. MSG_NOSIGNAL makes a dead line
  // return an error rather than kill the test with SIGPIPE.
  EXPECT_EQ(::send(sv[1], "d", 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(::recv(sv[0], &byte, 1, MSG_DONTWAIT), 1);
  ::close(sv[0]);
  ::close(sv[1]);
}

// Run from a terminal, the check prints plain lines there: no screen is
// drawn, no key is read, and the terminal's modes are as they were.
TEST(NodeCheck, OnATerminalWritesPlainLines) {
  DemoNode node;
  // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal, here and for
  // the slave below.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string slave_name = ::ptsname(master);
  // The test keeps its own slave end open until after the loop. The modes can then be read once
  // the child has gone, and the master does not report a hang-up when the child exits, which would
  // make poll return at once each time and keep the loop from reaching waitpid.
  int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  // execve does not search PATH, so the first word has to be the binary's path.
  std::vector<std::string> words = {testing_support::ListaraBinary(), "--check", node.args[0], node.args[1]};
  std::vector<std::string> env = node.env;
  // Names a terminal that can draw, so that plain output is the check's choice and not due to an
  // unknown terminal.
  env.push_back("TERM=xterm");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // Input and output become the slave, while standard error stays the test's. dup2 clears
  // close-on-exec on the copies; the original descriptors close at the exec.
  if (pid == 0) {
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    // Status 126 means the directory could not be entered and 127 that the exec failed, so the
    // status printed on failure tells them apart. _exit skips the test program's own exit handlers
    // in the child.
    if (::chdir(node.door.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    // execve finds the end of each array by its null pointer. The pointers lead into words and
    // env, which stay unchanged until the exec.
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Read while it runs, so that a full terminal never holds it up.
  std::string shown;
  int status = 0;
  bool ended = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char chunk[4096];
      ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n > 0) shown.append(chunk, static_cast<std::size_t>(n));
      // Going round again while there is output means waitpid is asked only after 50 ms of
      // silence.
      continue;
    }
    // The loop ends on the first silent poll after the one at which the child was found to have
    // ended, so output still in the terminal is read first. Leaving here also means waitpid is not
    // called again for a process already reaped.
    if (ended) break;
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  // At the deadline the child is killed and then reaped, so no process outlives the test; ended
  // stays false and the next expectation fails.
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  // The local modes hold echo and line editing, which a program that reads single keys or draws a
  // screen would switch off.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  ::close(slave);
  ::close(master);
  EXPECT_EQ(shown.rfind("listara --check: the node in ", 0), 0u) << shown;
  // The check writes a bare newline; the terminal's output processing adds the carriage return.
  EXPECT_NE(shown.find("\r\nverdict: ok, a session would start\r\n"), std::string::npos) << shown;
  // Terminal control sequences such as cursor moves and colours begin with ESC, so its absence
  // shows that no screen was drawn.
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
}

// One mistake and the text it must produce. The expected line is a function because it contains
// paths of the node's temporary directory, known only once the node exists.
struct FaultCase {
  const char* name;
  std::function<void(DemoNode&)> spoil;
  std::function<std::string(const DemoNode&)> line;  // the line that names the fault (a part of it)
};

// The check on a demo node that each case spoils: the line that names what
// it found, the exit code, the verdict; nothing retried, nothing waited
// for, nothing written.
void ExpectEachNamed(std::span<const FaultCase> cases, int code, const std::string& verdict,
                     const std::function<void()>& after_each = {}) {
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh node, so one mistake cannot hide or cause the next case's finding.
    DemoNode node;
    ASSERT_NO_FATAL_FAILURE(c.spoil(node));
    // Taken after the spoiling, so that only changes made by the check count.
    auto before = Snapshot(node.dir.path());
    Checked checked = RunCheck(node);
    EXPECT_EQ(checked.code, code) << checked.output;
    std::string line = c.line(node);
    EXPECT_NE(checked.output.find(line), std::string::npos) << line << "\n" << checked.output;
    EXPECT_NE(checked.output.find(verdict), std::string::npos) << checked.output;
    // The limit lies well below the waits the door itself would make, 10 seconds for a held file
    // and 32 for a missing /LOG=, so a check that waited in the same way would fail here.
    EXPECT_LT(checked.ms, 5000);
    EXPECT_EQ(Snapshot(node.dir.path()), before);
    // Runs while the node still exists, so a process holding one of its files can be let go before
    // the directory is cleared away. A fatal failure in a case returns before this point.
    if (after_each) after_each();
  }
}

// The set-up mistakes a sysop makes, each named by its own line.
// A node another session holds is no fault of the set-up: the check says
// who holds it and that a door started now would end at once.
TEST(NodeCheck, ANodeInUseIsNamedWithItsHolder) {
  DemoNode node;
  // The test itself takes the lock, and the check meets it from another process. The variable must
  // live until the run is over.
  platform::NodeLock held = platform::NodeLock::TryTake(node.door);
  ASSERT_TRUE(held.held());
  // The recorded process number is made up and not the test's own, so finding it in the message
  // shows that the holder is named from this record.
  held.Record({4242, 1, "listara-call", "Guest", "192.0.2.7:4000", 0});
  Checked checked = RunCheck(node);
  EXPECT_EQ(checked.code, 0) << checked.output;
  EXPECT_NE(checked.output.find("\nwarn node lock: Node 1 is in use: " + node.door +
                                " is held by process 4242 (listara-call, caller \"Guest\" from 192.0.2.7:4000). "
                                "Only one session at a time may run in a node's directory. A door started now would "
                                "end at once.\n"),
            std::string::npos)
      << checked.output;
  EXPECT_TRUE(checked.output.ends_with("\nverdict: ok, a session would start (1 warning)\n")) << checked.output;
}

// A drop file written yesterday at this time of day has all its minutes
// by its line 15: the check says it is an earlier call's.
TEST(NodeCheck, ADropFileOfAnEarlierCallIsNamed) {
  DemoNode node;
  std::string drop = node.door + "/SFDOORS.DAT";
  // Access and change time are both set back 86400 seconds, one whole day. The logon time in the
  // file keeps its time of day, so only the file's own date shows that the call is over.
  struct timespec times[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, drop.c_str(), times, 0), 0);
  Checked checked = RunCheck(node);
  EXPECT_EQ(checked.code, 0) << checked.output;
  EXPECT_NE(checked.output.find(", longer ago than its call's 60 minutes: it is an earlier call's, and line 15 holds "
                                "only the time of day it logged on; a drop file is good only for its call\n"),
            std::string::npos)
      << checked.output;
}

TEST(NodeCheck, EachFaultIsNamedByItsLine) {
  // Holders must outlive the spoil function that creates them, because the check runs after it
  // returns. They are declared ahead of the cases, which capture this vector by reference.
  std::vector<std::unique_ptr<faults_testing::Holder>> holders;
  const FaultCase cases[] = {
      {"C: mapped to a missing directory",
       [](DemoNode& n) { n.Set("LISTARA_DRIVE_C=" + n.dir.Join("gone")); },
       [](const DemoNode& n) { return "FAIL drive C: " + n.dir.Join("gone") + ": No such file or directory\n"; }},
      {"LISTARA_DRIVE_C not set",
       [](DemoNode& n) { std::erase_if(n.env, [](const std::string& e) { return e.starts_with("LISTARA_DRIVE_C="); }); },
       [](const DemoNode&) {
         // The line is only a warning, yet the run must still end with 1: C:\SF now means /SF on
         // the host, outside the demo's tree.
         return std::string("warn drive C: LISTARA_DRIVE_C is not set, so C: is the host's root / and the fallback "
                            "log C:\\PRIVATE.LOG would be /PRIVATE.LOG\n");
       }},
      {"a log directory the door's user cannot write",
       [](DemoNode& n) {
         // Moves the log into a directory of its own, so that making it unwritable leaves the rest
         // of the node usable.
         n.args[0] = "/LOG=C:\\LOGS\\CALLERS.LOG";
         MakeUnwritable(n, n.root + "/LOGS");
       },
       [](const DemoNode& n) {
         return "FAIL private log: C:\\LOGS\\CALLERS.LOG (" + n.root + "/LOGS/CALLERS.LOG) cannot be made in " + n.root +
                "/LOGS: Permission denied; the lines would go to C:\\PRIVATE.LOG (" + n.root + "/PRIVATE.LOG), which ";
       }},
      {"LISTARA_COM1 unset", [](DemoNode& n) { n.Remote(); },
       [](const DemoNode&) {
         // Remote() is the whole fault here, as DemoNode's environment has no LISTARA_COM1.
         return std::string("FAIL port COM1: LISTARA_COM1: it is not set: Port open error: 8\n");
       }},
      {"a missing device",
       [](DemoNode& n) {
         n.Remote();
         n.Set("LISTARA_COM1=" + n.dir.Join("ttyNODE1"));
       },
       [](const DemoNode& n) {
         return "FAIL port COM1: LISTARA_COM1=" + n.dir.Join("ttyNODE1") +
                ": No such file or directory: Port open error: 8\n";
       }},
      {"a plain file",
       [](DemoNode& n) {
         n.Remote();
         // The file exists, so it is its kind that is refused and not a missing path as in the
         // case before. It lies beside the BBS, not in it.
         n.dir.Write("node1.line", "");
         n.Set("LISTARA_COM1=" + n.dir.Join("node1.line"));
       },
       [](const DemoNode& n) {
         return "FAIL port COM1: LISTARA_COM1=" + n.dir.Join("node1.line") +
                ": a regular file, not a tty or pty: Port open error: 8\n";
       }},
      {"fd:9 not inherited",
       [](DemoNode& n) {
         n.Remote();
         n.Set("LISTARA_COM1=fd:9");
         // Whatever the test itself holds as 9 stays out of the child.
         if (int flags = ::fcntl(9, F_GETFD); flags >= 0) ::fcntl(9, F_SETFD, flags | FD_CLOEXEC);
       },
       [](const DemoNode&) {
         return std::string("FAIL port COM1: LISTARA_COM1=fd:9: Bad file descriptor (the door did not inherit "
                            "descriptor 9): Port open error: 8\n");
       }},
      {"the typo fd9",
       [](DemoNode& n) {
         n.Remote();
         n.Set("LISTARA_COM1=fd9");
       },
       [](const DemoNode& n) {
         // Without the colon the value is taken as a path relative to the node's directory, which
         // is why the message shows it under DOOR and adds how a descriptor is written.
         return "FAIL port COM1: LISTARA_COM1=fd9 (" + n.door +
                "/fd9): No such file or directory (a descriptor is written fd:9): Port open error: 8\n";
       }},
      {"SFNODE.DAT missing", [](DemoNode& n) { std::filesystem::remove(n.root + "/SF/SFNODE.DAT"); },
       [](const DemoNode& n) {
         return "FAIL node file: C:\\SF\\SFNODE.DAT (" + n.root +
                "/SF/SFNODE.DAT): (2) File not found: No such file or directory: the door shows the installation "
                "report \"Attempted to find C:\\SF\\SFNODE.DAT\"\n";
       }},
      {"SFNODE.DAT held by another process",
       [&holders](DemoNode& n) {
         holders.push_back(std::make_unique<faults_testing::Holder>(n.root, "0x12", 60, "C:\\SF\\SFNODE.DAT"));
         // Waits for the holder's report that it has the file, as the check could otherwise open
         // it first and find nothing wrong.
         ASSERT_EQ(holders.back()->first_line(), "held " + n.root + "/SF/SFNODE.DAT");
       },
       [](const DemoNode& n) {
         return "FAIL node file: C:\\SF\\SFNODE.DAT (" + n.root +
                "/SF/SFNODE.DAT): (5) Access denied: another process holds it, with a sharing mode or a lock that "
                "denies this open: the door tries for 10 seconds: the door shows the installation report \"Attempted "
                "to find C:\\SF\\SFNODE.DAT\"\n";
       }},
      {"a listing that cannot be read",
       [](DemoNode& n) {
         std::filesystem::remove(n.root + "/FILES/UTILS/SFFILES.BBS");
         // A directory in the listing's place cannot be read by any user, whereas taking away read
         // permission would not stop root.
         std::filesystem::create_directory(n.root + "/FILES/UTILS/SFFILES.BBS");
       },
       [](const DemoNode& n) {
         return "FAIL listing: area 2 \"UTILITIES\", C:\\FILES\\UTILS\\SFFILES.BBS (" + n.root +
                "/FILES/UTILS/SFFILES.BBS): (5) Access denied: Is a directory: the list says \"Unable to process this "
                "file area!\" and the sysop is alerted\n";
       }},
      {"PKZIP.EXE missing from PATH", [](DemoNode& n) { n.Set("PATH=/usr/bin:/bin"); },
       [](const DemoNode& n) {
         return "FAIL PKZIP: Unable to find PKZIP in your PATH! (no PKZIP.COM or PKZIP.EXE in " + n.door +
                ", /usr/bin, /bin): put the adapters' directory";
       }},
      {"an unknown switch", [](DemoNode& n) { n.args.push_back("/sce=100"); },
       [](const DemoNode&) {
         return std::string("FAIL switch /sce=100: is not a switch the door knows (did you mean /sec?)\n");
       }},
      {"no /LOG= and no /NOLOG", [](DemoNode& n) { n.args = {"/sec=10"}; },
       [](const DemoNode&) {
         // The whole argument list was replaced, which drops /LOG=. The wait is only reported, not
         // made.
         return std::string("FAIL private log: /LOG= keyword is missing (or has embedded spaces): the door warbles, "
                            "waits 32 seconds and ends");
       }},
      {"a switch file that is nowhere", [](DemoNode& n) { n.args.push_back("/cmdline=NODE1.CFG"); },
       [](const DemoNode&) {
         return std::string("FAIL switch file: Unable to find NODE1.CFG anywhere in your PATH (neither in the node's "
                            "directory nor along PATH): the door waits for Enter, then goes on without its switches\n");
       }},
      {"a working directory no drive holds",
       [](DemoNode& n) {
         // Both drives point at SF, which lies beside DOOR, so neither mapping contains the
         // working directory.
         n.Set("LISTARA_DRIVE_C=" + n.root + "/SF");
         n.Set("LISTARA_DRIVE_Z=" + n.root + "/SF");
       },
       [](const DemoNode& n) {
         return "FAIL working directory: " + n.door + " has no DOS drive letter: no drive holds it";
       }},
      {"a node lock that is no file",
       [](DemoNode& n) { std::filesystem::create_directory(n.door + "/LISTARA.LCK"); },
       [](const DemoNode& n) {
         return "FAIL node lock: The lock of the node in " + n.door + " cannot be used: " + n.door +
                "/LISTARA.LCK: Is a directory Let the door's user write it, or remove it while no session runs there.\n";
       }},
      {"a demo drop file out of time",
       [](DemoNode& n) { n.Drop([](bbsfiles::DropSpec& d) { d.time_on = (SecondsOfDayNow() + 86400 - 7200) % 86400; }); },
       [](const DemoNode&) { return std::string("no minutes left (logged on at "); }},
  };
  // The verdict is matched only up to the comma, as what follows is not the same for every fault.
  // Clearing the holders after each case releases the one that keeps SFNODE.DAT.
  ExpectEachNamed(cases, 1, "\nverdict: FAIL, ", [&holders] { holders.clear(); });
}

// What a session would meet and deal with, but the sysop should know of:
// a warning line, and the verdict still ok.
TEST(NodeCheck, EachWarningIsNamedByItsLine) {
  const FaultCase cases[] = {
      {"an archive left by an earlier session",
       [](DemoNode& n) { n.dir.Write("bbs/DOOR/LISTAR1.ZIP", "PK an earlier session's archive"); },
       [](const DemoNode& n) {
         // The door would remove this archive, but the check must not: the snapshot taken after
         // spoiling includes it, so deleting it would fail the comparison.
         return "warn list file: LISTAR1.ZIP (" + n.door +
                "/LISTAR1.ZIP) is there, left by an earlier session; the door removes it before PKZIP runs, so that "
                "a caller gets only the list\n";
       }},
  };
  // The count in the verdict also shows that the spoiled node gives this warning and no other.
  ExpectEachNamed(cases, 0, "\nverdict: ok, a session would start (1 warning)");
}

}  // namespace
