// The pool's telnet port as the package installs it: the units, the user
// and the node directories checked by systemd's own tools, and five real
// telnet clients at once on a pool of four, run the way systemd runs the
// units: the socket accepts each connection and starts the service's
// command with the connection on stdin. Four callers get nodes 1 to 4, each
// with a drop file of its own from the template; the fifth reads the busy
// line; when the second quits, the next caller gets node 2; then all four
// download their lists by Zmodem at once (rz behind each client).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "call/answer.h"
#include "tests/install/install_support.h"
#include "tests/install/zmodem_download.h"
#include "tests/remote/telnet_caller.h"
#include "tests/support/door_prompts.h"

namespace {

using install_testing::FindProgram;
using install_testing::InstalledPrefix;
using install_testing::IsExecutable;
using install_testing::NowMs;
using install_testing::Process;
using install_testing::ProcessOptions;
using install_testing::Ran;
using install_testing::ReadWhole;
using install_testing::RunToEnd;
using install_testing::TempDir;
using remote_testing::TelnetClient;
using namespace door_prompts;

// A unit file's value for key (the last one given), or empty.
std::string UnitValue(const std::string& unit, const std::string& key) {
  std::string value;
  std::size_t at = 0;
  while ((at = unit.find("\n" + key + "=", at)) != std::string::npos) {
    at += key.size() + 2;
    value = unit.substr(at, unit.find('\n', at) - at);
  }
  return value;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
    std::size_t end = line.find(' ', at);
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

int Count(const std::string& text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The units systemd accepts; the user and the directories that the
// package's sysusers.d and tmpfiles.d files make, made by systemd's tools
// in a root of the test's own.
TEST(PoolUnits, AreWhatSystemdsToolsAccept) {
  InstalledPrefix prefix;
  ASSERT_TRUE(prefix.ok()) << prefix.install_output();
  std::string units = prefix.path() + "/lib/systemd/system/";
  std::string socket = ReadWhole(units + "listara-telnet.socket");
  std::string service = ReadWhole(units + "listara-telnet@.service");
  EXPECT_EQ(UnitValue(socket, "Accept"), "yes");
  EXPECT_EQ(UnitValue(socket, "ListenStream"), "2323");
  // Above the shipped pool's four nodes: the caller over them hears the busy line.
  EXPECT_GT(std::stoi(UnitValue(socket, "MaxConnections")), 4);
  EXPECT_EQ(UnitValue(service, "StandardInput"), "socket");
  EXPECT_EQ(UnitValue(service, "User"), "bbs");
  EXPECT_EQ(UnitValue(service, "ExecStart"),
            prefix.bin("listara-call") + " --config " + prefix.path() + "/etc/listara/call.conf");
  // For a BBS in DOSBox: one DOSBox a node, and the watcher beside them.
  std::string watch = ReadWhole(units + "listara-watch.service");
  std::string dosbox = ReadWhole(units + "listara-dosbox@.service");
  EXPECT_EQ(UnitValue(watch, "ExecStart"),
            prefix.bin("listara-call") + " --config " + prefix.path() + "/etc/listara/call.conf --watch");
  EXPECT_EQ(UnitValue(dosbox, "ExecStart"), "/usr/bin/dosbox -conf " + prefix.path() + "/etc/listara/dosbox/node%i.conf");
  EXPECT_EQ(UnitValue(dosbox, "Wants"), "listara-watch.service");
  for (const std::string* unit : {&watch, &dosbox}) EXPECT_EQ(UnitValue(*unit, "User"), "bbs");
  std::string analyze = FindProgram("systemd-analyze");
  if (!analyze.empty()) {
    Ran verified = RunToEnd({{analyze, "verify", units + "listara-telnet.socket", units + "listara-telnet@.service",
                              units + "listara-watch.service", units + "listara-dosbox@.service"},
                             {"PATH=/usr/bin:/bin", "MANPATH=" + prefix.path() + "/share/man"}});
    EXPECT_EQ(verified.code, 0) << verified.output;
    EXPECT_EQ(verified.output, "");
  }

  std::string sysusers = FindProgram("systemd-sysusers"), tmpfiles = FindProgram("systemd-tmpfiles");
  if (sysusers.empty() || tmpfiles.empty()) GTEST_SKIP() << "systemd-sysusers and systemd-tmpfiles are needed";
  std::string users = prefix.path() + "/lib/sysusers.d/listara.conf";
  std::string dirs = prefix.path() + "/lib/tmpfiles.d/listara.conf";
  Ran dry = RunToEnd({{sysusers, "--dry-run", users}, {"PATH=/usr/bin:/bin"}});
  EXPECT_EQ(dry.code, 0) << dry.output;
  if (::geteuid() != 0) GTEST_SKIP() << "making the user and the directories in a root of our own needs root";
  TempDir root;
  std::filesystem::create_directories(root.Join("etc"));
  Ran made = RunToEnd({{sysusers, "--root=" + root.path(), users}, {"PATH=/usr/bin:/bin"}});
  ASSERT_EQ(made.code, 0) << made.output;
  std::string passwd = ReadWhole(root.Join("etc/passwd"));
  std::smatch user;
  ASSERT_TRUE(std::regex_search(passwd, user, std::regex("(^|\n)bbs:x:(\\d+):(\\d+):[^:]*:/srv/bbs:[^\n]*nologin\n")))
      << passwd;
  Ran created = RunToEnd({{tmpfiles, "--root=" + root.path(), "--create", dirs}, {"PATH=/usr/bin:/bin"}});
  ASSERT_EQ(created.code, 0) << created.output;
  for (int node = 1; node <= 4; ++node) {
    struct stat st;
    std::string dir = root.Join("srv/bbs/NODE" + std::to_string(node));
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(std::to_string(st.st_uid), user[2].str());
  }
}

// Five callers at once on a pool of four, each a real telnet client, run as
// systemd runs the units.
TEST(TelnetPool, FiveRealCallersOnFourNodes) {
  if (!IsExecutable(remote_testing::kTelnetClient) || !IsExecutable("/usr/bin/rz") || !IsExecutable("/usr/bin/zip") ||
      !IsExecutable("/usr/bin/unzip"))
    GTEST_SKIP() << "telnet (inetutils-telnet), zip, unzip and lrzsz needed";
  InstalledPrefix prefix;
  ASSERT_TRUE(prefix.ok()) << prefix.install_output();
  std::string service = ReadWhole(prefix.path() + "/lib/systemd/system/listara-telnet@.service");
  std::vector<std::string> exec = Words(UnitValue(service, "ExecStart"));
  ASSERT_EQ(exec.size(), 3u);

  TempDir work;
  std::string demo = work.Join("demo");
  Ran made = RunToEnd({{prefix.bin("makedemobbs"), "--nodes", "4", demo}, {"PATH=/usr/bin:/bin"}});
  ASSERT_EQ(made.code, 0) << made.output;
  // The installed settings, made this BBS's: every caller here comes from
  // the loopback, so no limit per address.
  std::string journal = work.Join("journal.log");
  std::string settings = ReadWhole(exec[2]);
  settings += "BBS=" + demo + "\nGUEST_LEVEL=50\nGUEST_MINUTES=45\nMAX_PER_ADDRESS=0\nLISTARA_JOURNAL=" + journal + "\n";
  std::ofstream(exec[2], std::ios::trunc) << settings;

  remote_testing::Listener listener;
  std::vector<std::unique_ptr<TelnetClient>> clients;
  std::vector<int> connections;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<TelnetClient>(listener.port(), std::vector<std::string>{"-8", "-c", "-E"}));
    connections.push_back(listener.Accept());
    ASSERT_GE(connections.back(), 0);
    // Each call's process gets its own connection, and no other.
    ::fcntl(connections.back(), F_SETFD, FD_CLOEXEC);
  }
  auto answer = [&](int connection) {
    ProcessOptions options{exec, {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}, "/"};
    options.stdin_fd = connection;
    auto process = std::make_unique<Process>(std::move(options));
    ::close(connection);
    return process;
  };
  std::vector<std::unique_ptr<Process>> calls;
  for (int i = 0; i < 4; ++i) {
    calls.push_back(answer(connections[i]));
    ASSERT_TRUE(clients[i]->ReadUntil(kAnyKey)) << clients[i]->screen() << calls[i]->Output();
    // Its own drop file on its own node, from the template.
    std::string drop = ReadWhole(demo + "/NODE" + std::to_string(i + 1) + "/SFDOORS.DAT");
    EXPECT_NE(drop.find("\r\nGuest\r\n"), std::string::npos) << drop;
    EXPECT_NE(drop.find("\r\n50\r\n0\r\n0\r\n45\r\n"), std::string::npos) << drop;  // level, uploads, downloads, minutes
  }
  long long started = NowMs();
  std::unique_ptr<Process> fifth = answer(connections[4]);
  EXPECT_TRUE(clients[4]->ReadUntil("Connection closed by foreign host.", 3000)) << clients[4]->screen();
  EXPECT_LT(NowMs() - started, 1000);
  EXPECT_NE(clients[4]->screen().find(call::kAllBusyLine), std::string::npos) << clients[4]->screen();
  EXPECT_EQ(fifth->Finish(), 0);

  // The caller on node 2 quits at the menu; the next caller gets node 2.
  clients[1]->Press("\r");
  ASSERT_TRUE(clients[1]->ReadUntil(kMenu)) << clients[1]->screen();
  clients[1]->Press("q");
  EXPECT_TRUE(clients[1]->ReadUntil("Connection closed by foreign host.", 5000)) << clients[1]->screen();
  EXPECT_EQ(calls[1]->Finish(), 0) << calls[1]->Output();
  clients[1] = std::make_unique<TelnetClient>(listener.port(), std::vector<std::string>{"-8", "-c", "-E"});
  calls[1] = answer(listener.Accept());
  ASSERT_TRUE(clients[1]->ReadUntil(kAnyKey)) << clients[1]->screen();
  std::string so_far = ReadWhole(journal);
  EXPECT_EQ(Count(so_far, "] node 2 call: caller \"Guest\" (level 50, 45 minutes) from 127.0.0.1:"), 2) << so_far;

  // Four downloads at once, one on each node.
  std::vector<std::thread> downloads;
  for (int i = 0; i < 4; ++i)
    downloads.emplace_back([&, i] {
      SCOPED_TRACE(i + 1);
      ASSERT_NO_FATAL_FAILURE(install_testing::DownloadTheZippedList(*clients[i], *calls[i], {"\r", "y", i + 1, true}));
      EXPECT_TRUE(clients[i]->ReadUntil("Connection closed by foreign host.", 5000)) << clients[i]->screen();
      EXPECT_EQ(calls[i]->Finish(), 0) << calls[i]->Output();
    });
  for (std::thread& t : downloads) t.join();
  std::string lines = ReadWhole(journal);
  for (int node = 1; node <= 4; ++node) {
    std::string n = std::to_string(node);
    EXPECT_NE(lines.find("] node " + n + " start: caller \"Guest\" (level 50), COM1 (LISTARA_COM1=telnet:fd:3) at 19200 "
                         "baud from 127.0.0.1:"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("] node " + n + " end: the door ended with exit status 0 after "), std::string::npos) << lines;
    EXPECT_FALSE(std::filesystem::exists(demo + "/NODE" + n + "/SFDOORS.DAT"));
  }
  EXPECT_EQ(Count(lines, "] node - busy: all 4 nodes (1-4) are in use; 127.0.0.1:"), 1) << lines;
}

}  // namespace
