// A BBS behind a DOS emulator's COM1, seen from the emulator's link as
// listara-call holds it: Debian's DOSBox with the stand-in BBS and the
// door's own batch file, and the scripted stand-in of the emulator's port
// that the tests of listara-call use in its place, put through the same
// two calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "call/handover.h"
#include "tests/support/dosbox_bbs.h"
#include "tests/support/emulated_bbs.h"
#include "tests/support/emulator_stand_in.h"
#include "tests/support/sim_harness.h"

namespace {

using testing_support::BbsBackText;
using testing_support::BbsGreeting;
using testing_support::EmulatedBbs;
using testing_support::EmulatorLink;
using testing_support::NowMs;

using Record = std::vector<std::string>;

call::Request TakeRequestWithin(const std::string& node_dir, int node, int timeout_ms) {
  long long end = NowMs() + timeout_ms;
  call::Request request = call::TakeRequest(node_dir, node);
  while (request.state == call::RequestState::kNone && NowMs() < end) {
    ::usleep(20'000);
    request = call::TakeRequest(node_dir, node);
  }
  return request;
}

std::vector<std::string> HandoverFilesLeft(const std::string& node_dir) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(node_dir))
    if (entry.path().filename().string().rfind("LISTARA.", 0) == 0) left.push_back(entry.path().filename());
  return left;
}

// A call the BBS answers and greets, and for which, with the drop file
// written, its batch file asks for the door; the request is taken.
void AnsweredUntilTheRequest(const EmulatedBbs& bbs, EmulatorLink& link) {
  ASSERT_TRUE(link.ok());
  ASSERT_TRUE(link.ReadUntil(BbsGreeting(bbs.node()), 10000)) << link.seen();
  call::Request request = TakeRequestWithin(bbs.node_dir(), bbs.node(), 5000);
  ASSERT_EQ(request.state, call::RequestState::kValid) << request.reason << " " << request.text;
  EXPECT_TRUE(request.removed) << request.remove_failure;
  EXPECT_TRUE(std::filesystem::exists(bbs.node_dir() + "/SFDOORS.DAT"));
}

// The first call: the caller is greeted, the BBS asks for the door and
// has written the drop file, the "back" reply has it greet the caller
// again, and closing the link drops its carrier within 2 s. The second
// call, after that hang-up, is answered the same way; its caller hangs up
// while the door runs: the link is drained and closed, the "hung up" reply
// ends the batch file's wait, and the BBS finds no carrier.
void TwoCalls(EmulatedBbs& bbs) {
  const int node = bbs.node();
  std::string failure;
  call::Request pending;
  ASSERT_TRUE(call::ClearLeftovers(bbs.node_dir(), node, &pending, &failure)) << failure;
  ASSERT_EQ(pending.state, call::RequestState::kNone);
  ASSERT_EQ(bbs.Record(), Record{"ready"});
  {
    SCOPED_TRACE("the first call");
    EmulatorLink link(bbs.port());
    ASSERT_NO_FATAL_FAILURE(AnsweredUntilTheRequest(bbs, link));
    ASSERT_TRUE(call::WriteReply(bbs.node_dir(), call::Reply::kBack, &failure)) << failure;
    ASSERT_TRUE(link.ReadUntil(BbsBackText(node), 5000)) << link.seen();
    ASSERT_TRUE(bbs.WaitForRecord(3, 1000));
    EXPECT_EQ(bbs.Record(), (Record{"ready", "call", "back with carrier"}));
    EXPECT_EQ(HandoverFilesLeft(bbs.node_dir()), std::vector<std::string>{});
    link.Close();
    EXPECT_TRUE(bbs.WaitForRecord(4, 2000)) << "the BBS did not see its carrier go within 2 s";
  }
  {
    SCOPED_TRACE("the second call");
    EmulatorLink link(bbs.port());
    ASSERT_NO_FATAL_FAILURE(AnsweredUntilTheRequest(bbs, link));
    EXPECT_TRUE(link.DrainUntilQuiet(200, 5000));
    link.Close();
    ASSERT_TRUE(call::WriteReply(bbs.node_dir(), call::Reply::kHungUp, &failure)) << failure;
    ASSERT_TRUE(bbs.WaitForRecord(7, 3000));
    EXPECT_EQ(bbs.Record(), (Record{"ready", "call", "back with carrier", "carrier gone", "call",
                                    "back without carrier", "carrier gone"}));
    EXPECT_EQ(HandoverFilesLeft(bbs.node_dir()), std::vector<std::string>{});
  }
}

