// Two nodes at once: two real doors on nodes 1 and 2 of one BBS, each in a
// door directory of its own with its own drop file, building lists again
// and again at the same time and writing to the same private log and the
// same HEYSYSOP.LOG and the same journal. Each gets its own list, exactly
// as a door alone would make it, and every line in the shared logs and the
// journal is whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/faults/fault_support.h"
#include "tests/support/session_bbs.h"

namespace faults_testing {
namespace {

using testing_support::DoorOptions;
using testing_support::DoorProcess;
using testing_support::ReadFile;
using testing_support::SessionBbs;

constexpr int kBuilds = 20;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Node {
  int number;
  std::string name;
  std::string dir;
};

DoorOptions NodeDoor(const SessionBbs& bbs, const Node& node, const std::string& journal = "") {
  bbsfiles::DropSpec drop = bbs.Drop();
  drop.node = node.number;
  drop.user_name = node.name;
  bbsfiles::WriteHostFile(node.dir + "/SFDOORS.DAT", bbsfiles::DropFile(drop));
  DoorOptions options = bbs.Options();
  options.cwd = node.dir;
  if (!journal.empty()) options.env.push_back("LISTARA_JOURNAL=" + journal);
  return options;
}

// Every line of the journal is one whole line of one node's: its start,
// its choices, its failures, its end.
::testing::AssertionResult WholeJournalLines(const std::string& journal) {
  static const std::regex kLine(
      R"re(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d listara\[\d+\] node [12] )re"
      R"re((start: caller "Caller (One|Two)" \(level 50\), local session, \d+ minutes left, drop file SFDOORS\.DAT \(/.*/DOOR[12]/SFDOORS\.DAT\))re"
      R"re(|choice: main menu [1Q]|choice: PKZIP N)re"
      R"re(|failure: file area listing C:\\[A-Z\\]+\\SFFILES\.(BBS|6) cannot be read: /[^ ]+: No such file or directory)re"
      R"re(|end: Q with \d+ minutes left; exit status 0))re");
  if (!journal.empty() && !journal.ends_with("\n")) return ::testing::AssertionFailure() << "the journal ends in a cut line";
  std::size_t start = 0;
  for (int number = 1; start < journal.size(); ++number) {
    std::size_t end = journal.find('\n', start);
    std::string line = journal.substr(start, end - start);
    if (!std::regex_match(line, kLine)) return ::testing::AssertionFailure() << "line " << number << ": [" << line << "]";
    start = end + 1;
  }
  return ::testing::AssertionSuccess();
}

TEST(TwoNodes, BuildAtOnceIntoTheirOwnListsAndWholeLogLines) {
  SessionBbs bbs;
  // Listings missing in six areas, so that every build writes a dozen lines
  // to each log.
  for (const char* listing : {"FILES/ONE/SFFILES.BBS", "FILES/ALL/SFFILES.BBS", "SF/LISTS/SFFILES.6",
                              "FILES/CTLZ/SFFILES.BBS", "FILES/LONG/SFFILES.BBS"})
    std::filesystem::remove(bbs.dir.Join(listing));
  constexpr int kMissing = 6;  // with area 8's, which was never there
  auto host_files = HostFiles(bbs.dir.path());

  // What one door alone makes of this BBS.
  Node alone{3, "Test Caller", bbs.door_dir};
  {
    DoorProcess door(NodeDoor(bbs, alone));
    testing_support::PassBanner(door);
    door.Send("1nQ");
    ASSERT_EQ(door.Finish(), 0) << door.Output();
  }
  const std::string reference = ReadFile(bbs.door_dir + "/LISTAR3.TXT");
  ASSERT_NE(reference.find("Total Files Listed: "), std::string::npos);
  std::filesystem::remove(bbs.dir.Join("SF/CALLERS.LOG"));
  std::filesystem::remove(bbs.dir.Join("SF/HEYSYSOP.LOG"));

  Node one{1, "Caller One", bbs.dir.Join("DOOR1")};
  Node two{2, "Caller Two", bbs.dir.Join("DOOR2")};
  const std::string journal_path = bbs.dir.Join("SF/JOURNAL.LOG");
  DoorProcess first(NodeDoor(bbs, one, journal_path));
  DoorProcess second(NodeDoor(bbs, two, journal_path));
  // Both past their banners, then every build typed ahead at once, so the
  // two run back to back and side by side.
  testing_support::PassBanner(first);
  testing_support::PassBanner(second);
  std::string keys;
  for (int i = 0; i < kBuilds; ++i) keys += "1n";
  keys += "Q";
  first.Send(keys);
  second.Send(keys);
  EXPECT_EQ(first.Finish(60000), 0) << first.Output();
  EXPECT_EQ(second.Finish(60000), 0) << second.Output();
  EXPECT_EQ(Count(first.Output(), "PROCESS: Completed"), kBuilds);
  EXPECT_EQ(Count(second.Output(), "PROCESS: Completed"), kBuilds);

  EXPECT_EQ(ReadFile(one.dir + "/LISTAR1.TXT"), reference);
  EXPECT_EQ(ReadFile(two.dir + "/LISTAR2.TXT"), reference);
  EXPECT_FALSE(std::filesystem::exists(one.dir + "/LISTAR2.TXT"));
  EXPECT_FALSE(std::filesystem::exists(two.dir + "/LISTAR1.TXT"));

  std::string log = bbs.PrivateLog();
  EXPECT_TRUE(WholeLines(log, LogKind::kPrivate));
  for (const Node* node : {&one, &two}) {
    SCOPED_TRACE(node->name);
    EXPECT_EQ(Count(log, "        " + node->name + " began Listara with "), 1);
  }
  EXPECT_EQ(Count(log, "        .   Option 1 selected - Building full list\r\n"), 2 * kBuilds);
  EXPECT_EQ(Count(log, "        .   ERROR: File "), 2 * kBuilds * kMissing);
  EXPECT_EQ(Count(log, "        .   (2) File not found\r\n"), 2 * kBuilds * kMissing);
  EXPECT_EQ(Count(log, "        .   Option Q selected with "), 2);

  std::string alerts = bbs.AlertLog();
  EXPECT_TRUE(WholeLines(alerts, LogKind::kAlert));
  EXPECT_EQ(Count(alerts, "    CALLER ONE issued warning on "), 1);
  EXPECT_EQ(Count(alerts, "    CALLER TWO issued warning on "), 1);
  EXPECT_EQ(Count(alerts, "      ERROR: File "), 2 * kBuilds * kMissing);
  EXPECT_EQ(Count(alerts, "      (2) File not found\r\n"), 2 * kBuilds * kMissing);
  EXPECT_EQ(HostFiles(bbs.dir.path()), host_files);

  std::string journal = ReadFile(journal_path);
  EXPECT_TRUE(WholeJournalLines(journal));
  for (const Node* node : {&one, &two}) {
    SCOPED_TRACE(node->name);
    std::string n = " node " + std::to_string(node->number) + " ";
    EXPECT_EQ(Count(journal, n + "start: "), 1);
    EXPECT_EQ(Count(journal, n + "choice: main menu 1\n"), kBuilds);
    EXPECT_EQ(Count(journal, n + "failure: file area listing "), kBuilds * kMissing);
    EXPECT_EQ(Count(journal, n + "end: Q with "), 1);
  }
  // The two really ran side by side: the later node's first alert came
  // while the other still had builds to go.
  std::size_t second_header = std::max(alerts.find("CALLER ONE"), alerts.find("CALLER TWO"));
  EXPECT_LT(Count(alerts.substr(0, second_header), "\r\n"), 1 + kBuilds * kMissing * 2);
}

}  // namespace
}  // namespace faults_testing
