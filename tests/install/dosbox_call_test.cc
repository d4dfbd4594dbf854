// A pool of two nodes whose BBS runs in Debian's DOSBox, one DOSBox for
// each node (headless, the tests' stand-in BBS and the door's own batch
// file), answered by listara-call in the emulator's mode, with real telnet
// clients (telnet -8) as the callers. The first caller gets node 1: the
// BBS's greeting, the door's banner, option 1, PKZIP, a Zmodem download
// with rz behind the client, Q, the BBS's text again; a second caller
// meanwhile gets node 2 and hangs up in the door. The first caller hangs
// up while DOS is still typing to it, and calls again: the call is
// answered as the first was, with nothing of the earlier call's output,
// and that caller hangs up in the door. Each BBS records its carrier gone
// within 2 s of a hang-up in the door.
//
// Each DOSBox runs on the guide's own configuration for a node, with the
// test's directories and ports in it and the stand-in BBS as the BBS.
//
// In the normal build only (the suite DosBox): DOSBox, telnet and lrzsz
// are outside programs, and the sanitizers have nothing of ours to look at
// in them that the stand-in's tests do not show.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "call/answer.h"
#include "tests/call/call_fixture.h"
#include "tests/install/zmodem_download.h"
#include "tests/remote/telnet_caller.h"
#include "tests/support/door_prompts.h"
#include "tests/support/dosbox_bbs.h"

