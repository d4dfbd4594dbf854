// The sysop's guide, run as written: every recipe is read out of the
// installed GUIDE.md and run by /bin/sh with only the installed door and
// its node script on PATH, with this test's directories and ports in the
// names the recipe lets one set. Callers are the test on TCP, or a real
// telnet client (tests/remote/telnet_caller.h), downloading with lrzsz's
// rz. And every complaint the guide quotes is what the installed door says.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/install/install_support.h"
#include "tests/install/zmodem_download.h"
#include "tests/remote/telnet_caller.h"
#include "tests/support/door_prompts.h"
#include "call/answer.h"
#include "platform/node_lock.h"
#include "tools/bbs_writer.h"

namespace {

using install_testing::Caller;
using install_testing::ConnectTcp;
using install_testing::DownloadTheZippedList;
using install_testing::FreeTcpPorts;
using install_testing::GuideBlock;
using install_testing::InstalledPrefix;
using install_testing::IsExecutable;
using install_testing::NowMs;
using install_testing::Process;
using install_testing::ProcessOptions;
using install_testing::ReadWhole;
using install_testing::RunToEnd;
using install_testing::TempDir;
using install_testing::WithDropLine;
using namespace door_prompts;

const char kBackToTheBbs[] = "< Returning to your Spitfire BBS >";

int Count(const std::string& text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool WaitForPath(const std::string& path, int timeout_ms = 5000) {
  long long end = NowMs() + timeout_ms;
  while (!std::filesystem::exists(path)) {
    if (NowMs() > end) return false;
    ::usleep(20'000);
  }
  return true;
}

class GuideRecipes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prefix.ok()) << prefix.install_output();
    guide = ReadWhole(prefix.doc("docs/GUIDE.md"));
  }

  // The bridges and the callers' downloads need these.
  static bool HaveBridgeTools() {
    for (const char* program : {"/usr/bin/socat", "/usr/bin/rz", "/usr/bin/zip", "/usr/bin/unzip"})
      if (!IsExecutable(program)) return false;
    return true;
  }

