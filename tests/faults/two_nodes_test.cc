// Two nodes at once: two real doors on nodes 1 and 2 of one BBS, each in a
// door directory of its own with its own drop file, building lists again
// and again at the same time and writing to the same private log and the
// same HEYSYSOP.LOG. Each gets its own list, exactly as a door alone would
// make it, and every line in the shared logs is whole.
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

DoorOptions NodeDoor(const SessionBbs& bbs, const Node& node) {
  bbsfiles::DropSpec drop = bbs.Drop();
  drop.node = node.number;
  drop.user_name = node.name;
  bbsfiles::WriteHostFile(node.dir + "/SFDOORS.DAT", bbsfiles::DropFile(drop));
  DoorOptions options = bbs.Options();
  options.cwd = node.dir;
  return options;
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
  DoorProcess first(NodeDoor(bbs, one));
  DoorProcess second(NodeDoor(bbs, two));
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
  // The two really ran side by side: the later node's first alert came
  // while the other still had builds to go.
  std::size_t second_header = std::max(alerts.find("CALLER ONE"), alerts.find("CALLER TWO"));
  EXPECT_LT(Count(alerts.substr(0, second_header), "\r\n"), 1 + kBuilds * kMissing * 2);
}

}  // namespace
}  // namespace faults_testing
