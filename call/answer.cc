/*
 * Answers one call on an open descriptor. AnswerCall refuses settings or a pool with problems,
 * then takes free nodes one after another by their locks until RunDoor runs the door or an
 * emulator answers and the caller is relayed to it. NodeCall carries the connection, journal, node
 * and lock between these steps, so its node, lock and holder are filled in before either path
 * starts. Each way out returns the program's exit status.
 */
#include "call/answer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "call/call_journal.h"
#include "call/door_runner.h"
#include "call/emulator_call.h"
#include "call/guest_drop.h"
#include "call/handover.h"
#include "call/node_pool.h"
#include "platform/peer_address.h"
#include "platform/program_exec.h"
#include "tools/bbs_writer.h"

namespace call {
namespace {

// Milliseconds given to each try at an emulator's port. The tries come one after another while the
// caller waits, so three nodes that time out may cost up to 9 seconds.
constexpr int kConnectMs = 3000;

// Journal wording for the caller: a guest of level 10 with 1 minute reads (level 10, 1 minute),
// with 2 it reads 2 minutes. An unknown address is left out altogether.
std::string CallerText(const Settings& s, const std::string& address) {
  std::string text = s.drop == DropMode::kGuest ? "caller \"" + s.guest.name + "\" (level " + std::to_string(s.guest.level) +
                                                      ", " + std::to_string(s.guest.minutes) +
                                                      (s.guest.minutes == 1 ? " minute)" : " minutes)")
                                                : std::string("the caller of the node's own drop file");
  return text + (address.empty() ? "" : " from " + address);
}

// The door on the node's guest drop file (or the node's own).
int RunDoor(NodeCall& call) {
  const Settings& s = call.s;
  int node = call.node;
  std::string dir = s.NodeDir(node);
  // Written before the door is started, with the node's number and the present second of the day.
  // With the node's own drop file the first test fails and nothing is written.
  if (s.drop == DropMode::kGuest && !WriteGuestDrop(dir, GuestDropFile(s.guest, node, bbsfiles::SecondsOfDayNow())))
    return call.Refuse("the drop file " + dir + "/" + kGuestDropName + " could not be written: " + std::strerror(errno));
  std::string why;
  pid_t door = call.StartNodeDoor(&why);
  if (door < 0) {
    // No door will run to use this drop file, and the removal further down is not reached from
    // here.
    if (s.drop == DropMode::kGuest) RemoveGuestDrop(dir);
    return call.Refuse(why);
  }
  call.journal.Line(node, "call", CallerText(s, call.address) +
                                      (s.drop == DropMode::kGuest ? ", drop file " + dir + "/" + kGuestDropName : "") +
                                      "; the door is process " + std::to_string(door));
  // Blocks until the door has ended; the drop file has to stay in place until then. Texts passed
  // back meanwhile are journaled as "stop" lines under this node.
  DoorEnd end =
      WaitForDoor(door, call.connection, [&call](const std::string& text) { call.journal.Line(call.node, "stop", text); });
  if (s.drop == DropMode::kGuest && !RemoveGuestDrop(dir))
    call.journal.Line(node, "warning", "the drop file " + dir + "/" + kGuestDropName + " could not be removed: " +
                                           std::strerror(errno));
  // A signal takes precedence, since the exit status says nothing of a door that was killed.
  std::string how = end.signal != 0 ? "was ended by " + platform::SignalName(end.signal)
                                    : "ended with exit status " + std::to_string(end.exit_status);
  call.journal.Line(node, "end", "the door " + how + " after " + DurationText(end.ms) + "; node " +
                                     std::to_string(node) + " is free");
  ::close(call.connection);
  // A door that ended badly still counts as an answered call; its status is found only in the
  // journal.
  return 0;
}

// The socket's far end; behind socat's own relay (EXEC without nofork),
// what socat says it was.
std::string CallerAddress(int connection) {
  std::string address = platform::PeerAddress(connection);
  const char* ip = std::getenv("SOCAT_PEERADDR");
  const char* port = std::getenv("SOCAT_PEERPORT");
  // The socket's own peer address wins. The environment is used only when that is empty and both
  // variables are set, with a host that is not empty.
  if (!address.empty() || ip == nullptr || port == nullptr || *ip == '\0') return address;
  std::string host = ip;
  // An IPv6 host has colons of its own, so brackets keep the port apart from it; a host already in
  // brackets is left as it is.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return host + ":" + port;
}

}  // namespace

int AnswerCall(const SettingsRead& read, int connection) {
  const Settings& s = read.settings;
  // Made before the settings are judged, so that their problems can be journaled too.
  CallJournal journal(s.door_environment, connection);
  std::string address = CallerAddress(connection);
  NodeCall call{s, journal, connection, address};
  if (!read.ok()) {
    // Journals all problems but the last, which goes to Refuse. Writing i + 1 < size() avoids the
    // wraparound of size() - 1 on an empty list.
    for (std::size_t i = 0; i + 1 < read.problems.size(); ++i)
      journal.Line(0, "failure", read.ProblemText(read.problems[i]));
    return call.Refuse(read.ProblemText(read.problems.back()));
  }
  std::vector<SettingProblem> pool = PoolProblems(read);
  if (!pool.empty()) {
    for (std::size_t i = 0; i + 1 < pool.size(); ++i) journal.Line(0, "failure", read.ProblemText(pool[i]));
    return call.Refuse(read.ProblemText(pool.back()));
  }

  // The node stays 0 here, because none is taken yet; the copy in the call gets the number.
  platform::NodeHolder holder{static_cast<long>(::getpid()), 0, "listara-call",
                              s.drop == DropMode::kGuest ? s.guest.name : "", address, std::time(nullptr)};
  // Nodes whose emulator did not answer: the next free node is tried.
  std::vector<int> unreachable;
  for (;;) {
    TakenNode taken = TakeNode(s, address, holder, unreachable);
    for (const std::string& why : taken.unusable) journal.Line(0, "failure", "the lock of " + why);
    // Some node was free but its emulator did not answer, so "all busy" would be untrue. The node
    // goes back to 0 because the last one tried has been released.
    if (taken.kind == TakenNode::Kind::kBusy && !unreachable.empty()) {
      call.node = 0;
      return call.Refuse("no free node's BBS answered", kBbsNotAvailableLine);
    }
    if (taken.kind == TakenNode::Kind::kBusy) {
      journal.Line(0, "busy", "all " + std::to_string(s.NodeCount()) + " nodes (" + std::to_string(s.first_node) + "-" +
                                  std::to_string(s.last_node) + ") are in use; " + call.Who() +
                                  " was told to call again");
      TellAndClose(connection, kAllBusyLine);
      return 0;
    }
    if (taken.kind == TakenNode::Kind::kOverLimit) {
      journal.Line(0, "busy", platform::AddressHost(address) + " is on " + std::to_string(taken.held_by_address) +
                                  " nodes already (MAX_PER_ADDRESS=" + std::to_string(s.max_per_address) + "); " +
                                  call.Who() + " was told to call again");
      TellAndClose(connection, kOverLimitLine);
      return 0;
    }
    call.node = taken.node;
    // Moved into the call so that the lock outlives this pass of the loop.
    call.lock = std::move(taken.lock);
    call.holder = holder;
    call.holder.node = taken.node;
    // Door mode leaves on the first node taken, so the list of unreachable nodes only ever fills
    // in emulator mode.
    if (s.mode == CallMode::kDoor) return RunDoor(call);

    std::string dir = s.NodeDir(call.node);
    std::string failure;
    Request pending;
    bool abandoned = false;
    // Done while the node's lock is held and before its emulator is connected, so an old request
    // is not taken for one of this call.
    if (!ClearLeftovers(dir, call.node, &pending, &failure, &abandoned))
      return call.Refuse("what an earlier call left in " + dir + " cannot be cleared: " + failure);
    if (abandoned && pending.state == RequestState::kNone)
      journal.Line(call.node, "warning", "an earlier call ended without answering its BBS, which asked for the door; "
                                         "the BBS was answered hung up");
    if (pending.state != RequestState::kNone)
      journal.Line(call.node, "warning", "a request left from an earlier call (" + pending.path + ", \"" +
                                             HeldText(pending) + "\") was answered hung up");
    EmulatorPort port = s.Emulator(call.node);
    std::string why;
    int link = OpenEmulatorLink(port, kConnectMs, &why);
    if (link >= 0) return RelayToEmulator(call, link, port);
    journal.Line(call.node, "failure", "the BBS's emulator at " + port.Text() + " cannot be reached: " + why +
                                           (port.kind == EmulatorPort::Kind::kTcp ? " (is it running?)" : ""));
    // Noted before the lock is let go, so that the next TakeNode is told to pass over this node
    // while other calls may have it.
    unreachable.push_back(call.node);
    call.lock.Release();
  }
}

}  // namespace call
