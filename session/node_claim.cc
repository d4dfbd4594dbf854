#include "session/node_claim.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "environment/door_info.h"
#include "environment/journal.h"
#include "platform/line_setting.h"
#include "platform/machine.h"
#include "platform/peer_address.h"
#include "runtime/console_io.h"
#include "runtime/system.h"

namespace session {
namespace {

using runtime::ShortText;

struct Claim {
  bool tried = false;
  bool taken_over = false;  // the lock came from whoever started us: it is theirs to describe
  std::string dir;
  platform::NodeLock lock;
  platform::NodeLockLook refused;
  std::time_t since = 0;
};

Claim& State() {
  static Claim claim;
  return claim;
}

std::string WorkingDirectory() {
  std::vector<char> buffer(4096);
  return ::getcwd(buffer.data(), buffer.size()) ? buffer.data() : ".";
}

// LISTARA_NODE_LOCK=fd:N: the descriptor; -1 when unset or not that form.
int HandedLock() {
  const char* value = std::getenv(std::string(platform::kNodeLockSetting).c_str());
  if (value == nullptr) return -1;
  platform::LineSpec spec = platform::ParseLineSpec(value);
  return spec.kind == platform::LineSpec::Kind::kDescriptor && !spec.telnet ? spec.fd : -1;
}

std::string NodeName(const platform::NodeLockLook& look) {
  return look.holder.node > 0 ? "Node " + std::to_string(look.holder.node) : std::string("This node");
}

}  // namespace

void ClaimNode() {
  Claim& c = State();
  c = Claim{};
  c.tried = true;
  c.dir = WorkingDirectory();
  c.since = std::time(nullptr);
  if (int fd = HandedLock(); fd >= 0) {
    c.lock = platform::NodeLock::TakeOver(fd, c.dir);
    c.taken_over = c.lock.held();
  }
  if (!c.lock.held()) {
    c.lock = platform::NodeLock::TryTake(c.dir, &c.refused);
    if (c.lock.held()) c.lock.Record({static_cast<long>(::getpid()), 0, "listara", "", "", c.since});
  }
}

bool NodeClaimed() { return !State().tried || State().lock.held(); }

std::string NodeRefusalText(const std::string& dir, const platform::NodeLockLook& look) {
  if (look.state == platform::NodeLockState::kUnusable)
    return "The lock of the node in " + dir + " cannot be used:\r\n" + platform::DescribeHostFailure(look.why) +
           "\r\nLet the door's user write it, or remove it while no session runs there.\r\n";
  return NodeName(look) + " is in use: " + dir + "\r\nis held by " + platform::DescribeNodeHolder(look.holder) +
         ".\r\nOnly one session at a time may run in a node's directory.\r\n";
}

void NodeClaimStep() {
  Claim& c = State();
  if (NodeClaimed()) return;
  const platform::NodeLockLook& look = c.refused;
  std::string text = NodeRefusalText(c.dir, look);
  runtime::WriteLn();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    runtime::WriteLn(std::string_view(text).substr(at, end - at));
    at = end + 2;
  }
  if (look.state == platform::NodeLockState::kUnusable) {
    environment::JournalFailure(ShortText("node lock cannot be used: ") +
                                    ShortText(platform::DescribeHostFailure(look.why)),
                                0);
    environment::JournalEndCause("node lock cannot be used");
  } else {
    std::string node = look.holder.node > 0 ? "node " + std::to_string(look.holder.node) : std::string("node");
    environment::JournalFailure(ShortText(node + " in use: " + c.dir + " is held by " +
                                          platform::DescribeNodeHolder(look.holder)),
                                0);
    environment::JournalEndCause(ShortText(node + " in use by process " + std::to_string(look.holder.pid)));
  }
  runtime::Halt(0);
}

void NoteNodeSession() {
  Claim& c = State();
  if (!c.lock.held() || c.taken_over) return;
  const environment::DoorInfo& door = environment::Door();
  std::string address;
  if (door.PortNumber != 0 && platform::HaveMachine()) {
    std::optional<std::string_view> value = platform::PortLineValue(platform::M().Environment(), door.PortNumber);
    platform::LineSpec spec = platform::ParseLineSpec(value.value_or(""));
    if (spec.kind == platform::LineSpec::Kind::kDescriptor) address = platform::PeerAddress(spec.fd);
  }
  c.lock.Record({static_cast<long>(::getpid()), door.NodeNumber, "listara", std::string(door.UserName.View()),
                 address, c.since});
}

}  // namespace session
