/*
 * Starts the door on a node already taken, or turns the caller away with one line and a reason in
 * the journal. StartNodeDoor hands the connection and the node's lock to the door, then rewrites
 * the lock's record to carry the door's process. Refuse goes through TellAndClose, which closes
 * the connection, so nothing may use it afterwards.
 */
#include "call/node_call.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "call/door_runner.h"

namespace call {
namespace {

// A limit for the whole wait in TellAndClose, not for one read: a client that keeps sending cannot
// hold the process longer.
constexpr int kDrainMs = 500;

}  // namespace

int NodeCall::Refuse(const std::string& why, const char* line) {
  // Compared as texts: the same line may stand at two addresses in two units.
  bool about_the_node = std::strcmp(line, kNotAvailableLine) == 0;
  journal.Line(node, "failure", why + "; " + Who() + " was told " + (about_the_node ? "the node" : "the BBS") +
                                    " is not available");
  TellAndClose(connection, line);
  return 1;
}

pid_t NodeCall::StartNodeDoor(std::string* why, const std::vector<std::string>& more) {
  std::string dir = s.NodeDir(node);
  int screen = -1;
  if (std::string path = s.ScreenPath(node); !path.empty()) {
    // O_TRUNC starts the file afresh for this call, and O_NOCTTY keeps a terminal named here from
    // becoming the controlling one. A failure is no more than a warning: the door is started with
    // -1 for its screen.
    screen = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0664);
    if (screen < 0)
      journal.Line(node, "warning", "the screen file " + path + " cannot be written (" + std::strerror(errno) +
                                        "): this call's screen goes nowhere");
  }
  std::vector<std::string> env = DoorEnvironment(s);
  env.insert(env.end(), more.begin(), more.end());
  DoorLaunch launch{s.door, s.SwitchWords(), env, dir, connection, lock.fd(), screen, journal.StderrFree() ? 2 : -1};
  int exec_error = 0;
  pid_t door = StartDoor(launch, exec_error);
  // This process's own copy, closed whether or not the door was started.
  if (screen >= 0) ::close(screen);
  if (door < 0) {
    *why = "the door " + s.door + " could not be run: " + std::strerror(exec_error);
    return -1;
  }
  // Changed in a copy, since holder goes on describing listara-call itself. The record can be
  // written no earlier than this, as the door's pid is not known before StartDoor returns.
  platform::NodeHolder in_door = holder;
  in_door.pid = door;
  // At a BBS the lock says which of listara-call and the door has the caller.
  if (s.mode == CallMode::kEmulator) in_door.program = "listara";
  lock.Record(in_door);
  return door;
}

std::string NodeCall::Who() const { return address.empty() ? std::string("the caller") : address; }

void TellAndClose(int connection, const char* line) {
  std::size_t length = std::strlen(line);
  ssize_t ignored = ::send(connection, line, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  // send() fails on a descriptor that is not a socket; write() serves that case.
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

std::string DurationText(long long ms) {
  // Part seconds are dropped and minutes do not roll over into hours: 3,725,900 ms is 3725 s,
  // which gives "62:05".
  long long s = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

}  // namespace call
