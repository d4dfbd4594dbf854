// For the tests of listara-call as a program: the demo BBS with a pool of
// node directories, a settings file, and calls on real TCP connections on
// the loopback (so that each caller has an address), each answered by
// listara-call with the accepted connection on its stdin, as a systemd
// socket with Accept=yes, inetd or socat ... fork start it.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/node_lock.h"
#include "tests/install/install_support.h"
#include "tests/remote/telnet_caller.h"
#include "tools/bbs_writer.h"

namespace call_testing {

using install_testing::Caller;
using install_testing::NowMs;
using install_testing::Process;
using install_testing::ProcessOptions;
using install_testing::ReadWhole;
using install_testing::TempDir;

inline const std::string kListaraCall = LISTARA_BIN_DIR "/listara-call";

struct Pool {
  explicit Pool(int nodes = 2) : nodes(nodes) {
    bbsfiles::WriteDemoBbs(bbs);
    for (int n = 1; n <= nodes; ++n) std::filesystem::create_directories(NodeDir(n));
    Settings("");
  }

  // The settings file: the pool's own lines, then more.
  void Settings(const std::string& more) {
    dir.Write("call.conf", "BBS=" + bbs + "\nNODES=1-" + std::to_string(nodes) + "\nDOOR=" LISTARA_BIN_DIR
                           "/listara\nADAPTERS=" LISTARA_BIN_DIR "/adapters\nLINE=raw\nLISTARA_JOURNAL=" +
                               journal + "\n" + more);
  }
  std::string NodeDir(int node) const { return bbs + "/NODE" + std::to_string(node); }
  std::string Journal() const { return ReadWhole(journal); }

  // listara-call for the connection on its stdin (the test keeps no copy).
  std::unique_ptr<Process> Answer(int connection, std::vector<std::string> args = {}) const {
    std::vector<std::string> argv = {kListaraCall, "--config", config};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options{argv, {"PATH=/usr/bin:/bin"}, dir.path()};
    options.stdin_fd = connection;
    auto process = std::make_unique<Process>(std::move(options));
    if (connection >= 0) ::close(connection);
    return process;
  }

  TempDir dir;
  int nodes;
  std::string bbs = dir.Join("bbs");
  std::string config = dir.Join("call.conf");
  std::string journal = dir.Join("journal.log");
};

// A caller on the loopback: the caller's end, and the end listara-call
// is started with.
struct Call {
  explicit Call(const remote_testing::Listener& listener)
      : caller(install_testing::ConnectTcp(listener.port())), answered(listener.Accept()) {}
  Caller caller;
  int answered;
};

inline int Count(const std::string& text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every file under dir (none: nothing was written there).
inline std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    files.push_back(entry.path().string());
  return files;
}

}  // namespace call_testing