  std::string Recipe(std::string_view name) {
    std::string text = GuideBlock(guide, "recipe", name);
    EXPECT_FALSE(text.empty()) << "no recipe " << name << " in the guide";
    return text;
  }
  // The settings every recipe here runs with: the installed door and its
  // node script on PATH (which finds the adapters beside the door), the
  // demo BBS as node 1's BBS.
  std::vector<std::string> Settings(std::vector<std::string> more = {}) const {
    std::vector<std::string> env = {"PATH=" + prefix.path() + "/bin:/usr/bin:/bin", "BBS=" + demo};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  ProcessOptions RecipeRun(std::string_view name, std::vector<std::string> settings) {
    return {{"/bin/sh", "-c", Recipe(name)}, std::move(settings), work.path()};
  }
  // The demo BBS with its drop file made a call on COM1, the guide's way.
  void MakeRemoteDemo() {
    install_testing::Ran ran = RunToEnd(RecipeRun("demo-remote", Settings({"DEMO=" + demo})));
    ASSERT_EQ(ran.code, 0) << ran.output;
    // Lines 5 to 7: the rate, the port, the minutes left.
    ASSERT_NE(ReadWhole(demo + "/DOOR/SFDOORS.DAT").find("\r\n19200\r\n1\r\n60\r\n"), std::string::npos);
  }

  InstalledPrefix prefix;
  TempDir work;
  std::string demo = work.Join("demo");
  std::string guide;
};

TEST_F(GuideRecipes, PtyBridgeCarriesACallAndAZmodemDownload) {
  if (!HaveBridgeTools()) GTEST_SKIP() << "socat, lrzsz, zip and unzip are needed (scripts/setup-deps.sh)";
  ASSERT_NO_FATAL_FAILURE(MakeRemoteDemo());
  int port = FreeTcpPorts();
  ASSERT_GT(port, 0);
  std::string line = work.Join("run/node1");
  Process bridge(RecipeRun("pty-bridge", Settings({"PORT=" + std::to_string(port), "LINE=" + line})));
  Caller caller(ConnectTcp(port));
  ASSERT_TRUE(caller.ok()) << bridge.Output();
  ASSERT_TRUE(WaitForPath(line)) << bridge.Output();

  // The BBS runs the door on the pty, as the guide shows.
  Process door({{prefix.bin("listara-node"), "1", line}, Settings({"NODEDIR=" + demo + "/DOOR"}), work.path()});
  ASSERT_NO_FATAL_FAILURE(DownloadTheZippedList(caller, door));
  ASSERT_TRUE(caller.ReadUntil(kBackToTheBbs)) << caller.seen();
  EXPECT_EQ(door.Finish(), 0) << door.Output();
  EXPECT_NE(door.Output().find("DSZ: transfer complete"), std::string::npos) << door.Output();

  // Nothing holds the pty now, so the bridge ends the call, and is ready
  // for the next one.
  EXPECT_TRUE(caller.SeesHangUp(3000));
  Caller next(ConnectTcp(port));
  EXPECT_TRUE(next.ok()) << bridge.Output();
}

TEST_F(GuideRecipes, FdBridgeHandsTheConnectionToTheDoor) {
  if (!HaveBridgeTools()) GTEST_SKIP() << "socat, lrzsz, zip and unzip are needed (scripts/setup-deps.sh)";
  ASSERT_NO_FATAL_FAILURE(MakeRemoteDemo());
  int port = FreeTcpPorts();
  ASSERT_GT(port, 0);
  Process bridge(RecipeRun("fd-bridge", Settings({"PORT=" + std::to_string(port), "NODEDIR=" + demo + "/DOOR"})));
  Caller caller(ConnectTcp(port));
  ASSERT_TRUE(caller.ok()) << bridge.Output();
  ASSERT_NO_FATAL_FAILURE(DownloadTheZippedList(caller, bridge));
  ASSERT_TRUE(caller.ReadUntil(kBackToTheBbs)) << caller.seen();
  // The door has ended, and with it the call.
  EXPECT_TRUE(caller.SeesHangUp(3000));

  std::string screen = ReadWhole(demo + "/DOOR/SCREEN.LOG");
  EXPECT_NE(screen.find("DSZ: transfer complete"), std::string::npos) << screen;
  std::string log = ReadWhole(demo + "/SF/CALLERS.LOG");
  EXPECT_NE(log.find("        .   DSZ returned code of 0\r\n"), std::string::npos) << log;
}

// True once something listens on the loopback's TCP port.
bool Listening(int port) {
  std::string table = ReadWhole("/proc/net/tcp");
  char local[32];
  std::snprintf(local, sizeof local, ":%04X 00000000:0000 0A", port);
  return table.find(local) != std::string::npos;
}

// The pool's settings for a recipe that runs listara-call: the demo BBS,
// its pool of nodes, the installed door.
std::string PoolSettings(const std::string& demo, int nodes, const std::string& journal) {
  return "BBS=" + demo + "\nNODES=1-" + std::to_string(nodes) + "\nGUEST_LEVEL=50\nLISTARA_JOURNAL=" + journal + "\n";
}

// Real telnet clients on the guide's socat recipe for a pool (fork, no
// max-children): the first caller on the pool's one node downloads the
// zipped list; a second caller meanwhile is told the node is busy; once the
// first has gone, the next caller gets the node.
TEST_F(GuideRecipes, TelnetPoolServesRealTelnetClients) {
  if (!HaveBridgeTools() || !IsExecutable(remote_testing::kTelnetClient))
    GTEST_SKIP() << "socat, lrzsz, zip, unzip and telnet (inetutils-telnet) are needed (scripts/setup-deps.sh)";
  install_testing::Ran made = RunToEnd({{prefix.bin("makedemobbs"), "--nodes", "1", demo}, {"PATH=/usr/bin:/bin"}});
  ASSERT_EQ(made.code, 0) << made.output;
  std::string config = work.Join("call.conf"), journal = work.Join("journal.log");
  work.Write("call.conf", PoolSettings(demo, 1, journal));
  int port = FreeTcpPorts();
  ASSERT_GT(port, 0);
  Process bridge(RecipeRun("telnet-pool", Settings({"PORT=" + std::to_string(port), "CONFIG=" + config})));
  long long end = NowMs() + 5000;
  while (!Listening(port) && NowMs() < end) ::usleep(20'000);
  ASSERT_TRUE(Listening(port)) << bridge.Output();

  remote_testing::TelnetClient first(port, {"-8", "-c", "-E"});
  ASSERT_TRUE(first.ReadUntil(kAnyKey)) << first.screen() << bridge.Output();
  remote_testing::TelnetClient second(port, {"-8", "-c", "-E"});
  EXPECT_TRUE(second.ReadUntil("Connection closed by foreign host.", 3000)) << second.screen();
  EXPECT_NE(second.screen().find(call::kAllBusyLine), std::string::npos) << second.screen();
  // Enter at the banner, and for PKZIP's default.
  ASSERT_NO_FATAL_FAILURE(DownloadTheZippedList(first, bridge, {"\r", "\r", 1, true}));
  ASSERT_TRUE(first.ReadUntil(kBackToTheBbs)) << first.screen();
  EXPECT_TRUE(first.ReadUntil("Connection closed by foreign host.", 5000)) << first.screen();
  remote_testing::TelnetClient third(port, {"-8", "-c", "-E"});
  EXPECT_TRUE(third.ReadUntil(kAnyKey)) << third.screen() << bridge.Output();
  std::string lines = ReadWhole(journal);
  EXPECT_EQ(Count(lines, "] node 1 call: caller \"Guest\" (level 50, 60 minutes) from 127.0.0.1:"), 2) << lines;
  EXPECT_NE(lines.find("] node 1 start: caller \"Guest\" (level 50), COM1 (LISTARA_COM1=telnet:fd:3) at 19200 baud from 127.0.0.1:"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("] node - busy: all 1 nodes (1-1) are in use; 127.0.0.1:"), std::string::npos) << lines;
}

// inetd and xinetd give the program the connection on stdin, stdout and
// stderr: the guide's lines, run that way, answer a call (and keep the
// journal off the caller's connection).
TEST_F(GuideRecipes, InetdAndXinetdLinesAnswerACall) {
  install_testing::Ran made = RunToEnd({{prefix.bin("makedemobbs"), "--nodes", "1", demo}, {"PATH=/usr/bin:/bin"}});
  ASSERT_EQ(made.code, 0) << made.output;
  std::string config = work.Join("call.conf");
  work.Write("call.conf", "BBS=" + demo + "\nLINE=raw\n");
  auto installed = [&](std::string word) {
    // The guide's paths are the package's; these tests' are the prefix's.
    if (word == "/usr/bin/listara-call") return prefix.bin("listara-call");
    if (word == "/etc/listara/call.conf") return config;
    return word;
  };
  // inetd.conf: service, socket type, protocol, wait, user, server, argv.
  std::vector<std::string> inetd;
  std::stringstream line(Recipe("inetd-line"));
  for (std::string word; line >> word;) inetd.push_back(word);
  ASSERT_GE(inetd.size(), 7u);
  EXPECT_EQ(inetd[0], "2323");
  EXPECT_EQ(inetd[3], "nowait");
  std::vector<std::string> inetd_argv = {installed(inetd[5])};
  for (std::size_t i = 7; i < inetd.size(); ++i) inetd_argv.push_back(installed(inetd[i]));
  // xinetd: the server and its arguments.
  std::string service = Recipe("xinetd-service");
  auto value = [&service](const std::string& key) {
    std::smatch m;
    std::regex_search(service, m, std::regex("\n\\s*" + key + "\\s*=\\s*([^\n]*)\n"));
    return m[1].str();
  };
  EXPECT_EQ(value("port"), "2323");
  EXPECT_EQ(value("wait"), "no");
  std::vector<std::string> xinetd_argv = {installed(value("server"))};
  std::stringstream args(value("server_args"));
  for (std::string word; args >> word;) xinetd_argv.push_back(installed(word));

  for (const auto& argv : {inetd_argv, xinetd_argv}) {
    SCOPED_TRACE(argv[0]);
    remote_testing::Listener listener;
    Caller caller(ConnectTcp(listener.port()));
    int connection = listener.Accept();
    ASSERT_GE(connection, 0);
    ProcessOptions options{argv, {"PATH=/usr/bin:/bin"}, "/"};
    options.stdin_fd = connection;
    options.all_standard = true;
    Process call(options);
    ::close(connection);
    ASSERT_TRUE(caller.ReadUntil(kAnyKey)) << caller.seen();
    caller.Press(" ");
    ASSERT_TRUE(caller.ReadUntil(kMenu)) << caller.seen();
    caller.Press("q");
    EXPECT_TRUE(caller.SeesHangUp(5000));
    EXPECT_EQ(call.Finish(), 0);
    EXPECT_EQ(caller.seen().find(" listara"), std::string::npos) << "a journal line reached the caller: " << caller.seen();
  }
}

// Two nodes of one BBS, each with its directory and drop file, two callers
// at once building their lists side by side.
TEST_F(GuideRecipes, MultiNodeServesTwoCallersAtOnce) {
  if (!HaveBridgeTools()) GTEST_SKIP() << "socat, lrzsz, zip and unzip are needed (scripts/setup-deps.sh)";
  ASSERT_NO_FATAL_FAILURE(MakeRemoteDemo());
  std::string drop = ReadWhole(demo + "/DOOR/SFDOORS.DAT");
  bbsfiles::WriteHostFile(demo + "/NODE1/SFDOORS.DAT", drop);
  bbsfiles::WriteHostFile(demo + "/NODE2/SFDOORS.DAT", WithDropLine(drop, 24, "2"));
  int first = FreeTcpPorts(2);
  ASSERT_GT(first, 0);
  Process bridges(
      RecipeRun("multi-node", Settings({"BASEPORT=" + std::to_string(first - 1), "NODES=1 2"})));
  Caller callers[2] = {Caller(ConnectTcp(first)), Caller(ConnectTcp(first + 1))};
  for (Caller& c : callers) ASSERT_TRUE(c.ok()) << bridges.Output();

  for (Caller& c : callers) ASSERT_TRUE(c.ReadUntil(kAnyKey)) << c.seen();
  for (Caller& c : callers) c.Press(" ");
  for (Caller& c : callers) ASSERT_TRUE(c.ReadUntil(kMenu)) << c.seen();
  for (Caller& c : callers) c.Press("1");
  for (int node = 1; node <= 2; ++node) {
    Caller& c = callers[node - 1];
    ASSERT_TRUE(c.ReadUntil("Size of LISTAR" + std::to_string(node) + ".TXT is ")) << c.seen();
    ASSERT_TRUE(c.ReadUntil(kZip)) << c.seen();
  }
  for (Caller& c : callers) c.Press("n");
  for (Caller& c : callers) ASSERT_TRUE(c.ReadUntil(kProtocols)) << c.seen();
  for (Caller& c : callers) c.Press("q");
  for (Caller& c : callers) ASSERT_TRUE(c.ReadUntil(kMenu)) << c.seen();
  for (Caller& c : callers) c.Press("q");
  for (Caller& c : callers) EXPECT_TRUE(c.SeesHangUp(5000)) << c.seen();

  std::string log = ReadWhole(demo + "/SF/CALLERS.LOG");
  EXPECT_EQ(Count(log, " began Listara with "), 2) << log;
  EXPECT_EQ(Count(log, ".   Option 1 selected - Building full list\r\n"), 2) << log;
  // Each node's list was its own, and went with its session.
  for (const char* node : {"NODE1", "NODE2"})
    for (const char* list : {"LISTAR1.TXT", "LISTAR2.TXT"})
      EXPECT_FALSE(std::filesystem::exists(demo + "/" + node + "/" + list)) << node << "/" << list;
}

// A BBS as a DOS emulator shares it: C: and D: are two host directories,
// and D:'s names are in small letters.
TEST_F(GuideRecipes, DriveMapFindsABbsSpreadOverTwoDrives) {
  TempDir c, d, nowhere;
  bbsfiles::AreaSpec uploads{10, "NEW UPLOADS", "D:\\UPLOADS"};
  bbsfiles::AreaSpec main_area{10, "MAIN FILES", "C:\\FILES\\MAIN"};
  bbsfiles::WriteHostFile(c.Join("SF/SFFAREA.DAT"), bbsfiles::AreaRecord(main_area) + bbsfiles::AreaRecord(uploads));
  bbsfiles::WriteHostFile(c.Join("SF/SFNODE.DAT"), bbsfiles::NodeRecord("C:\\SF\\", "C:\\SF\\LISTS"));
  bbsfiles::WriteHostFile(c.Join("SF/SFSYSTEM.DAT"), bbsfiles::SystemRecord(200));
  bbsfiles::WriteHostFile(c.Join("FILES/MAIN/SFFILES.BBS"),
                          bbsfiles::EntryLine("WELCOME.TXT", 1200, "03-15-94", {"Read me first"}) + "\r\n");
  bbsfiles::WriteHostFile(d.Join("uploads/sffiles.bbs"),
                          bbsfiles::EntryLine("NEWTOOL.ZIP", 34567, "06-01-96", {"Just uploaded"}) + "\r\n");
  bbsfiles::DropSpec caller;
  caller.system_path = "C:\\SF\\";
  caller.time_on = remote_testing::SecondsOfDayNow();
  bbsfiles::WriteHostFile(c.Join("NODE1/SFDOORS.DAT"), bbsfiles::DropFile(caller));

  install_testing::Ran checked =
      RunToEnd(RecipeRun("drive-map", Settings({"DRIVE_C=" + c.path(), "DRIVE_D=" + d.path()})));
  EXPECT_EQ(checked.code, 0) << checked.output;
  // Each line names the host file its DOS name resolved to, the small
  // letters of D:'s tree included.
  EXPECT_EQ(checked.output, "held " + c.Join("SF/SFNODE.DAT") + "\nheld " + c.Join("SF/SFSYSTEM.DAT") + "\nheld " +
                                c.Join("SF/SFFAREA.DAT") + "\nheld " + d.Join("uploads/sffiles.bbs") + "\n");
  install_testing::Ran wrong =
      RunToEnd(RecipeRun("drive-map", Settings({"DRIVE_C=" + c.path(), "DRIVE_D=" + nowhere.path()})));
  EXPECT_EQ(wrong.code, 1) << wrong.output;
  EXPECT_EQ(wrong.output, "held " + c.Join("SF/SFNODE.DAT") + "\nheld " + c.Join("SF/SFSYSTEM.DAT") + "\nheld " +
                              c.Join("SF/SFFAREA.DAT") + "\n(3) Path not found\n");

  // The node script with C: as its BBS and D: beside it, in a local session.
  Process door({{prefix.bin("listara-node"), "1"},
                {"PATH=" + prefix.path() + "/bin:/usr/bin:/bin", "BBS=" + c.path(), "LISTARA_DRIVE_D=" + d.path()},
                work.path(),
                true});
  ASSERT_TRUE(door.WaitFor(kAnyKey)) << door.Output();
  door.Send(" ");
  ASSERT_TRUE(door.WaitFor(kMenu)) << door.Output();
  door.Send("1");
  ASSERT_TRUE(door.WaitFor(kZip)) << door.Output();
  door.Send("n");
  ASSERT_TRUE(door.WaitFor(kMenu)) << door.Output();
  door.Send("Q");
  EXPECT_EQ(door.Finish(), 0) << door.Output();
  std::string list = ReadWhole(c.Join("NODE1/LISTAR1.TXT"));
  EXPECT_NE(list.find("WELCOME.TXT"), std::string::npos) << list;
  EXPECT_NE(list.find("NEWTOOL.ZIP"), std::string::npos) << list;
  EXPECT_NE(list.find("Total Files Listed: 2"), std::string::npos) << list;
}

// The check the guide's complaints start with, through the node script:
// the demo BBS as made passes with every line ok; made a call with no line
// behind it, the port fails in the guide's words.
TEST_F(GuideRecipes, NodeCheckSaysWhatASessionWouldMeet) {
  install_testing::Ran made = RunToEnd({{prefix.path() + "/bin/makedemobbs", demo}, {"PATH=/usr/bin:/bin"}});
  ASSERT_EQ(made.code, 0) << made.output;
  install_testing::Ran healthy = RunToEnd(RecipeRun("node-check", Settings({"NODEDIR=" + demo + "/DOOR"})));
  EXPECT_EQ(healthy.code, 0) << healthy.output;
  EXPECT_TRUE(healthy.output.ends_with("\nverdict: ok, a session would start\n")) << healthy.output;
  for (const char* word : {"\nwarn", "\nFAIL", "\nskip"}) EXPECT_EQ(healthy.output.find(word), std::string::npos) << healthy.output;

  ASSERT_NO_FATAL_FAILURE(MakeRemoteDemo());
  install_testing::Ran remote = RunToEnd(RecipeRun("node-check", Settings({"NODEDIR=" + demo + "/DOOR"})));
  EXPECT_EQ(remote.code, 1) << remote.output;
  std::string quoted = GuideBlock(guide, "complaint", "check-no-line");
  ASSERT_FALSE(quoted.empty());
  EXPECT_NE(remote.output.find("\n" + quoted), std::string::npos) << remote.output;
  EXPECT_TRUE(remote.output.ends_with("\nverdict: FAIL, 1 fault to put right first\n")) << remote.output;
}

// Each complaint the guide quotes, brought about as the guide explains it:
// the quoted lines are what the installed door shows on its local screen.
TEST_F(GuideRecipes, EveryComplaintIsWhatTheDoorSays) {
  struct Step {
    std::string wait_for;
    std::string keys;
  };
  struct Case {
    const char* complaint;
    std::vector<std::string> args;
    std::string drive_c;         // "demo" for the demo BBS; else a directory without it
    bool in_door_dir = true;     // else the demo's root, which has no drop file
    bool remote_drop = false;    // the drop file names COM1
    bool bad_rate = false;       // the rate line of the drop file ends in a blank
    bool adapters_on_path = true;
    std::vector<Step> steps;
    int code = 0;                // the exit status; -1: the door is stopped after the last step
    std::vector<std::string> env = {};  // more settings
    std::string example_dir = {};       // the guide's example for the door's directory
    bool node_held = false;             // by the guide's listara-call, its caller and its time
  };
  TempDir empty;
  const Case cases[] = {
      {.complaint = "no-drive",
       .args = {"/NOLOG"},
       .drive_c = empty.path(),
       .steps = {{"for example LISTARA_DRIVE_D=", "x"}},
       .env = {"LISTARA_DRIVE_Z=" + empty.path()},
       .example_dir = "/srv/bbs/node1"},
      {.complaint = "node-in-use", .args = {"/NOLOG"}, .drive_c = "demo", .example_dir = "/srv/bbs/NODE1",
       .node_held = true},
      {.complaint = "no-log", .drive_c = "demo", .steps = {{"For example: /LOG=C:\\SF\\CALLERS.TMP", "x"}}},
      {.complaint = "install-report",
       .args = {"/NOLOG"},
       .drive_c = empty.path(),
       .steps = {{kAnyKey, " "}, {"Press ENTER to continue...", "\r"}}},
      {.complaint = "drop-missing", .args = {"/NOLOG"}, .drive_c = "demo", .in_door_dir = false},
      {.complaint = "drop-problem",
       .args = {"/NOLOG"},
       .drive_c = "demo",
       .bad_rate = true,
       .steps = {{"Baud Rate\r\n", ""}},
       .code = -1},
      {.complaint = "port", .args = {"/NOLOG"}, .drive_c = "demo", .remote_drop = true},
      {.complaint = "cmdline",
       .args = {"/NOLOG", "/cmdline=NODE1.CFG"},
       .drive_c = "demo",
       .steps = {{"Press ENTER to continue\r\n", "\r"}, {kAnyKey, ""}},
       .code = -1},
      {.complaint = "no-pkzip",
       .args = {"/NOLOG"},
       .drive_c = "demo",
       .adapters_on_path = false,
       .steps = {{kAnyKey, " "}, {kMenu, "1"}, {kZip, "y"}, {"PKZIP ended with completion code of 255\r\n", ""}},
       .code = -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.complaint);
    std::string quoted = GuideBlock(guide, "complaint", c.complaint);
    ASSERT_FALSE(quoted.empty()) << "the guide quotes no " << c.complaint;
    std::filesystem::remove_all(demo);
    install_testing::Ran made = RunToEnd({{prefix.path() + "/bin/makedemobbs", demo}, {"PATH=/usr/bin:/bin"}});
    ASSERT_EQ(made.code, 0) << made.output;
    std::string drop_path = demo + "/DOOR/SFDOORS.DAT";
    std::string drop = ReadWhole(drop_path);
    if (c.remote_drop) drop = WithDropLine(WithDropLine(drop, 5, "19200"), 6, "1");
    if (c.bad_rate) drop = WithDropLine(drop, 5, "19200 ");
    bbsfiles::WriteHostFile(drop_path, drop);

    platform::NodeLock held;
    if (c.node_held) {
      std::tm when{};
      when.tm_year = 2025 - 1900;
      when.tm_mon = 2;
      when.tm_mday = 9;
      when.tm_hour = 14;
      when.tm_min = 2;
      when.tm_sec = 11;
      when.tm_isdst = -1;
      held = platform::NodeLock::TryTake(demo + "/DOOR");
      held.Record({4242, 1, "listara-call", "Guest", "192.0.2.7:40312", std::mktime(&when)});
    }
    std::vector<std::string> argv = {prefix.path() + "/bin/listara"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string path = "PATH=" + (c.adapters_on_path ? prefix.libexec() + ":" : "") + "/usr/bin:/bin";
    std::vector<std::string> env = {path, "LISTARA_DRIVE_C=" + (c.drive_c == "demo" ? demo : c.drive_c)};
    env.insert(env.end(), c.env.begin(), c.env.end());
    Process door({argv,
                  env,
                  c.in_door_dir ? demo + "/DOOR" : demo,
                  true});
    for (const Step& step : c.steps) {
      ASSERT_TRUE(door.WaitFor(step.wait_for)) << door.Output();
      door.Send(step.keys);
    }
    if (c.code >= 0) {
      EXPECT_EQ(door.Finish(), c.code) << door.Output();
    } else {
      door.End();
    }
    const std::string door_dir = demo + "/DOOR";
    if (!c.example_dir.empty())
      for (std::size_t at = quoted.find(c.example_dir); at != std::string::npos;
           at = quoted.find(c.example_dir, at + door_dir.size()))
        quoted.replace(at, c.example_dir.size(), door_dir);
    std::string shown = "\n" + door.Output();
    std::erase(shown, '\r');
    EXPECT_NE(shown.find("\n" + quoted), std::string::npos) << "the guide quotes:\n" << quoted << "the door said:\n"
                                                            << shown;
  }
}

}  // namespace
