// listara-call as a program, with the real door behind it: a call on the
// lowest free node and the node let go again, the busy line, the bad
// settings a sysop writes, kill -9 at random moments, the end of a call
// when the super-server sends SIGTERM, --who and --check.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>

#include "call/answer.h"
#include "tests/call/call_fixture.h"
#include "tests/support/door_prompts.h"

namespace call_testing {
namespace {

using namespace door_prompts;

constexpr int kClosedWithinMs = 1000;

TEST(ListaraCall, AnswersOnTheLowestFreeNodeAndLetsItGoWhenTheCallEnds) {
  Pool pool(2);
  pool.Settings("GUEST_NAME=New Caller\nGUEST_LEVEL=20\nGUEST_MINUTES=30\nSCREEN=LASTCALL.LOG\n");
  remote_testing::Listener listener;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Call call(listener);
    ASSERT_TRUE(call.caller.ok());
    std::unique_ptr<Process> answer = pool.Answer(call.answered);
    ASSERT_TRUE(call.caller.ReadUntil(kAnyKey)) << call.caller.seen() << answer->Output();
    // The node's own drop file for this call, from the template.
    std::string drop = ReadWhole(pool.NodeDir(1) + "/SFDOORS.DAT");
    EXPECT_NE(drop.find("\r\nNew Caller\r\n"), std::string::npos) << drop;
    call.caller.Press(" ");
    ASSERT_TRUE(call.caller.ReadUntil(kMenu)) << call.caller.seen();
    call.caller.Press("q");
    EXPECT_TRUE(call.caller.SeesHangUp(5000)) << call.caller.seen();
    EXPECT_EQ(answer->Finish(), 0) << answer->Output();
    EXPECT_EQ(answer->Output(), "");
    EXPECT_FALSE(std::filesystem::exists(pool.NodeDir(1) + "/SFDOORS.DAT")) << "the call's drop file went with it";
    EXPECT_EQ(platform::LookAtNodeLock(pool.NodeDir(1)).state, platform::NodeLockState::kFree);
    // The last call's screen, written anew by each.
    std::string screen = ReadWhole(pool.NodeDir(1) + "/LASTCALL.LOG");
    EXPECT_EQ(Count(screen, "Listara - Download List of Available Files"), 1) << screen;
  }
  std::string journal = pool.Journal();
  static const std::regex kCall(
      R"re(listara-call\[\d+\] node 1 call: caller "New Caller" \(level 20, 30 minutes\) from 127\.0\.0\.1:\d+, drop file .*/NODE1/SFDOORS\.DAT; the door is process \d+)re");
  EXPECT_TRUE(std::regex_search(journal, kCall)) << journal;
  EXPECT_EQ(Count(journal, "] node 1 start: caller \"New Caller\" (level 20), COM1 (LISTARA_COM1=fd:3) at 19200 baud from 127.0.0.1:"), 2)
      << journal;
  EXPECT_EQ(Count(journal, "] node 1 end: the door ended with exit status 0 after 0:0"), 2) << journal;
  EXPECT_EQ(Count(journal, "; node 1 is free\n"), 2) << journal;
}

// A node whose drop file something else writes: the call runs on it as it
// stands, and it stays when the call ends.
TEST(ListaraCall, KeepsANodesOwnDropFile) {
  Pool pool(1);
  pool.Settings("DROP_FILE=keep\n");
  bbsfiles::DropSpec drop;
  drop.user_name = "Written Elsewhere";
  drop.system_path = "C:\\SF\\";
  drop.port = 1;
  drop.baud_rate = 2400;
  drop.time_on = remote_testing::SecondsOfDayNow();
  std::string own = bbsfiles::DropFile(drop);
  bbsfiles::WriteHostFile(pool.NodeDir(1) + "/SFDOORS.DAT", own);
  remote_testing::Listener listener;
  Call call(listener);
  std::unique_ptr<Process> answer = pool.Answer(call.answered);
  ASSERT_TRUE(call.caller.ReadUntil(kAnyKey)) << call.caller.seen() << pool.Journal();
  call.caller.Press(" ");
  ASSERT_TRUE(call.caller.ReadUntil(kMenu)) << call.caller.seen();
  call.caller.Press("q");
  EXPECT_EQ(answer->Finish(), 0);
  EXPECT_EQ(ReadWhole(pool.NodeDir(1) + "/SFDOORS.DAT"), own);
  std::string journal = pool.Journal();
  EXPECT_NE(journal.find("] node 1 call: the caller of the node's own drop file from 127.0.0.1:"), std::string::npos)
      << journal;
  EXPECT_NE(journal.find("] node 1 start: caller \"Written Elsewhere\" (level 50), COM1 (LISTARA_COM1=fd:3) at 2400 baud"),
            std::string::npos)
      << journal;
}

// Every node in use, or the caller's address on as many as it may hold:
// one line, the connection closed within a second, the journal says so.
TEST(ListaraCall, ABusyPoolTellsTheCallerInOneLine) {
  struct Case {
    const char* name;
    std::vector<std::string> holders;  // the address on each node held; "" leaves it free
    std::string line;
    std::string journal;
  };
  const Case cases[] = {
      {"AllNodesBusy", {"192.0.2.1:1", "192.0.2.2:1"}, call::kAllBusyLine,
       "] node - busy: all 2 nodes (1-2) are in use; 127.0.0.1:"},
      {"TheAddressHoldsItsShare", {"127.0.0.1:1", "127.0.0.1:2", ""}, call::kOverLimitLine,
       "] node - busy: 127.0.0.1 is on 2 nodes already (MAX_PER_ADDRESS=2); 127.0.0.1:"},
  };
  remote_testing::Listener listener;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pool pool(static_cast<int>(c.holders.size()));
    std::vector<platform::NodeLock> held;
    for (std::size_t i = 0; i < c.holders.size(); ++i) {
      if (c.holders[i].empty()) continue;
      held.push_back(platform::NodeLock::TryTake(pool.NodeDir(static_cast<int>(i) + 1)));
      held.back().Record({4000, static_cast<int>(i) + 1, "listara-call", "Guest", c.holders[i], 0});
    }
    Call call(listener);
    long long started = NowMs();
    std::unique_ptr<Process> answer = pool.Answer(call.answered);
    EXPECT_TRUE(call.caller.SeesHangUp(3000));
    EXPECT_LT(NowMs() - started, kClosedWithinMs);
    call.caller.Close();
    EXPECT_EQ(call.caller.seen(), c.line);
    EXPECT_EQ(answer->Finish(), 0) << answer->Output();
    EXPECT_NE(pool.Journal().find(c.journal), std::string::npos) << pool.Journal();
    EXPECT_NE(pool.Journal().find(" was told to call again\n"), std::string::npos) << pool.Journal();
    for (int n = 1; n <= pool.nodes; ++n)
      if (c.holders[n - 1].empty()) {
        EXPECT_EQ(FilesIn(pool.NodeDir(n)), std::vector<std::string>{pool.NodeDir(n) + "/LISTARA.LCK"});
      }
  }
}

