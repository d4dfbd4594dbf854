/*
 * Reports whether calls would be answered with the given settings, without taking one. Check goes
 * from the settings to the pool and then to each node, where it runs the door's own --check and,
 * in emulator mode, looks at the port. Faults in the settings end it early, and faults in the pool
 * skip the nodes, since later steps build on earlier ones. Report prints the lines and counts the
 * faults, and that count decides the verdict and the exit status. CheckPool wraps this in a child
 * process when the check is to run as a named user.
 */
#include "call/call_check.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "call/call_journal.h"
#include "call/call_settings.h"
#include "call/door_runner.h"
#include "call/guest_drop.h"
#include "call/handover.h"
#include "call/node_pool.h"
#include "platform/host_user.h"
#include "tools/bbs_writer.h"

namespace call {
namespace {

// Prints one line per finding and keeps the counts for the verdict. Only Fail adds to the faults
// that make the exit status 1; warnings are merely mentioned, and skipped topics are not counted.
class Report {
 public:
  explicit Report(std::FILE* out) : out_(out) {}
  void Put(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    // Flushed line by line, so that progress shows during slow node checks and no buffered text
    // remains when a child process is started.
    std::fflush(out_);
  }
  void Ok(std::string_view topic, const std::string& text) { Put("ok   " + std::string(topic) + ": " + text); }
  void Warn(std::string_view topic, const std::string& text) {
    ++warnings_;
    Put("warn " + std::string(topic) + ": " + text);
  }
  void Fail(std::string_view topic, const std::string& text) {
    ++faults_;
    Put("FAIL " + std::string(topic) + ": " + text);
  }
  void Skip(std::string_view topic, const std::string& text) { Put("skip " + std::string(topic) + ": " + text); }
  int faults() const { return faults_; }
  int warnings() const { return warnings_; }

