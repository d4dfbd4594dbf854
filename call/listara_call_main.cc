// listara-call: answers one call. A super-server (a systemd socket with
// Accept=yes, inetd, socat ... fork) starts it with the caller's
// connection on stdin; it takes a free node of its pool and runs the door
// there for the caller, or relays the caller to the node's BBS in a DOS
// emulator. --check looks at the settings and the pool, --who says who is
// on each node, --watch answers the BBSes that ask for the door with no
// caller.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "call/answer.h"
#include "call/call_check.h"
#include "call/call_settings.h"
#include "call/door_runner.h"
#include "call/node_pool.h"
#include "call/request_watch.h"

#ifndef LISTARA_VERSION
#error "LISTARA_VERSION is set by the build (cmake/Install.cmake)"
#endif

namespace {

// Printed to stderr by Usage() for a wrong command line, and to stdout by --help as the first part
// of the help.
constexpr std::string_view kUsage =
    "Usage: listara-call [--config FILE]\n"
    "       listara-call [--config FILE] --check [--user NAME]\n"
    "       listara-call [--config FILE] --who\n"
    "       listara-call [--config FILE] --watch\n"
    "       listara-call --help | --version\n";

// Printed straight after kUsage, which is why it opens with an empty line.
constexpr std::string_view kHelp =
    "\n"
    "Answers one call for a pool of Listara nodes: started with the caller's\n"
    "connection on stdin (a systemd socket with Accept=yes, inetd, socat ...\n"
    "fork), it takes the lowest free node of the pool, writes the node's drop\n"
    "file for a guest from the settings' template and runs the door there on the\n"
    "connection; or, with MODE=emulator, relays the caller to the node's BBS in\n"
    "a DOS emulator and runs the door when the BBS asks for it. When every node\n"
    "is in use the caller reads one line saying so.\n"
    "\n"
    "  --config FILE   the settings (default /etc/listara/call.conf, or the\n"
    "                  etc/listara/call.conf of the prefix installed to)\n"
    "  --check         check the settings, the pool's directories and each node\n"
    "                  as listara --check does; exit status 0 or 1\n"
    "  --user NAME     with --check as root: check as the user that answers calls\n"
    "  --who           one line per node: free, or who is on it\n"
    "  --watch         for a pool in front of a BBS in a DOS emulator (MODE=emulator):\n"
    "                  keep answering hung up a BBS that asks for the door with no\n"
    "                  caller on its node (run beside the emulators)\n"
    "\n"
    "See listara-call(1) and the sysop's guide.\n";

// The directory of the running program, cut from the target of /proc/self/exe:
// /usr/local/bin/listara-call gives /usr/local/bin. readlink() puts no zero at the end, so the
// string is built from the returned length. A link that cannot be read gives /usr/bin, and a
// program directly in the root gives "/", where the plain cut would leave an empty string.
std::string ProgramDir() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "/usr/bin";
  std::string path(buffer, static_cast<std::size_t>(n));
  std::size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The 2 sets a wrong command line apart from the 1 that --who returns for bad settings.
int Usage() {
  std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Accepted as the sole argument; together with others, --help and --version fall through to the
  // loop below, which answers with the usage.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("listara-call %s\n", LISTARA_VERSION);
    return 0;
  }
  // Set before the arguments are read, so that --config replaces it; when --config is given twice,
  // the last one stands.
  std::string config = call::DefaultConfig(ProgramDir());
  bool check = false, who = false, watch = false;
  std::string user;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // With no value after it, a final --config fails this test and ends in Usage(), as does a
    // final --user.
    if (args[i] == "--config" && i + 1 < args.size()) {
      config = args[++i];
    } else if (args[i].starts_with("--config=")) {
      config = args[i].substr(9);
    } else if (args[i] == "--check") {
      check = true;
    } else if (args[i] == "--who") {
      who = true;
    } else if (args[i] == "--watch") {
      watch = true;
    } else if (args[i] == "--user" && i + 1 < args.size()) {
      user = args[++i];
    } else if (args[i].starts_with("--user=")) {
      user = args[i].substr(7);
    } else {
      return Usage();
    }
  }
  // The flags are added as numbers: --check with --who makes 2, which is refused. A user is
  // accepted with --check alone, but an empty --user= counts as not given.
  if (check + who + watch > 1 || (!user.empty() && !check)) return Usage();

  // A caller may hang up at any time: a write to the closed connection then fails with EPIPE
  // instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (check) return call::CheckPool(config, ProgramDir(), user, stdout);
  if (watch) return call::WatchPool(config, ProgramDir());
  call::SettingsRead read = call::ReadSettings(config, ProgramDir());
  // Problems in the settings stop --who here, whereas a call passes on: AnswerCall gets the whole
  // read result, problems included.
  if (who) {
    if (!read.ok()) {
      for (const call::SettingProblem& p : read.problems) std::fprintf(stderr, "%s\n", read.ProblemText(p).c_str());
      return 1;
    }
    for (const call::NodeStatus& status : call::LookAtPool(read.settings))
      std::printf("%s\n", call::WhoLine(status, &read.settings).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Done before the call is answered, so that the signals are already held when AnswerCall starts.
  // The 0 handed to it is stdin, the caller's connection.
  call::HoldStopSignals();
  return call::AnswerCall(read, 0);
}