// In the normal build only: DOSBox is an outside program, and the
// sanitizers have nothing of ours to look at in it.
TEST(DosBox, HandsItsCallerToTheDoorAndGetsTheCallerBack) {
  if (!testing_support::DosBoxBbs::Available()) GTEST_SKIP() << "dosbox is not installed (scripts/setup-deps.sh)";
  testing_support::DosBoxBbs bbs(1);
  ASSERT_TRUE(bbs.ok()) << bbs.failure();
  TwoCalls(bbs);
}

TEST(EmulatorStandIn, HandsItsCallerToTheDoorAndGetsTheCallerBack) {
  testing_support::TempDir node_dir;
  testing_support::StandInScript script;
  script.drop_file = "drop\r\n";
  testing_support::EmulatorStandIn bbs(node_dir.path(), script);
  ASSERT_TRUE(bbs.ok());
  TwoCalls(bbs);
  EXPECT_EQ(bbs.Replies(), (std::vector<std::string>{"OK", "HUP"}));
}

// The knobs the tests of listara-call turn for its odd moments.
TEST(EmulatorStandIn, ActsOutTheOddMoments) {
  testing_support::TempDir node_dir;
  {
    SCOPED_TRACE("a request with nobody on the line, and what a caller typed");
    testing_support::StandInScript script;
    script.Request("LISTARA DOOR\r\n").after_request = "talking over the door\r\n";
    testing_support::EmulatorStandIn bbs(node_dir.path(), script);
    bbs.RequestWithNoCaller();
    call::Request request = TakeRequestWithin(node_dir.path(), 1, 2000);
    EXPECT_EQ(request.state, call::RequestState::kMalformed);
    std::string failure;
    ASSERT_TRUE(call::WriteReply(node_dir.path(), call::Reply::kHungUp, &failure)) << failure;
    ASSERT_TRUE(bbs.WaitForRecord(2, 2000));
    EXPECT_EQ(bbs.Record(), (Record{"ready", "back without carrier"}));

    EmulatorLink link(bbs.port());
    ASSERT_TRUE(link.ReadUntil(BbsGreeting(1), 2000));
    ASSERT_EQ(TakeRequestWithin(node_dir.path(), 1, 2000).state, call::RequestState::kMalformed);
    EXPECT_TRUE(link.ReadUntil("talking over the door\r\n", 2000));
    link.Type("keys");
    for (long long end = NowMs() + 2000; bbs.Received() != std::vector<std::string>{"keys"} && NowMs() < end;)
      ::usleep(5'000);
    EXPECT_EQ(bbs.Received(), std::vector<std::string>{"keys"});
    ASSERT_TRUE(call::WriteReply(node_dir.path(), call::Reply::kBack, &failure)) << failure;
    ASSERT_TRUE(link.ReadUntil(BbsBackText(1), 2000));
    EXPECT_EQ(bbs.Replies(), (std::vector<std::string>{"HUP", "OK"}));
  }
  {
    SCOPED_TRACE("an emulator that hangs up, then is gone");
    testing_support::StandInScript script;
    script.hang_up_after_greeting = true;
    testing_support::EmulatorStandIn bbs(node_dir.path(), script);
    EmulatorLink link(bbs.port());
    EXPECT_TRUE(link.ReadUntil(BbsGreeting(1), 2000));
    EXPECT_TRUE(link.SeesHangUp(2000));
    EXPECT_EQ(bbs.Record(), (Record{"ready", "call", "carrier gone"}));
    bbs.StopListening();
    ASSERT_TRUE(bbs.WaitForRecord(3, 0));
    ::usleep(50'000);
    EXPECT_FALSE(EmulatorLink(bbs.port(), 0).ok());
  }
}

}  // namespace
