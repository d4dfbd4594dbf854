/*
 * Tests the pool on real node directories and locks in a temporary directory, without a door or a
 * network. Locks taken by hand stand for calls in progress; the tests then check which node
 * TakeNode chooses, what PoolProblems reports and how WhoLine words it. A lock lasts as long as
 * its object, so the variables that seem idle are what keeps nodes busy.
 */
#include "call/node_pool.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/sim_harness.h"

namespace call {
namespace {

using platform::NodeHolder;
using platform::NodeLock;

// A pool of nodes numbered from 1, whose directories are made under dir.
struct Pool {
  testing_support::TempDir dir;
  Settings settings;
  explicit Pool(int nodes) {
    settings.bbs = dir.path();
    settings.last_node = nodes;
    for (int n = 1; n <= nodes; ++n) std::filesystem::create_directories(settings.NodeDir(n));
  }
  // The result must be kept in a variable, or the node is free again at once. The pid is made up
  // from the node, 4002 for node 2, so that a test can foretell the text of WhoLine.
  NodeLock Hold(int node, const std::string& address) {
    NodeLock lock = NodeLock::TryTake(settings.NodeDir(node));
    lock.Record({4000 + node, node, "listara-call", "Guest", address, 1'700'000'000});
    return lock;
  }
};

// The node is left 0 on purpose: TakeNode has to fill it in, which the first test checks.
NodeHolder Caller(const std::string& address) { return {static_cast<long>(::getpid()), 0, "listara-call", "Guest", address, 0}; }

// Node 2 is held first, so the two calls must get 1 and then 3, stepping over it. a and b keep
// their locks, which is why the next call finds the pool busy.
TEST(NodePool, EachCallTakesTheLowestFreeNodeUntilAllAreBusy) {
  Pool pool(3);
  NodeLock second = pool.Hold(2, "192.0.2.1:1000");
  TakenNode a = TakeNode(pool.settings, "192.0.2.7:1", Caller("192.0.2.7:1"));
  ASSERT_EQ(a.kind, TakenNode::Kind::kNode);
  EXPECT_EQ(a.node, 1);
  TakenNode b = TakeNode(pool.settings, "192.0.2.8:1", Caller("192.0.2.8:1"));
  ASSERT_EQ(b.kind, TakenNode::Kind::kNode);
  EXPECT_EQ(b.node, 3);
  EXPECT_EQ(platform::LookAtNodeLock(pool.settings.NodeDir(3)).holder.node, 3) << "the holder says which node";
  EXPECT_EQ(TakeNode(pool.settings, "192.0.2.9:1", Caller("192.0.2.9:1")).kind, TakenNode::Kind::kBusy);
  // One caller gone, the next gets that node.
  a.lock.Release();
  TakenNode c = TakeNode(pool.settings, "192.0.2.9:1", Caller("192.0.2.9:1"));
  EXPECT_EQ(c.node, 1);
}

TEST(NodePool, OneAddressHoldsAtMostItsShare) {
  Pool pool(4);
  pool.settings.max_per_address = 2;
  NodeLock one = pool.Hold(1, "192.0.2.7:1000");
  NodeLock two = pool.Hold(2, "192.0.2.7:1001");
  // Nodes 1 and 2 belong to this host under other ports, so node 3 is tried, 2 is counted against
  // a limit of 2, and the call is refused.
  TakenNode third = TakeNode(pool.settings, "192.0.2.7:1002", Caller("192.0.2.7:1002"));
  EXPECT_EQ(third.kind, TakenNode::Kind::kOverLimit);
  EXPECT_EQ(third.held_by_address, 2);
  // The node it tried is free again, for another address.
  TakenNode other = TakeNode(pool.settings, "198.51.100.1:5", Caller("198.51.100.1:5"));
  EXPECT_EQ(other.node, 3);
  pool.settings.max_per_address = 0;
  EXPECT_EQ(TakeNode(pool.settings, "192.0.2.7:1003", Caller("192.0.2.7:1003")).node, 4) << "0: no limit";
}

TEST(NodePool, ANodeWhoseLockCannotBeUsedIsPassedOverAndNamed) {
  Pool pool(2);
  // A directory in the lock file's place cannot be opened for writing even by root, whereas a test
  // built on permissions would pass or fail by the user running it.
  std::filesystem::create_directory(pool.settings.NodeDir(1) + "/LISTARA.LCK");
  TakenNode taken = TakeNode(pool.settings, "", Caller(""));
  EXPECT_EQ(taken.node, 2);
  ASSERT_EQ(taken.unusable.size(), 1u);
  EXPECT_EQ(taken.unusable[0], "node 1: " + pool.settings.NodeDir(1) + "/LISTARA.LCK: Is a directory");
}

TEST(NodePool, MissingDirectoriesAndADoorThatIsNotThereAreProblems) {
  Pool pool(2);
  SettingsRead read;
  read.file = "/etc/listara/call.conf";
  read.settings = pool.settings;
  // One more node than Pool made, so NODE3 is missing. The BBS and adapters directories exist,
  // which leaves exactly two problems: this one and the door.
  read.settings.last_node = 3;
  read.settings.door = pool.dir.Join("nodoor");
  read.settings.adapters = pool.dir.path();
  // NODEDIR is not among the sources, so the missing directory must be reported at the line of
  // NODES, 4.
  read.sources = {{"NODES", 4, "1-3"}, {"DOOR", 6, read.settings.door}};
  std::vector<SettingProblem> problems = PoolProblems(read);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(read.ProblemText(problems[0]), "/etc/listara/call.conf line 4: node 3's directory " + pool.dir.Join("NODE3") +
                                               ": No such file or directory: make it (makedemobbs --nodes N lays out a "
                                               "demo pool), or set NODEDIR or NODES to the directories there are");
  EXPECT_EQ(read.ProblemText(problems[1]),
            "/etc/listara/call.conf line 6: DOOR=" + read.settings.door + " cannot be run: No such file or directory");
}

TEST(NodePool, WhoSaysWhoIsOnEachNode) {
  Pool pool(3);
  NodeLock held = pool.Hold(2, "192.0.2.7:40312");
  // Taken but with nothing recorded, to show the moment before a holder has said who it is.
  NodeLock anonymous = NodeLock::TryTake(pool.settings.NodeDir(3));
  std::vector<NodeStatus> statuses = LookAtPool(pool.settings);
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(WhoLine(statuses[0]), "node 1: free");
  std::string second = WhoLine(statuses[1]);
  EXPECT_TRUE(second.starts_with("node 2: caller \"Guest\" from 192.0.2.7:40312 since ")) << second;
  EXPECT_TRUE(second.ends_with(", door process 4002 (listara-call)")) << second;
  EXPECT_EQ(WhoLine(statuses[2]), "node 3: in use, by a process that has not said who it is yet");
}

}  // namespace
}  // namespace call