// Settings that will not do: the call reads that the node is not available
// and is closed within a second, the journal and --check name the line,
// and nothing is written into any node directory.
TEST(ListaraCall, BadSettingsRefuseTheCallAndNameTheirLine) {
  struct Case {
    const char* name;
    std::string settings;        // after the pool's own lines (which take lines 1 to 6)
    std::string problem;         // as the journal and --check give it
    bool unwritable = false;     // node 2's directory may not be written by the calls' user
    bool no_file = false;
  };
  const Case cases[] = {
      {"NoSettingsFile", "", ": cannot be read: No such file or directory", false, true},
      {"UnknownName", "GUEST_LEVL=10\n", " line 7: GUEST_LEVL is not a setting listara-call knows (did you mean GUEST_LEVEL?)"},
      {"LevelNotANumber", "GUEST_LEVEL=ten\n", " line 7: GUEST_LEVEL=ten is not a security level: write a number"},
      {"NoMinutes", "GUEST_MINUTES=0\n", " line 7: GUEST_MINUTES=0 is not a number of minutes a call can have"},
      {"NameTooLong", "GUEST_NAME=Bartholomew Quentin Fairweather III\n", " line 7: GUEST_NAME=Bartholomew Quentin Fairweather III is 35 characters long"},
      {"RangeBackwards", "NODES=2-1\n", " line 7: NODES=2-1 runs backwards: write NODES=1-2"},
      {"RangeAbove255", "NODES=1-256\n", " line 7: NODES=1-256 names a node outside 1 to 255"},
      {"NodeDirectoryMissing", "NODES=1-3\n", " line 7: node 3's directory "},
      {"NodeDirectoryNotWritable", "", " line 2: node 2's directory ", true},
  };
  remote_testing::Listener listener;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pool pool(2);
    pool.Settings(c.settings);
    if (c.no_file) std::filesystem::remove(pool.config);
    std::vector<std::string> as_user;
    if (c.unwritable) {
      ::chmod(pool.NodeDir(2).c_str(), 0555);
      if (::geteuid() == 0) {
        // Root may write anywhere: the calls' user here is nobody.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(pool.dir.path()))
          if (entry.is_directory() && entry.path() != pool.NodeDir(2)) ::chmod(entry.path().c_str(), 0777);
        ::chmod(pool.dir.path().c_str(), 0777);
        as_user = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      }
    }
    Call call(listener);
    long long started = NowMs();
    std::vector<std::string> argv = as_user;
    argv.insert(argv.end(), {kListaraCall, "--config", pool.config});
    ProcessOptions options{argv, {"PATH=/usr/bin:/bin"}, pool.dir.path()};
    options.stdin_fd = call.answered;
    Process answer(options);
    ::close(call.answered);
    EXPECT_TRUE(call.caller.SeesHangUp(3000));
    EXPECT_LT(NowMs() - started, kClosedWithinMs);
    call.caller.Close();
    EXPECT_EQ(call.caller.seen(), call::kNotAvailableLine);
    EXPECT_EQ(answer.Finish(), 1) << answer.Output();
    // Without settings there is no LISTARA_JOURNAL: the journal is on stderr.
    std::string journal = c.no_file ? answer.Output() : pool.Journal();
    EXPECT_NE(journal.find("] node - failure: " + pool.config + c.problem), std::string::npos) << journal;
    EXPECT_NE(journal.find("; 127.0.0.1:"), std::string::npos) << journal;
    EXPECT_NE(journal.find(" was told the node is not available\n"), std::string::npos) << journal;
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(FilesIn(pool.NodeDir(n)), std::vector<std::string>{});

    argv.push_back("--check");
    install_testing::Ran checked = install_testing::RunToEnd({argv, {"PATH=/usr/bin:/bin"}, pool.dir.path()});
    EXPECT_EQ(checked.code, 1) << checked.output;
    EXPECT_NE(checked.output.find("\nFAIL "), std::string::npos) << checked.output;
    EXPECT_NE(checked.output.find(pool.config + c.problem), std::string::npos) << checked.output;
    EXPECT_TRUE(checked.output.ends_with(" to put right first\n")) << checked.output;
    ::chmod(pool.NodeDir(2).c_str(), 0755);
  }
}

