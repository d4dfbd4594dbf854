#include "platform/node_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/sim_harness.h"

namespace platform {
namespace {

using testing_support::TempDir;

NodeHolder Someone() { return {4242, 3, "listara-call", "Guest", "127.0.0.1:40312", 1'700'000'000}; }

TEST(NodeLock, OneHolderAtATimeAndTheOthersSeeWho) {
  TempDir dir;
  NodeLockLook look;
  NodeLock first = NodeLock::TryTake(dir.path(), &look);
  ASSERT_TRUE(first.held()) << DescribeHostFailure(look.why);
  ASSERT_TRUE(first.Record(Someone()));

  // Another description of the file, in this process or any other, is refused.
  NodeLock second = NodeLock::TryTake(dir.path(), &look);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(look.state, NodeLockState::kHeld);
  EXPECT_EQ(look.holder.pid, 4242);
  EXPECT_EQ(look.holder.node, 3);
  EXPECT_EQ(look.holder.address, "127.0.0.1:40312");
  EXPECT_EQ(LookAtNodeLock(dir.path()).holder.caller, "Guest");

  first.Release();
  EXPECT_EQ(LookAtNodeLock(dir.path()).state, NodeLockState::kFree);
  EXPECT_TRUE(NodeLock::TryTake(dir.path()).held());
}

TEST(NodeLock, LookingNeitherTakesItNorMakesTheFile) {
  TempDir dir;
  EXPECT_EQ(LookAtNodeLock(dir.path()).state, NodeLockState::kFree);
  EXPECT_FALSE(std::filesystem::exists(NodeLockPath(dir.path())));
  NodeLock lock = NodeLock::TryTake(dir.path());
  EXPECT_TRUE(std::filesystem::exists(dir.Join("LISTARA.LCK")));
  // A holder that has not written who it is yet is still a holder.
  EXPECT_EQ(LookAtNodeLock(dir.path()).state, NodeLockState::kHeld);
  EXPECT_EQ(DescribeNodeHolder(LookAtNodeLock(dir.path()).holder), "a process that has not said who it is yet");
}

// The door is handed the lock its starter holds: the same description is
// the holder, any other is not.
TEST(NodeLock, TakeOverAcceptsOnlyTheDescriptionThatHoldsIt) {
  TempDir dir, elsewhere;
  NodeLock starter = NodeLock::TryTake(dir.path());
  ASSERT_TRUE(starter.held());
  NodeLock handed = NodeLock::TakeOver(::dup(starter.fd()), dir.path());
  EXPECT_TRUE(handed.held());
  // The starter going leaves the door holding it.
  starter.Release();
  EXPECT_EQ(LookAtNodeLock(dir.path()).state, NodeLockState::kHeld);

  int other = ::open(NodeLockPath(dir.path()).c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_FALSE(NodeLock::TakeOver(other, dir.path()).held());
  ::close(other);
  NodeLock foreign = NodeLock::TryTake(elsewhere.path());
  EXPECT_FALSE(NodeLock::TakeOver(::dup(foreign.fd()), dir.path()).held()) << "another node's lock";
  EXPECT_FALSE(NodeLock::TakeOver(-1, dir.path()).held());
}

// However the holder ends, kill -9 included, the node is free again.
TEST(NodeLock, GoesWithAHolderKilledOutright) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    NodeLock lock = NodeLock::TryTake(dir.path());
    lock.Record({static_cast<long>(::getpid()), 1, "test", "", "", 0});
    char byte = lock.held() ? 'y' : 'n';
    ssize_t ignored = ::write(ready[1], &byte, 1);
    (void)ignored;
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  NodeLockLook held = LookAtNodeLock(dir.path());
  EXPECT_EQ(held.state, NodeLockState::kHeld);
  EXPECT_EQ(held.holder.pid, child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(LookAtNodeLock(dir.path()).state, NodeLockState::kFree);
  EXPECT_TRUE(NodeLock::TryTake(dir.path()).held());
}

TEST(NodeLock, AFileThatCannotBeALockSaysWhy) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string dir;
    std::string reason;  // in the description of why
  };
  std::filesystem::create_directories(dir.Join("SUB/LISTARA.LCK"));
  const Case cases[] = {
      {"no such directory", dir.Join("GONE"), "No such file or directory (there is no directory " + dir.Join("GONE") + ")"},
      {"a directory in its place", dir.Join("SUB"), dir.Join("SUB/LISTARA.LCK") + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeLockLook look;
    EXPECT_FALSE(NodeLock::TryTake(c.dir, &look).held());
    EXPECT_EQ(look.state, NodeLockState::kUnusable);
    EXPECT_NE(DescribeHostFailure(look.why).find(c.reason), std::string::npos) << DescribeHostFailure(look.why);
  }
  EXPECT_EQ(LookAtNodeLock(dir.Join("GONE")).state, NodeLockState::kUnusable);
}

// The check's look: a free node says whether the first session makes the
// file; a node held or unusable is as LookAtNodeLock says.
TEST(NodeLock, TheLookForASessionSaysWhoMakesTheFile) {
  TempDir dir;
  bool first = false;
  EXPECT_EQ(LookAtNodeLockForSession(dir.path(), first).state, NodeLockState::kFree);
  EXPECT_TRUE(first);
  EXPECT_FALSE(std::filesystem::exists(NodeLockPath(dir.path())));
  {
    NodeLock lock = NodeLock::TryTake(dir.path());
    EXPECT_EQ(LookAtNodeLockForSession(dir.path(), first).state, NodeLockState::kHeld);
  }
  EXPECT_EQ(LookAtNodeLockForSession(dir.path(), first).state, NodeLockState::kFree);
  EXPECT_FALSE(first);
  EXPECT_EQ(LookAtNodeLockForSession(dir.Join("GONE"), first).state, NodeLockState::kUnusable);
}

// Made by root in a node directory that is the bbs user's, the lock file
// is the bbs user's, so that the calls that user answers can take it.
TEST(NodeLock, MadeByRootBelongsToTheDirectorysOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes files for another user";
  TempDir dir;
  ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
  NodeLock lock = NodeLock::TryTake(dir.path());
  ASSERT_TRUE(lock.held());
  struct stat st;
  ASSERT_EQ(::stat(NodeLockPath(dir.path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST(NodeLock, HolderLinesRoundTripAndOddOnesAreIgnored) {
  NodeHolder back = ParseNodeHolder(NodeHolderText(Someone()));
  EXPECT_EQ(NodeHolderText(back), NodeHolderText(Someone()));
  NodeHolder odd = ParseNodeHolder("pid=-5\nnode=999\nnoise\ncaller=Two\nLines\nsince=x\n\0\n");
  EXPECT_EQ(odd.pid, 0);
  EXPECT_EQ(odd.node, 0);
  EXPECT_EQ(odd.caller, "Two");
  EXPECT_EQ(odd.since, 0);
  NodeHolder newline = Someone();
  newline.caller = "Two\nLines";
  EXPECT_EQ(ParseNodeHolder(NodeHolderText(newline)).caller, "Two Lines");
  EXPECT_EQ(DescribeNodeHolder({77, 0, "listara", "", "", 0}), "process 77 (listara)");
  EXPECT_EQ(DescribeNodeHolder({77, 0, "", "", "[::1]:9", 0}), "process 77 (a caller from [::1]:9)");
}

}  // namespace
}  // namespace platform
