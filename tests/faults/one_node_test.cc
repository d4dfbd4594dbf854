// One node, one session: the real door holds its node's lock for its whole
// run. A second door started in the same node directory, even on the same
// connection, ends at once with the complaint, opens no line and leaves the
// first session's files alone, while the first builds and sends its list.
// A door handed its node's lock by whoever started it runs on that lock.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/node_lock.h"
#include "tests/install/install_support.h"
#include "tests/install/zmodem_download.h"
#include "tests/support/door_prompts.h"
#include "tools/bbs_writer.h"

namespace {

using install_testing::Caller;
using install_testing::NowMs;
using install_testing::Process;
using install_testing::ReadWhole;
using install_testing::TempDir;
using namespace door_prompts;

const std::string kPath = "PATH=" LISTARA_BIN_DIR "/adapters:/usr/bin:/bin";

struct Node {
  TempDir dir;
  bbsfiles::DemoBbs bbs = bbsfiles::WriteDemoBbs(dir.path());
  std::string journal = dir.Join("JOURNAL.LOG");

  explicit Node(bool remote) {
    bbsfiles::DropSpec drop;
    drop.system_path = "C:\\SF\\";
    drop.time_on = remote_testing::SecondsOfDayNow();
    if (remote) {
      drop.port = 1;
      drop.baud_rate = 19200;
    }
    bbsfiles::WriteHostFile(bbs.door_dir + "/SFDOORS.DAT", bbsfiles::DropFile(drop));
  }
  install_testing::ProcessOptions Door(const std::string& com1, std::vector<int> inherit, bool keys = false) const {
    return {{LISTARA_BIN_DIR "/listara", "/LOG=C:\\SF\\CALLERS.LOG"},
            {kPath, "LISTARA_DRIVE_C=" + dir.path(), "LISTARA_COM1=" + com1, "LISTARA_JOURNAL=" + journal},
            bbs.door_dir,
            keys,
            std::move(inherit)};
  }
};

struct stat StatOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st;
}

TEST(OneNode, ASecondDoorEndsAtOnceAndTheFirstSendsItsList) {
  if (!install_testing::IsExecutable("/usr/bin/rz") || !install_testing::IsExecutable("/usr/bin/zip"))
    GTEST_SKIP() << "zip and lrzsz are needed";
  Node node(true);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Caller caller(pair[0]);
  Process first(node.Door("fd:" + std::to_string(pair[1]), {pair[1]}));
  ASSERT_TRUE(caller.ReadUntil(kAnyKey)) << caller.seen() << first.Output();
  caller.Press(" ");
  ASSERT_TRUE(caller.ReadUntil(kMenu)) << caller.seen();
  caller.Press("1");
  ASSERT_TRUE(caller.ReadUntil(kZip)) << caller.seen();
  std::string list = node.bbs.door_dir + "/LISTAR1.TXT";
  std::string made = ReadWhole(list);
  struct stat before = StatOf(list);

  // The same connection, and a telnet line at that: had the second door
  // opened it, the caller would see its offers.
  long long started = NowMs();
  Process second(node.Door("telnet:fd:" + std::to_string(pair[1]), {pair[1]}));
  EXPECT_EQ(second.Finish(5000), 0) << second.Output();
  EXPECT_LT(NowMs() - started, 3000);
  std::string said = second.Output();
  std::erase(said, '\r');
  EXPECT_NE(said.find("\nNode 1 is in use: " + node.bbs.door_dir + "\nis held by process " +
                      std::to_string(platform::LookAtNodeLock(node.bbs.door_dir).holder.pid) + " (listara, caller \"Demo Caller\", since "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Only one session at a time may run in a node's directory.\n"), std::string::npos) << said;
  EXPECT_EQ(ReadWhole(list), made);
  EXPECT_EQ(StatOf(list).st_mtime, before.st_mtime);

  caller.Press("y");
  ASSERT_TRUE(caller.ReadUntil(kProtocols)) << caller.seen();
  caller.Press("z");
  ASSERT_TRUE(caller.ReadUntil("Begin Receiving LISTAR1.ZIP\r\n\r\n")) << caller.seen();
  TempDir received;
  EXPECT_EQ(caller.ReceiveWithRz(received.path()), 0) << first.Output();
  ASSERT_TRUE(caller.ReadUntil(kMenu)) << caller.seen();
  caller.Press("q");
  EXPECT_EQ(first.Finish(), 0) << first.Output();
  EXPECT_EQ(install_testing::ZipMember(received.Join("LISTAR1.ZIP"), "LISTAR1.TXT"), made);
  EXPECT_EQ(caller.seen().find('\xff'), std::string::npos) << "the second door spoke telnet on the line";
  ::close(pair[1]);

  std::string journal = ReadWhole(node.journal);
  EXPECT_NE(journal.find(" node - failure: node 1 in use: " + node.bbs.door_dir + " is held by process "),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find(" node - end: node 1 in use by process "), std::string::npos) << journal;
}

// Whoever started the door holds the node's lock and hands it over: the
// door runs on it, and a door started meanwhile with no lock of its own
// is refused and names the holder's words.
TEST(OneNode, ADoorRunsOnTheLockItIsHanded) {
  Node node(false);
  platform::NodeLock held = platform::NodeLock::TryTake(node.bbs.door_dir);
  ASSERT_TRUE(held.held());
  held.Record({static_cast<long>(::getpid()), 1, "listara-call", "Guest", "192.0.2.7:4000", 0});
  int handed = ::dup(held.fd());
  install_testing::ProcessOptions options = node.Door("", {handed}, true);
  options.env.push_back("LISTARA_NODE_LOCK=fd:" + std::to_string(handed));
  Process door(options);
  ::close(handed);
  ASSERT_TRUE(door.WaitFor(kAnyKey)) << door.Output();

  install_testing::ProcessOptions intruder = node.Door("", {});
  intruder.env.push_back("LISTARA_NODE_LOCK=fd:9");  // a descriptor it does not have
  install_testing::Ran refused = install_testing::RunToEnd(intruder, 5000);
  EXPECT_EQ(refused.code, 0);
  EXPECT_NE(refused.output.find("Node 1 is in use: " + node.bbs.door_dir + "\r\nis held by process " +
                                std::to_string(::getpid()) + " (listara-call, caller \"Guest\" from 192.0.2.7:4000)."),
            std::string::npos)
      << refused.output;

  // Let go here, the lock is the door's alone now: still held.
  held.Release();
  EXPECT_EQ(platform::LookAtNodeLock(node.bbs.door_dir).state, platform::NodeLockState::kHeld);
  door.Send(" ");
  ASSERT_TRUE(door.WaitFor(kMenu)) << door.Output();
  door.Send("q");
  EXPECT_EQ(door.Finish(), 0) << door.Output();
  EXPECT_EQ(platform::LookAtNodeLock(node.bbs.door_dir).state, platform::NodeLockState::kFree);
  std::string journal = ReadWhole(node.journal);
  EXPECT_NE(journal.find(" node 1 end: Q with "), std::string::npos) << journal;
}

}  // namespace