// listara-call or the door killed outright at any moment: the node is free
// for the next call as soon as whatever held it has gone, and every door
// runs on the drop file its own listara-call wrote for it.
TEST(ListaraCall, KillNineAtAnyMomentLosesNoNodeAndMixesNoCalls) {
  Pool pool(1);
  remote_testing::Listener listener;
  std::mt19937 random(20);
  constexpr int kRounds = 6;
  for (int round = 0; round <= kRounds; ++round) {
    SCOPED_TRACE(round);
    pool.Settings("GUEST_NAME=Caller " + std::to_string(round) + "\n");
    long long end = NowMs() + 5000;
    while (platform::LookAtNodeLock(pool.NodeDir(1)).state != platform::NodeLockState::kFree && NowMs() < end)
      ::usleep(5'000);
    ASSERT_EQ(platform::LookAtNodeLock(pool.NodeDir(1)).state, platform::NodeLockState::kFree)
        << "the node was lost";
    Call call(listener);
    std::unique_ptr<Process> answer = pool.Answer(call.answered);
    if (round == kRounds) {
      // The last call goes as any call does.
      ASSERT_TRUE(call.caller.ReadUntil(kAnyKey)) << call.caller.seen() << pool.Journal();
      call.caller.Press(" ");
      ASSERT_TRUE(call.caller.ReadUntil(kMenu)) << call.caller.seen();
      call.caller.Press("q");
      EXPECT_EQ(answer->Finish(), 0);
      break;
    }
    ::usleep(std::uniform_int_distribution<int>(0, 120'000)(random));
    if (round % 2 == 1) {
      long door = platform::LookAtNodeLock(pool.NodeDir(1)).holder.pid;
      if (door > 0) ::kill(static_cast<pid_t>(door), SIGKILL);
    } else {
      ::kill(answer->pid(), SIGKILL);  // listara-call alone: its door goes on until the caller goes
    }
    call.caller.HangUp();
    answer->Finish(5000);
  }
  // Each door's caller is the one its own listara-call wrote the drop file for.
  std::string journal = pool.Journal();
  static const std::regex kStart(R"re(listara\[(\d+)\] node 1 start: caller "(Caller \d)")re");
  int starts = 0;
  for (std::sregex_iterator it(journal.begin(), journal.end(), kStart), end; it != end; ++it) {
    ++starts;
    std::string written = "node 1 call: caller \"" + (*it)[2].str() + "\" (level 10, 60 minutes) from 127.0.0.1:";
    std::size_t at = journal.find(written);
    ASSERT_NE(at, std::string::npos) << journal;
    std::size_t door = journal.find("; the door is process " + (*it)[1].str() + "\n", at);
    EXPECT_NE(door, std::string::npos) << (*it)[0] << "\n" << journal;
  }
  EXPECT_GE(starts, 1) << journal;
}

// socat sends its child SIGTERM half a second after the connection has
// closed: the door ends on the lost carrier, and says so. A SIGTERM while
// the caller is still there is the sysop's stop, and the door's too.
TEST(ListaraCall, SigtermIsPassedOnOnlyWhileTheCallerIsThere) {
  struct Case {
    const char* name;
    bool hang_up_first;
    std::string door_end;
    std::string stop;
  };
  const Case cases[] = {
      {"AfterTheCallerHungUp", true, "] node 1 end: carrier lost at the prompt \"ENTER CHOICE [1 2 ? Q]?\"",
       "] node 1 stop: SIGTERM after the caller hung up: the door ends on the lost carrier\n"},
      {"WithTheCallerThere", false, "] node 1 end: SIGTERM at the prompt \"ENTER CHOICE [1 2 ? Q]?\"",
       "] node 1 stop: SIGTERM: passed on to the door, process "},
  };
  remote_testing::Listener listener;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pool pool(1);
    Call call(listener);
    std::unique_ptr<Process> answer = pool.Answer(call.answered);
    ASSERT_TRUE(call.caller.ReadUntil(kAnyKey)) << call.caller.seen();
    call.caller.Press(" ");
    ASSERT_TRUE(call.caller.ReadUntil(kMenu)) << call.caller.seen();
    // Only listara-call is signalled, as socat signals its child.
    pid_t listara_call = 0;
    for (std::string line = pool.Journal(); listara_call == 0; line = pool.Journal()) {
      std::size_t at = line.find("listara-call[");
      if (at != std::string::npos) listara_call = std::stoi(line.substr(at + 13));
    }
    if (c.hang_up_first) {
      // The door ends at once on a hang-up at a prompt; the signal finds
      // listara-call waiting for it.
      ::shutdown(call.caller.fd(), SHUT_WR);
    }
    ::kill(listara_call, SIGTERM);
    EXPECT_EQ(answer->Finish(), 0) << answer->Output();
    std::string journal = pool.Journal();
    EXPECT_NE(journal.find(c.door_end), std::string::npos) << journal;
    if (!c.hang_up_first) {
      EXPECT_NE(journal.find(c.stop), std::string::npos) << journal;
    }
    EXPECT_EQ(platform::LookAtNodeLock(pool.NodeDir(1)).state, platform::NodeLockState::kFree);
  }
}

TEST(ListaraCall, WhoAndCheckLookWithoutTakingANode) {
  Pool pool(2);
  remote_testing::Listener listener;
  Call call(listener);
  std::unique_ptr<Process> answer = pool.Answer(call.answered);
  ASSERT_TRUE(call.caller.ReadUntil(kAnyKey)) << call.caller.seen();

  install_testing::Ran who = install_testing::RunToEnd({{kListaraCall, "--config", pool.config, "--who"}, {}});
  EXPECT_EQ(who.code, 0) << who.output;
  static const std::regex kWho(
      "node 1: caller \"Guest\" from 127\\.0\\.0\\.1:\\d+ since \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d, door process "
      "\\d+ \\(listara-call\\)\nnode 2: free\n");
  EXPECT_TRUE(std::regex_match(who.output, kWho)) << who.output;

  std::vector<std::string> check = {kListaraCall, "--config", pool.config, "--check"};
  if (::geteuid() == 0) {
    // The tree as the calls' user would have it: theirs to write.
    ::chmod(pool.dir.path().c_str(), 0777);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(pool.dir.path()))
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    check.insert(check.end(), {"--user", "nobody"});
  }
  install_testing::Ran checked = install_testing::RunToEnd({check, {"PATH=/usr/bin:/bin"}});
  EXPECT_EQ(checked.code, 0) << checked.output;
  for (const std::string& line :
       {std::string("ok   NODES=1-2 (line 2)\n"), std::string("ok   GUEST_LEVEL=10 (default)\n"),
        "ok   LISTARA_JOURNAL=" + pool.journal + ": passed to the door\n",
        "ok   node 2: " + pool.NodeDir(2) + ": listara --check: ok, a session would start\n",
        "warn node lock: Node 1 is in use: " + pool.NodeDir(1) + " is held by process "}) {
    EXPECT_NE(checked.output.find(line), std::string::npos) << line << "\n" << checked.output;
  }
  EXPECT_TRUE(checked.output.ends_with("verdict: ok, calls would be answered on 2 nodes\n")) << checked.output;
  if (::geteuid() == 0) {
    EXPECT_NE(checked.output.find(", as nobody (uid 65534)\n"), std::string::npos) << checked.output;
  }

  call.caller.Press(" ");
  ASSERT_TRUE(call.caller.ReadUntil(kMenu)) << call.caller.seen();
  call.caller.Press("q");
  EXPECT_EQ(answer->Finish(), 0);
  EXPECT_FALSE(std::filesystem::exists(pool.NodeDir(2) + "/LISTARA.LCK")) << "the check took no lock";
}

}  // namespace
}  // namespace call_testing