namespace call_testing {
namespace {

using namespace door_prompts;
using remote_testing::TelnetClient;
using testing_support::BbsBackText;
using testing_support::BbsGreeting;
using testing_support::DosBoxBbs;

using Record = std::vector<std::string>;

constexpr int kCarrierGoneWithinMs = 2000;
constexpr char kNews[] = "Today's news, typed slowly:";

// What the BBS copies as its drop file for each call on node.
std::string DropTemplate(int node) {
  bbsfiles::DropSpec drop;
  drop.user_name = "Dosbox Caller";
  drop.system_path = "C:\\SF\\";
  drop.port = 1;
  drop.baud_rate = 19200;
  drop.node = node;
  drop.time_on = remote_testing::SecondsOfDayNow();
  return bbsfiles::DropFile(drop);
}

// The guide's DOSBox configuration for node 1 made node's, for this
// test's BBS tree and port, with the stand-in BBS started in place of the
// sysop's own.
std::string GuideConfig(int node, const std::string& bbs_dir, int port) {
  std::string recipe = install_testing::GuideBlock(install_testing::ReadWhole(LISTARA_SOURCE_DIR "/docs/GUIDE.md"),
                                                   "recipe", "dosbox-node");
  std::string dos = std::string(LISTARA_BIN_DIR) + "/dos";
  auto replace = [&recipe](const std::string& what, const std::string& with) {
    std::size_t at = recipe.find(what);
    if (at == std::string::npos) return false;
    recipe.replace(at, what.size(), with);
    return true;
  };
  if (!replace("listenport:5001", "listenport:" + std::to_string(port)) || !replace("mount c /srv/bbs", "mount c " + bbs_dir) ||
      !replace("mount l /usr/share/listara/dos", "mount l " + dos))
    return "";
  std::size_t start = recipe.find("rem the BBS's own start");
  if (start == std::string::npos) return "";
  recipe.resize(start);
  return recipe + "mount t " + dos + "/test\npath Z:\\;L:\\;T:\\\nbbs " + std::to_string(node) + "\n";
}

TEST(DosBox, RealTelnetCallersOnAPoolOfTwoNodesEachWithItsOwnDosBox) {
  if (!DosBoxBbs::Available()) GTEST_SKIP() << "dosbox is not installed (scripts/setup-deps.sh)";
  if (!install_testing::IsExecutable(remote_testing::kTelnetClient) || !install_testing::IsExecutable("/usr/bin/rz") ||
      !install_testing::IsExecutable("/usr/bin/zip") || !install_testing::IsExecutable("/usr/bin/unzip"))
    GTEST_SKIP() << "telnet (inetutils-telnet), zip, unzip and lrzsz needed";
  Pool pool(2);
  for (int node = 1; node <= 2; ++node)
    bbsfiles::WriteHostFile(pool.bbs + "/DROP" + std::to_string(node) + ".TPL", DropTemplate(node));
  // About 300 bytes: a third of a second at COM1's pace.
  std::string news = kNews;
  for (int line = 0; line < 6; ++line) news += "\r\n" + std::string(46, 'a' + line);
  bbsfiles::WriteHostFile(pool.bbs + "/NEWS1.TXT", news + "\r\n");

  // Node n's DOSBox on base + n.
  int base = install_testing::FreeTcpPorts(2) - 1;
  ASSERT_GE(base, 0);
  std::string config[2] = {GuideConfig(1, pool.bbs, base + 1), GuideConfig(2, pool.bbs, base + 2)};
  ASSERT_NE(config[0], "") << "the guide's recipe dosbox-node is not as this test knows it";
  std::unique_ptr<DosBoxBbs> bbs[2];
  {
    std::thread second([&] { bbs[1] = std::make_unique<DosBoxBbs>(2, pool.bbs, base + 2, config[1]); });
    bbs[0] = std::make_unique<DosBoxBbs>(1, pool.bbs, base + 1, config[0]);
    second.join();
  }
  for (const auto& b : bbs) ASSERT_TRUE(b->ok()) << b->failure();
  pool.Settings("MODE=emulator\nEMULATOR=127.0.0.1:{" + std::to_string(base) + "+node}\nLINE=telnet\n");

  remote_testing::Listener listener;
  auto call = [&](std::unique_ptr<TelnetClient>& client) {
    client = std::make_unique<TelnetClient>(listener.port(), std::vector<std::string>{"-8", "-c", "-E"});
    int connection = listener.Accept();
    ::fcntl(connection, F_SETFD, FD_CLOEXEC);
    return pool.Answer(connection);
  };

  std::unique_ptr<TelnetClient> first, second;
  std::unique_ptr<Process> first_call = call(first);
  // The second caller once the first has node 1: both BBSes answer at once.
  for (long long end = NowMs() + 5000;
       platform::LookAtNodeLock(pool.NodeDir(1)).state != platform::NodeLockState::kHeld && NowMs() < end;)
    ::usleep(5'000);
  std::unique_ptr<Process> second_call = call(second);
  ASSERT_TRUE(first->ReadUntil(BbsGreeting(1))) << first->screen() << pool.Journal() << bbs[0]->Log();
  ASSERT_TRUE(first->ReadUntil(kAnyKey)) << first->screen() << pool.Journal();
  {
    SCOPED_TRACE("the second caller, on node 2, hangs up in the door");
    ASSERT_TRUE(second->ReadUntil(BbsGreeting(2))) << second->screen() << pool.Journal();
    ASSERT_TRUE(second->ReadUntil(kAnyKey)) << second->screen() << pool.Journal();
    second->Close();
    long long hung_up = NowMs();
    ASSERT_TRUE(bbs[1]->WaitForRecord(4, 5000)) << pool.Journal();
    EXPECT_LT(NowMs() - hung_up, kCarrierGoneWithinMs);
    EXPECT_EQ(bbs[1]->Record(), (Record{"ready", "call", "back without carrier", "carrier gone"}));
    EXPECT_EQ(second_call->Finish(), 0) << second_call->Output();
  }
  {
    SCOPED_TRACE("the first caller downloads the list and is back at the BBS");
    ASSERT_NO_FATAL_FAILURE(install_testing::DownloadTheZippedList(*first, *first_call, {"\r", "y", 1, true}));
    ASSERT_TRUE(first->ReadUntil(BbsBackText(1))) << first->screen() << pool.Journal();
    EXPECT_EQ(bbs[0]->Record(), (Record{"ready", "call", "back with carrier"}));
    // Gone while DOS types the news: the link is drained before it is
    // closed, and the BBS sees its carrier go once DOS has done.
    ASSERT_TRUE(first->ReadUntil(kNews)) << first->screen();
    first->Close();
    EXPECT_EQ(first_call->Finish(), 0) << first_call->Output();
    EXPECT_TRUE(bbs[0]->WaitForRecord(4, 5000)) << pool.Journal();
  }
  {
    SCOPED_TRACE("the first caller calls again and hangs up in the door");
    std::unique_ptr<Process> again = call(first);
    ASSERT_TRUE(first->ReadUntil(BbsGreeting(1))) << first->screen() << pool.Journal() << bbs[0]->Log();
    // The client's own lines, then the BBS's greeting: nothing of the last call.
    std::string before = first->screen().substr(0, first->screen().find(BbsGreeting(1)));
    EXPECT_EQ(before.find("aaaa"), std::string::npos) << before;
    EXPECT_EQ(before.find("OK"), std::string::npos) << before;
    ASSERT_TRUE(first->ReadUntil(kAnyKey)) << first->screen() << pool.Journal();
    first->Close();
    long long hung_up = NowMs();
    ASSERT_TRUE(bbs[0]->WaitForRecord(7, 5000)) << pool.Journal();
    EXPECT_LT(NowMs() - hung_up, kCarrierGoneWithinMs);
    EXPECT_EQ(bbs[0]->Record(), (Record{"ready", "call", "back with carrier", "carrier gone", "call",
                                         "back without carrier", "carrier gone"}));
    EXPECT_EQ(again->Finish(), 0) << again->Output();
  }
  std::string journal = pool.Journal();
  EXPECT_EQ(Count(journal, "] node 1 end: the caller hung up in the door; the link to the BBS was drained and closed, "
                           "and its request answered hung up"),
            1)
      << journal;
  EXPECT_EQ(Count(journal, "] node 2 end: the caller hung up in the door;"), 1) << journal;
  EXPECT_EQ(Count(journal, "] node 1 end: the caller hung up at the BBS;"), 1) << journal;
  EXPECT_EQ(Count(journal, "COM1 (LISTARA_COM1=telnet:fd:3) at 19200 baud from 127.0.0.1:"), 3) << journal;
  EXPECT_EQ(journal.find("DOS still wrote"), std::string::npos) << journal;
  // Had the link been closed while DOS still typed the news, its modem
  // would have taken the rest as commands (it logs each one).
  EXPECT_EQ(bbs[0]->Log().find("Command sent to modem: ->AAAA"), std::string::npos) << bbs[0]->Log();
}

}  // namespace
}  // namespace call_testing