 private:
  std::FILE* out_;
  int faults_ = 0;
  int warnings_ = 0;
};

std::string From(const SettingSource& source) {
  return source.line > 0 ? "line " + std::to_string(source.line) : std::string("default");
}

// What listara --check says of one node, run as a call would run the door.
struct NodeLook {
  // Stays -1 when the door did not start or did not exit by itself.
  int code = -1;
  std::string verdict;
  std::vector<std::string> remarks;  // its warn and FAIL lines
  std::string error;                 // it could not be run
};

// Whether the door is checked on the drop file the template would write:
// a guest's, or in front of a BBS the stand-in for the one the BBS writes
// for each call (between calls there is none).
bool ChecksWithTemplate(const Settings& s) { return s.drop == DropMode::kGuest || s.mode == CallMode::kEmulator; }

// Starts the door with --check in the node's directory, collects its output through a pipe and
// picks out the verdict and remarks. A socketpair stands in for the caller's connection: the door
// gets line[1], while line[0] stays open here until the door has ended, so that the line does not
// look hung up.
NodeLook CheckNode(const Settings& s, int node, const std::string& drop_path) {
  NodeLook look;
  int line[2];
  int output[2];
  // Close-on-exec keeps this process's own ends from leaking into the programs it starts.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    look.error = std::strerror(errno);
    return look;
  }
  std::vector<std::string> args = {"--check"};
  // Without this switch the door is checked on the drop file the node has.
  if (ChecksWithTemplate(s)) args.push_back("--drop-file=" + drop_path);
  for (const std::string& word : s.SwitchWords()) args.push_back(word);
  // The last two descriptors are the same pipe end, so what the door writes to either arrives as
  // one text.
  DoorLaunch launch{s.door, args, DoorEnvironment(s, false), s.NodeDir(node), line[1], -1, output[1], output[1]};
  int error = 0;
  pid_t pid = StartDoor(launch, error);
  ::close(output[1]);
  ::close(line[1]);
  std::string text;
  if (pid > 0) {
    char chunk[4096];
    // Reads to the end of the output before waiting: a door that filled the pipe would otherwise
    // block while this process waited for it. The end comes only when no write end is left open,
    // which is why the copy here was closed right after the start.
    for (;;) {
      ssize_t n = ::read(output[0], chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    look.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    look.error = s.door + " could not be run: " + std::strerror(error);
  }
  ::close(output[0]);
  ::close(line[0]);
  // Splits the output into lines. On a last line without a newline, end is npos: substr then takes
  // the rest, and at moves to the end of the text, which stops the loop.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    std::string one = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    // The prefix is 9 characters long, so "verdict: ok" leaves "ok". If several lines match, the
    // last one counts.
    if (one.starts_with("verdict: ")) look.verdict = one.substr(9);
    if (one.starts_with("warn ") || one.starts_with("FAIL ")) look.remarks.push_back(one);
  }
  return look;
}

// The node's emulator port, looked at without a call (a connection to an
// emulator's modem is one). DOSBox's modem stops listening while it has a
// call, so a port where nothing listens is the call's own on a node a call
// holds.
void CheckEmulator(Report& report, const EmulatorPort& port, const std::string& node, bool call_holds) {
  std::string detail;
  bool every_interface = false;
  switch (LooksListening(port, &detail, &every_interface)) {
    case Listening::kYes:
      report.Ok(node + " emulator", detail);
      if (every_interface)
        report.Warn(node + " emulator", port.Text() + " listens on every interface, not the loopback alone: keep its "
                                                      "port from the network and from other users (the guide has a "
                                                      "firewall for the emulators' ports)");
      break;
    case Listening::kNo: {
      // Only a TCP port has this excuse, and only while a call holds the node; any other silent
      // port is a fault.
      if (call_holds && port.kind == EmulatorPort::Kind::kTcp) {
        report.Ok(node + " emulator", detail + " while the call on the node is up: DOSBox's modem takes no other "
                                               "connection meanwhile, and listens again once the call has ended");
        break;
      }
      // The unit skips a node without its DOSBox configuration, and says so only in its status.
      std::string number = node.substr(node.find(' ') + 1);
      // For the topic "node 3" the advice names listara-dosbox@3 and node3.conf. A port that is
      // not TCP gets only the general advice.
      report.Fail(node + " emulator",
                  detail + ": start the node's emulator" +
                      (port.kind == EmulatorPort::Kind::kTcp
                           ? " (systemctl start listara-dosbox@" + number +
                                 ", which runs it only once /etc/listara/dosbox/node" + number + ".conf is there)"
                           : std::string()) +
                      ", or set EMULATOR to where it is");
      break;
    }
    // What could not be found out is a warning, so it does not change the exit status.
    case Listening::kUnknown:
      report.Warn(node + " emulator", detail);
      break;
  }
}

// Runs the whole check as the current user and returns 0 without faults, 1 otherwise. The
// parameter as_root only adds the warning about rights.
int Check(const std::string& config, const std::string& program_dir, bool as_root, std::FILE* out) {
  Report report(out);
  SettingsRead read = ReadSettings(config, program_dir);
  const Settings& s = read.settings;
  report.Put("listara-call --check: the settings in " + config + ", as " + platform::HostUserText());
  if (as_root)
    report.Warn("user", "root may write anywhere, so the rights seen here are not those of the calls: give --user "
                        "with the user that answers them (the units run them as bbs)");

  // Every setting with the line it came from; a bad one by its problem.
  for (const SettingProblem& problem : read.problems) {
    // Problems without a setting's name come in two groups: those without a line are shown here,
    // ahead of the settings, and those with a line after them.
    if (problem.line == 0 && problem.name.empty()) report.Fail("settings", read.ProblemText(problem));
  }
  for (const SettingSource& source : read.sources) {
    bool bad = false;
    // Does not stop at the first match: a setting with two problems gets two FAIL lines and no ok
    // line.
    for (const SettingProblem& problem : read.problems)
      if (problem.name == source.name) {
        report.Fail("settings", read.ProblemText(problem));
        bad = true;
      }
    if (!bad) report.Put("ok   " + source.name + "=" + source.written + " (" + From(source) + ")");
  }
  for (const SettingProblem& problem : read.problems)
    if (problem.name.empty() && problem.line > 0) report.Fail("settings", read.ProblemText(problem));
  for (const std::string& line : s.door_environment) report.Put("ok   " + line + ": passed to the door");
  // Everything below is worked out from these settings, so the check ends here with at least the
  // verdict printed.
  if (!read.ok()) {
    report.Skip("pool", "the settings come first");
    report.Put("verdict: FAIL, " + std::to_string(report.faults()) +
               (report.faults() == 1 ? " fault" : " faults") + " to put right first");
    return 1;
  }

  if (s.mode == CallMode::kEmulator)
    report.Ok("emulator", "each call is relayed to its node's BBS at " + s.emulator + " (" +
                              (s.emulator_kind == EmulatorKind::kModem ? "modem" : "nullmodem") +
                              "), which writes the call's drop file and asks for the door with " +
                              std::string(kRequestName) + " in the node's directory; the door is checked with the "
                              "guest template's drop file in its place");
  else if (s.drop == DropMode::kGuest)
    report.Ok("guest", "each call's drop file SFDOORS.DAT: caller \"" + s.guest.name + "\", level " +
                           std::to_string(s.guest.level) + ", " + std::to_string(s.guest.minutes) +
                           (s.guest.minutes == 1 ? " minute, " : " minutes, ") +
                           (s.guest.ansi ? "ANSI" : "no ANSI") + ", " + std::to_string(s.guest.rate) +
                           " baud, on COM1 of the node taken, logged on as the call comes");
  else
    report.Ok("guest", "DROP_FILE=keep: listara-call writes no drop file; each node's own is checked as it stands");

  // AnswerCall refuses calls on this same list, so whatever it holds is a fault here too. The
  // remaining lines about the settings are still printed before the nodes are skipped for it.
  std::vector<SettingProblem> pool = PoolProblems(read);
  for (const SettingProblem& problem : pool) report.Fail("pool", read.ProblemText(problem));
  report.Ok("line", std::string(s.line == LineMode::kTelnet ? "telnet: the door speaks the telnet protocol"
                                                            : "raw: the door gets the caller's bytes as they are") +
                        " on the connection (LISTARA_COM1=" + (s.line == LineMode::kTelnet ? "telnet:" : "") + "fd:3)");
  if (!s.screen.empty())
    report.Ok("screen", "each call's local screen in " + s.ScreenPath(s.first_node) + ", written anew by each call");
  else
    report.Ok("screen", "the local screen of a call goes nowhere");
  std::string journal, journal_wrong;
  // An unusable journal is a warning only; the verdict can still be ok.
  if (LookAtJournal(s.door_environment, journal, journal_wrong))
    report.Ok("journal", "each call's lines and the door's go to " + journal);
  else
    report.Warn("journal", "LISTARA_JOURNAL=" + journal + " " + journal_wrong);
  // Nodes 1 to 4 read "nodes 1-4 (4)". A limit of 0 per address means there is none.
  report.Ok("pool", "nodes " + std::to_string(s.first_node) + "-" + std::to_string(s.last_node) + " (" +
                        std::to_string(s.NodeCount()) + "), at most " +
                        (s.max_per_address > 0 ? std::to_string(s.max_per_address) : std::string("any number")) +
                        " for one caller's address");

  if (!pool.empty()) {
    report.Skip("nodes", "the pool's directories come first");
  } else {
    char dir_template[] = "/tmp/listara-call-check.XXXXXX";
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset, which leads to /tmp.
    std::string base = tmp && *tmp ? std::string(tmp) + "/listara-call-check.XXXXXX" : dir_template;
    // mkdtemp writes the final name over the X's in its argument, so it needs a writable copy
    // ending in a null byte.
    std::vector<char> pattern(base.begin(), base.end());
    pattern.push_back('\0');
    char* made = ::mkdtemp(pattern.data());
    std::string scratch = made ? made : "";
    // Without a scratch directory the check can still go on when each node's own drop file is
    // used, since nothing is written then.
    if (scratch.empty() && ChecksWithTemplate(s)) {
      report.Fail("nodes", "no directory for the template's drop file: " + base + ": " + std::strerror(errno));
    } else {
      for (const NodeStatus& status : LookAtPool(s)) {
        std::string topic = "node " + std::to_string(status.node);
        std::string drop = scratch + "/" + kGuestDropName;
        // Written anew at the same path for each node, because the contents depend on the node's
        // number and the time of day.
        if (ChecksWithTemplate(s) &&
            !WriteGuestDrop(scratch, GuestDropFile(s.guest, status.node, bbsfiles::SecondsOfDayNow()))) {
          report.Fail(topic, "the template's drop file cannot be written to " + drop + ": " + std::strerror(errno));
          // The door would have no drop file of this node to read, so the node's other checks are
          // left out as well.
          continue;
        }
        NodeLook look = CheckNode(s, status.node, drop);
        // Cuts the topic and the two characters after it from WhoLine's text, as the report line
        // already starts with the topic: for "node 3" that is 8 characters.
        std::string in_use = status.look.state == platform::NodeLockState::kHeld
                                 ? " (" + WhoLine(status, &s).substr(topic.size() + 2) + ")"
                                 : "";
        // Three outcomes: the door could not be run, it exited with 0, or it exited otherwise. In
        // the last case its verdict is shown, or the exit status if it printed none.
        if (!look.error.empty()) {
          report.Fail(topic, status.dir + ": " + look.error);
        } else if (look.code == 0) {
          report.Ok(topic, status.dir + in_use + ": listara --check: " + look.verdict);
        } else {
          report.Fail(topic, status.dir + in_use + ": listara --check: " +
                                 (look.verdict.empty() ? "exit status " + std::to_string(look.code) : look.verdict));
        }
        // Put does not count these lines. The door's exit status has already decided whether the
        // node is a fault.
        for (const std::string& remark : look.remarks) report.Put("       " + remark);
        if (s.mode == CallMode::kEmulator)
          CheckEmulator(report, s.Emulator(status.node), topic, status.look.state == platform::NodeLockState::kHeld);
        // A screen file left by a first try as root: the call goes on, its screen goes nowhere.
        std::string screen = s.ScreenPath(status.node);
        // Only a file that exists and cannot be written is reported; a missing one is passed over.
        // access() goes by the real user ID, which setuid in CheckPool changes too when root does
        // it.
        if (!screen.empty() && ::access(screen.c_str(), F_OK) == 0 && ::access(screen.c_str(), W_OK) != 0)
          report.Warn(topic, "the screen file " + screen + " cannot be written (" + std::strerror(errno) +
                                 "): the calls' screens go nowhere; give it to the user that answers the calls");
      }
      if (!scratch.empty()) {
        // The file goes first, because rmdir removes only an empty directory. If no drop file was
        // written, unlink fails without harm.
        std::string drop = scratch + "/" + kGuestDropName;
        ::unlink(drop.c_str());
        ::rmdir(scratch.c_str());
      }
    }
  }
  if (report.faults() == 0)
    report.Put("verdict: ok, calls would be answered on " + std::to_string(s.NodeCount()) +
               (s.NodeCount() == 1 ? " node" : " nodes") +
               (report.warnings() > 0 ? " (" + std::to_string(report.warnings()) +
                                            (report.warnings() == 1 ? " warning)" : " warnings)")
                                      : ""));
  else
    report.Put("verdict: FAIL, " + std::to_string(report.faults()) + (report.faults() == 1 ? " fault" : " faults") +
               " to put right first");
  // Warnings alone still give 0.
  return report.faults() == 0 ? 0 : 1;
}

}  // namespace

// Checks as the current user when no name is given, otherwise as the named user in a child
// process, whose exit status is passed on. An unknown user, or one the current user may not
// become, gives 1 before any check.
int CheckPool(const std::string& config, const std::string& program_dir, const std::string& user, std::FILE* out) {
  if (user.empty()) return Check(config, program_dir, ::geteuid() == 0, out);
  passwd* entry = ::getpwnam(user.c_str());
  if (entry == nullptr) {
    std::fprintf(out, "listara-call --check: there is no user %s: give the user that answers the calls\n", user.c_str());
    return 1;
  }
  // Someone other than root may name only their own account, in which case the child has no rights
  // to change.
  if (::geteuid() != 0 && ::geteuid() != entry->pw_uid) {
    std::fprintf(out, "listara-call --check: only root may check as %s: run it as root, or as %s\n", user.c_str(),
                 user.c_str());
    return 1;
  }
  // Text still in the buffer would be copied by fork and could be printed by both processes.
  std::fflush(out);
  // Giving up root with setuid cannot be undone, so it is done in a child and this process keeps
  // its rights.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The order matters: once setuid has dropped root, the process may no longer set its groups.
    // If any step fails, the check does not run at all.
    if (::geteuid() == 0 && (::initgroups(entry->pw_name, entry->pw_gid) != 0 || ::setgid(entry->pw_gid) != 0 ||
                             ::setuid(entry->pw_uid) != 0)) {
      std::fprintf(out, "listara-call --check: cannot become %s: %s\n", user.c_str(), std::strerror(errno));
      std::fflush(out);
      ::_exit(1);
    }
    int code = Check(config, program_dir, false, out);
    // _exit does not flush stdio buffers, so this has to come first.
    std::fflush(out);
    ::_exit(code);
  }
  int status = 0;
  // Retries a wait broken off by a signal; if fork failed there is nothing to wait for.
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A failed fork or a child killed by a signal counts as a failed check.
  return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace call
