#include "call/answer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "call/call_journal.h"
#include "call/door_runner.h"
#include "call/guest_drop.h"
#include "call/node_pool.h"
#include "platform/peer_address.h"
#include "platform/program_exec.h"
#include "tools/bbs_writer.h"

namespace call {
namespace {

constexpr int kDrainMs = 500;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The line, then the connection closed: what the caller's client sent
// meanwhile is read and dropped, so that the close does not reset the
// connection before the line has reached them.
void TellAndClose(int connection, const char* line) {
  std::size_t length = std::strlen(line);
  ssize_t ignored = ::send(connection, line, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (ignored < 0) ignored = ::write(connection, line, length);
  ::shutdown(connection, SHUT_WR);
  long long end = NowMs() + kDrainMs;
  for (long long left; (left = end - NowMs()) > 0;) {
    pollfd p{connection, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char chunk[512];
    if (::read(connection, chunk, sizeof chunk) <= 0) break;
  }
  ::close(connection);
}

std::string Minutes(long long ms) {
  long long s = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

std::string CallerText(const Settings& s, const std::string& address) {
  std::string text = s.drop == DropMode::kGuest ? "caller \"" + s.guest.name + "\" (level " + std::to_string(s.guest.level) +
                                                      ", " + std::to_string(s.guest.minutes) + " minutes)"
                                                : std::string("the caller of the node's own drop file");
  return text + (address.empty() ? "" : " from " + address);
}

struct Call {
  const Settings& s;
  CallJournal& journal;
  int connection;
  std::string address;
  int node = 0;
  platform::NodeLock lock;
  platform::NodeHolder holder;

  int Refuse(const std::string& why) {
    journal.Line(node, "failure", why + "; " + (address.empty() ? std::string("the caller") : address) +
                                      " was told the node is not available");
    TellAndClose(connection, kNotAvailableLine);
    return 1;
  }

  // The door on the node's guest drop file (or the node's own).
  int RunDoor() {
    std::string dir = s.NodeDir(node);
    if (s.drop == DropMode::kGuest && !WriteGuestDrop(dir, GuestDropFile(s.guest, node, bbsfiles::SecondsOfDayNow())))
      return Refuse("the drop file " + dir + "/" + kGuestDropName + " could not be written: " + std::strerror(errno));
    int screen = -1;
    if (std::string path = s.ScreenPath(node); !path.empty()) {
      screen = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0664);
      if (screen < 0)
        journal.Line(node, "warning", "the screen file " + path + " cannot be written (" + std::strerror(errno) +
                                          "): this call's screen goes nowhere");
    }
    DoorLaunch launch{s.door, s.SwitchWords(), DoorEnvironment(s), dir, connection, lock.fd(), screen,
                      journal.StderrFree() ? 2 : -1};
    int exec_error = 0;
    pid_t door = StartDoor(launch, exec_error);
    if (screen >= 0) ::close(screen);
    if (door < 0) {
      if (s.drop == DropMode::kGuest) RemoveGuestDrop(dir);
      return Refuse("the door " + s.door + " could not be run: " + std::strerror(exec_error));
    }
    holder.pid = door;
    lock.Record(holder);
    journal.Line(node, "call", CallerText(s, address) +
                                   (s.drop == DropMode::kGuest ? ", drop file " + dir + "/" + kGuestDropName : "") +
                                   "; the door is process " + std::to_string(door));
    DoorEnd end = WaitForDoor(door, connection, [this](const std::string& text) { journal.Line(node, "stop", text); });
    if (s.drop == DropMode::kGuest && !RemoveGuestDrop(dir))
      journal.Line(node, "warning", "the drop file " + dir + "/" + kGuestDropName + " could not be removed: " +
                                        std::strerror(errno));
    std::string how = end.signal != 0 ? "was ended by " + platform::SignalName(end.signal)
                                      : "ended with exit status " + std::to_string(end.exit_status);
    journal.Line(node, "end", "the door " + how + " after " + Minutes(end.ms) + "; node " + std::to_string(node) +
                                  " is free");
    ::close(connection);
    return 0;
  }
};

// The socket's far end; behind socat's own relay (EXEC without nofork),
// what socat says it was.
std::string CallerAddress(int connection) {
  std::string address = platform::PeerAddress(connection);
  const char* ip = std::getenv("SOCAT_PEERADDR");
  const char* port = std::getenv("SOCAT_PEERPORT");
  if (!address.empty() || ip == nullptr || port == nullptr || *ip == '\0') return address;
  std::string host = ip;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return host + ":" + port;
}

}  // namespace

int AnswerCall(const SettingsRead& read, int connection) {
  const Settings& s = read.settings;
  CallJournal journal(s.door_environment, connection);
  std::string address = CallerAddress(connection);
  Call call{s, journal, connection, address};
  if (!read.ok()) {
    for (std::size_t i = 0; i + 1 < read.problems.size(); ++i)
      journal.Line(0, "failure", read.ProblemText(read.problems[i]));
    return call.Refuse(read.ProblemText(read.problems.back()));
  }
  std::vector<SettingProblem> pool = PoolProblems(read);
  if (!pool.empty()) {
    for (std::size_t i = 0; i + 1 < pool.size(); ++i) journal.Line(0, "failure", read.ProblemText(pool[i]));
    return call.Refuse(read.ProblemText(pool.back()));
  }

  platform::NodeHolder holder{static_cast<long>(::getpid()), 0, "listara-call",
                              s.drop == DropMode::kGuest ? s.guest.name : "", address, std::time(nullptr)};
  TakenNode taken = TakeNode(s, address, holder);
  for (const std::string& why : taken.unusable) journal.Line(0, "failure", "the lock of " + why);
  std::string who = address.empty() ? std::string("the caller") : address;
  if (taken.kind == TakenNode::Kind::kBusy) {
    journal.Line(0, "busy", "all " + std::to_string(s.NodeCount()) + " nodes (" + std::to_string(s.first_node) + "-" +
                                std::to_string(s.last_node) + ") are in use; " + who + " was told to call again");
    TellAndClose(connection, kAllBusyLine);
    return 0;
  }
  if (taken.kind == TakenNode::Kind::kOverLimit) {
    journal.Line(0, "busy", platform::AddressHost(address) + " is on " + std::to_string(taken.held_by_address) +
                                " nodes already (MAX_PER_ADDRESS=" + std::to_string(s.max_per_address) + "); " + who +
                                " was told to call again");
    TellAndClose(connection, kOverLimitLine);
    return 0;
  }
  call.node = taken.node;
  call.lock = std::move(taken.lock);
  call.holder = holder;
  call.holder.node = taken.node;
  switch (s.mode) {
    case CallMode::kDoor:
      return call.RunDoor();
  }
  return 1;
}

}  // namespace call
