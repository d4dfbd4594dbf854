#include "call/handover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sim_harness.h"

namespace {

using call::Reply;
using call::RequestState;
using testing_support::TempDir;

struct RequestCase {
  const char* name;
  std::string bytes;
  RequestState state;
  int node;  // the node it names, when it names one
};

class RequestContent : public ::testing::TestWithParam<RequestCase> {};

// What the batch file writes, and what a sysop's own batch file or an
// editor might write instead; the directory is node 1's.
INSTANTIATE_TEST_SUITE_P(
    Handover, RequestContent,
    ::testing::Values(
        RequestCase{"AsTheBatchFileWritesIt", call::RequestText(1), RequestState::kValid, 1},
        RequestCase{"LineFeedOnly", "LISTARA NODE 1\n", RequestState::kValid, 1},
        // `echo LISTARA NODE %1 >FILE` leaves a blank before the line end;
        // a DOS editor ends its text with Ctrl-Z.
        RequestCase{"BlanksCaseAndCtrlZ", "  listara\tNode  1 \r\n\r\n\x1a junk", RequestState::kValid, 1},
        RequestCase{"LeadingZeros", "LISTARA NODE 001\r\n", RequestState::kValid, 1},
        RequestCase{"AnotherNode", "LISTARA NODE 2\r\n", RequestState::kOtherNode, 2},
        // Written in place instead of renamed: seen before its line end.
        RequestCase{"NoLineEnd", "LISTARA NODE 1", RequestState::kMalformed, 0},
        RequestCase{"Empty", "", RequestState::kMalformed, 0},
        RequestCase{"AnotherWord", "LISTARA DOOR 1\r\n", RequestState::kMalformed, 0},
        RequestCase{"NoNode", "LISTARA NODE\r\n", RequestState::kMalformed, 0},
        RequestCase{"NodeZero", "LISTARA NODE 0\r\n", RequestState::kMalformed, 0},
        RequestCase{"NodeAbove255", "LISTARA NODE 256\r\n", RequestState::kMalformed, 0},
        RequestCase{"NotANumber", "LISTARA NODE 1A\r\n", RequestState::kMalformed, 0},
        RequestCase{"TwoLines", "LISTARA NODE 1\r\nLISTARA NODE 1\r\n", RequestState::kMalformed, 0},
        RequestCase{"LongerThanAnyRequest", std::string(200, 'A') + "\r\n", RequestState::kMalformed, 0},
        RequestCase{"Binary", std::string("\xff\x00\x1b[2J\r\n", 7), RequestState::kMalformed, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(RequestContent, IsJudgedAndTakenAway) {
  TempDir node_dir;
  node_dir.Write("LISTARA.REQ", GetParam().bytes);
  call::Request request = call::TakeRequest(node_dir.path(), 1);
  EXPECT_EQ(request.state, GetParam().state) << request.reason;
  EXPECT_EQ(request.node, GetParam().node);
  EXPECT_EQ(request.path, node_dir.Join("LISTARA.REQ"));
  EXPECT_EQ(request.reason.empty(), GetParam().state == RequestState::kValid) << request.reason;
  EXPECT_TRUE(request.removed) << request.remove_failure;
  EXPECT_FALSE(node_dir.Exists("LISTARA.REQ"));
  // Whatever it held, the journal gets one printable line of it.
  EXPECT_EQ(request.text.find_first_of("\r\n\x1b"), std::string::npos) << request.text;
  EXPECT_LE(request.text.size(), 4u * 80 + 3);  // each byte at most \xNN, then "..."
}

TEST(Handover, AMalformedRequestSaysWhatToWrite) {
  TempDir node_dir;
  node_dir.Write("LISTARA.REQ", std::string("\xff\x01GO\r\n", 6));
  call::Request request = call::TakeRequest(node_dir.path(), 7);
  EXPECT_EQ(request.text, "\\xFF\\x01GO\\x0D\\x0A");
  EXPECT_EQ(request.reason, "is not a request; it must be the line \"LISTARA NODE 7\"");
}

TEST(Handover, NoRequestIsNone) {
  TempDir node_dir;
  node_dir.Write("DORINFO1.DEF", "drop\r\n");
  call::Request request = call::TakeRequest(node_dir.path(), 1);
  EXPECT_EQ(request.state, RequestState::kNone);
  EXPECT_EQ(request.path, "");
  EXPECT_TRUE(node_dir.Exists("DORINFO1.DEF"));
}

TEST(Handover, ARequestNamedInAnyCaseIsFound) {
  TempDir node_dir;
  node_dir.Write("listara.req", call::RequestText(3));
  call::Request request = call::TakeRequest(node_dir.path(), 3);
  EXPECT_EQ(request.state, RequestState::kValid) << request.reason;
  EXPECT_EQ(request.path, node_dir.Join("listara.req"));
  EXPECT_FALSE(node_dir.Exists("listara.req"));
}

// Whatever stands under the request's name is never followed, waited on or
// read beyond a request's size, and goes, so that it is answered once.
TEST(Handover, ARequestThatIsNoFileIsRefusedWithoutReadingIt) {
  TempDir node_dir, elsewhere;
  elsewhere.Write("secret", call::RequestText(1));
  ASSERT_EQ(::symlink(elsewhere.Join("secret").c_str(), node_dir.Join("LISTARA.REQ").c_str()), 0);
  call::Request link = call::TakeRequest(node_dir.path(), 1);
  EXPECT_EQ(link.state, RequestState::kMalformed);
  EXPECT_EQ(link.reason, "is a symbolic link, not a request");
  EXPECT_TRUE(link.removed);
  EXPECT_EQ(elsewhere.Read("secret"), call::RequestText(1));

  ASSERT_EQ(::mkfifo(node_dir.Join("LISTARA.REQ").c_str(), 0600), 0);
  call::Request fifo = call::TakeRequest(node_dir.path(), 1);
  EXPECT_EQ(fifo.state, RequestState::kMalformed);
  EXPECT_EQ(fifo.reason, "is not a regular file");
  EXPECT_TRUE(fifo.removed);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(node_dir.Join("LISTARA.REQ"))));
}

TEST(Handover, ARequestThatCannotBeRemovedSaysSo) {
  TempDir node_dir;
  node_dir.Write("LISTARA.REQ/inside", "x");
  call::Request request = call::TakeRequest(node_dir.path(), 1);
  EXPECT_EQ(request.state, RequestState::kMalformed);
  EXPECT_FALSE(request.removed);
  EXPECT_NE(request.remove_failure.find("cannot remove " + node_dir.Join("LISTARA.REQ")), std::string::npos)
      << request.remove_failure;
}

TEST(Handover, AMissingNodeDirectoryIsNamed) {
  TempDir parent;
  std::string gone = parent.Join("NODE9");
  call::Request request = call::TakeRequest(gone, 9);
  EXPECT_EQ(request.state, RequestState::kUnreadable);
  EXPECT_EQ(request.path, gone);
  EXPECT_EQ(request.reason, "cannot read the node directory " + gone + ": No such file or directory");

  std::string failure;
  EXPECT_FALSE(call::WriteReply(gone, Reply::kBack, &failure));
  EXPECT_EQ(failure, request.reason);
  failure.clear();
  call::Request pending;
  EXPECT_FALSE(call::ClearLeftovers(gone, 9, &pending, &failure));
  EXPECT_EQ(failure, request.reason);
}

TEST(Handover, EachReplyIsWrittenWholeUnderItsName) {
  TempDir node_dir;
  std::string failure;
  ASSERT_TRUE(call::WriteReply(node_dir.path(), Reply::kBack, &failure)) << failure;
  EXPECT_EQ(node_dir.Read("LISTARA.OK"), "BACK\r\n");
  EXPECT_FALSE(node_dir.Exists("LISTARA.$RP"));

  // A reply replaces the other kind, in any case, so that the batch file
  // can only meet the newest.
  node_dir.Write("listara.ok", "BACK\r\n");
  ASSERT_TRUE(call::WriteReply(node_dir.path(), Reply::kHungUp, &failure)) << failure;
  EXPECT_EQ(node_dir.Read("LISTARA.HUP"), "HUNG UP\r\n");
  EXPECT_FALSE(node_dir.Exists("LISTARA.OK"));
  EXPECT_FALSE(node_dir.Exists("listara.ok"));
  EXPECT_FALSE(node_dir.Exists("LISTARA.$RP"));
}

TEST(Handover, AReplyIsNeverWrittenThroughALink) {
  TempDir node_dir, elsewhere;
  elsewhere.Write("precious", "keep\r\n");
  ASSERT_EQ(::symlink(elsewhere.Join("precious").c_str(), node_dir.Join("LISTARA.$RP").c_str()), 0);
  std::string failure;
  ASSERT_TRUE(call::WriteReply(node_dir.path(), Reply::kBack, &failure)) << failure;
  EXPECT_EQ(elsewhere.Read("precious"), "keep\r\n");
  EXPECT_EQ(node_dir.Read("LISTARA.OK"), "BACK\r\n");
}

TEST(Handover, AReplyThatCannotBeWrittenLeavesNothingBehind) {
  TempDir node_dir;
  // An earlier reply that cannot be removed (a directory with something in it).
  node_dir.Write("LISTARA.OK/inside", "x");
  std::string failure;
  EXPECT_FALSE(call::WriteReply(node_dir.path(), Reply::kBack, &failure));
  EXPECT_NE(failure.find("cannot remove " + node_dir.Join("LISTARA.OK")), std::string::npos) << failure;
  EXPECT_FALSE(node_dir.Exists("LISTARA.$RP"));
}

std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Handover, LeftoversOfAnEarlierCallGoAndNothingElse) {
  TempDir node_dir;
  for (const char* name : {"LISTARA.$RQ", "LISTARA.OK", "LISTARA.HUP", "LISTARA.$RP", "Listara.Ok", "listara.hup"})
    node_dir.Write(name, "old\r\n");
  for (const char* name : {"DORINFO1.DEF", "LISTARA.LCK", "LISTARA.REQ.BAK"}) node_dir.Write(name, "keep\r\n");
  call::Request pending;
  std::string failure;
  ASSERT_TRUE(call::ClearLeftovers(node_dir.path(), 1, &pending, &failure)) << failure;
  EXPECT_EQ(pending.state, RequestState::kNone);
  EXPECT_EQ(Names(node_dir), (std::vector<std::string>{"DORINFO1.DEF", "LISTARA.LCK", "LISTARA.REQ.BAK"}));
}

// A request nobody answered: its BBS may still wait in the batch file, so
// it is answered, not only removed.
TEST(Handover, ARequestLeftWaitingIsAnsweredHungUp) {
  TempDir node_dir;
  node_dir.Write("LISTARA.REQ", call::RequestText(2));
  node_dir.Write("listara.req", "junk\r\n");
  node_dir.Write("LISTARA.OK", "BACK\r\n");
  call::Request pending;
  std::string failure;
  ASSERT_TRUE(call::ClearLeftovers(node_dir.path(), 2, &pending, &failure)) << failure;
  EXPECT_EQ(pending.state, RequestState::kValid);
  EXPECT_EQ(Names(node_dir), std::vector<std::string>{"LISTARA.HUP"});
  EXPECT_EQ(node_dir.Read("LISTARA.HUP"), "HUNG UP\r\n");
}

// A call that died while the door ran left the door's mark and no reply:
// its BBS waits in the batch file, and is answered hung up; any reply
// takes the mark away.
TEST(Handover, ADoorLeftRunningIsAnsweredHungUp) {
  TempDir node_dir;
  std::string failure;
  ASSERT_TRUE(call::MarkDoorRunning(node_dir.path(), &failure)) << failure;
  EXPECT_TRUE(call::DoorRunningMarked(node_dir.path()));
  call::Request pending;
  bool abandoned = false;
  ASSERT_TRUE(call::ClearLeftovers(node_dir.path(), 1, &pending, &failure, &abandoned)) << failure;
  EXPECT_TRUE(abandoned);
  EXPECT_EQ(pending.state, RequestState::kNone);
  EXPECT_EQ(Names(node_dir), std::vector<std::string>{"LISTARA.HUP"});
  ASSERT_TRUE(call::MarkDoorRunning(node_dir.path(), &failure)) << failure;
  ASSERT_TRUE(call::WriteReply(node_dir.path(), call::Reply::kBack, &failure)) << failure;
  EXPECT_EQ(Names(node_dir), std::vector<std::string>{"LISTARA.OK"});
  ASSERT_TRUE(call::ClearLeftovers(node_dir.path(), 1, &pending, &failure, &abandoned)) << failure;
  EXPECT_FALSE(abandoned);
  EXPECT_EQ(Names(node_dir), std::vector<std::string>{});
}

}  // namespace
