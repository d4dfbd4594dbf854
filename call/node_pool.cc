/*
 * Checks that the pool can answer calls, takes a node for a call and describes who is on the
 * nodes. The nodes' locks are the shared state: TakeNode takes one and records the holder, and
 * LookAtPool reads those records back for WhoLine to put into words. No table of nodes is kept in
 * memory, so separate processes agree through the locks alone.
 */
#include "call/node_pool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/cp437.h"
#include "platform/peer_address.h"

namespace call {
namespace {

// 0 when no source names the setting, as when its default is in use.
int LineOf(const SettingsRead& read, const char* name) {
  for (const SettingSource& source : read.sources)
    if (source.name == name) return source.line;
  return 0;
}

std::string Errno(int error) { return std::strerror(error); }

}  // namespace

// Gathers the problems instead of stopping at the first, so that one check shows the sysop all
// that this function finds.
std::vector<SettingProblem> PoolProblems(const SettingsRead& read) {
  std::vector<SettingProblem> problems;
  const Settings& s = read.settings;
  struct stat st;
  // errno of a stat, or ENOTDIR for something that is there but no directory.
  auto directory = [&st](const std::string& path) {
    if (::stat(path.c_str(), &st) != 0) return errno;
    // stat() follows symbolic links, so a link to a directory passes.
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  };
  if (int error = directory(s.bbs); error != 0)
    problems.push_back({LineOf(read, "BBS"),
                        "BBS=" + s.bbs + ": " + Errno(error) + ": name the BBS's directory, which is its drive C:"});
  // The directories come from NODEDIR and the range from NODES, so a problem points at NODEDIR's
  // line if it was set, else at that of NODES.
  int node_line = LineOf(read, "NODEDIR") > 0 ? LineOf(read, "NODEDIR") : LineOf(read, "NODES");
  for (int node = s.first_node; node <= s.last_node; ++node) {
    std::string dir = s.NodeDir(node);
    std::string what = "node " + std::to_string(node) + "'s directory " + dir;
    if (int error = directory(dir); error != 0) {
      problems.push_back({node_line, what + ": " + Errno(error) + ": make it (makedemobbs --nodes N lays out a demo pool), "
                                                                  "or set NODEDIR or NODES to the directories there are"});
    } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
      problems.push_back({node_line, what + " cannot be written: " + Errno(errno) +
                                         ": give it to the user that answers the calls"});
    }
  }
  // The path is tested as it stands, with no search through PATH.
  if (::access(s.door.c_str(), X_OK) != 0)
    problems.push_back({LineOf(read, "DOOR"), "DOOR=" + s.door + " cannot be run: " + Errno(errno)});
  if (int error = directory(s.adapters); error != 0)
    problems.push_back({LineOf(read, "ADAPTERS"), "ADAPTERS=" + s.adapters + ": " + Errno(error) +
                                                      ": name the directory of PKZIP.EXE and DSZ.EXE"});
  return problems;
}

// Tries the nodes from the lowest up and returns at the first lock it gets, either with the node
// or with kOverLimit. The holder is taken by value because its node is filled in here.
TakenNode TakeNode(const Settings& settings, const std::string& address, platform::NodeHolder holder,
                   const std::vector<int>& skip) {
  TakenNode taken;
  std::string host = platform::AddressHost(address);
  for (int node = settings.first_node; node <= settings.last_node; ++node) {
    if (std::find(skip.begin(), skip.end(), node) != skip.end()) continue;
    platform::NodeLockLook look;
    platform::NodeLock lock = platform::NodeLock::TryTake(settings.NodeDir(node), &look);
    // A lock held by someone else is an ordinary busy node and is passed over silently; one that
    // cannot be used is noted for the caller of TakeNode as well.
    if (!lock.held()) {
      if (look.state == platform::NodeLockState::kUnusable)
        taken.unusable.push_back("node " + std::to_string(node) + ": " + platform::DescribeHostFailure(look.why));
      continue;
    }
    holder.node = node;
    lock.Record(holder);
    // Counted once this node says who holds it: two calls from one address
    // at the same moment each see the other, so the limit is never passed.
    if (settings.max_per_address > 0 && !host.empty()) {
      int held = 0;
      for (int other = settings.first_node; other <= settings.last_node; ++other) {
        // This call's own node already carries its address and must not count against it. With a
        // limit of 2 and nodes 1 and 2 held by the address, a call trying node 3 counts 2 and is
        // refused.
        if (other == node) continue;
        platform::NodeLockLook seen = platform::LookAtNodeLock(settings.NodeDir(other));
        if (seen.state == platform::NodeLockState::kHeld && platform::AddressHost(seen.holder.address) == host) ++held;
      }
      if (held >= settings.max_per_address) {
        taken.kind = TakenNode::Kind::kOverLimit;
        taken.held_by_address = held;
        // The lock is not moved into the result, so it is released as it goes out of scope and the
        // node is free again.
        return taken;
      }
    }
    taken.kind = TakenNode::Kind::kNode;
    taken.node = node;
    // Moved, so that the node stays taken after this function returns; whoever holds the result
    // now owns the lock.
    taken.lock = std::move(lock);
    return taken;
  }
  // No node could be taken: kind is still the kBusy it started with.
  return taken;
}

// The nodes are looked at one after another, so calls that start or end meanwhile can make the
// list a mix of moments.
std::vector<NodeStatus> LookAtPool(const Settings& settings) {
  std::vector<NodeStatus> pool;
  for (int node = settings.first_node; node <= settings.last_node; ++node)
    pool.push_back({node, settings.NodeDir(node), platform::LookAtNodeLock(settings.NodeDir(node))});
  return pool;
}

// Without settings the pool is described as one with no emulator. The lock's state is settled
// first, since the holder is worth reading for a held lock alone.
std::string WhoLine(const NodeStatus& status, const Settings* settings) {
  std::string line = "node " + std::to_string(status.node) + ": ";
  const platform::NodeLockLook& look = status.look;
  bool emulated = settings != nullptr && settings->mode == CallMode::kEmulator;
  std::string bbs = emulated ? "the BBS at " + settings->Emulator(status.node).Text() : "";
  if (look.state == platform::NodeLockState::kFree) {
    if (!emulated) return line + "free";
    std::string detail;
    // detail is used when the answer is neither yes nor no, to say what was found instead.
    Listening listening = LooksListening(settings->Emulator(status.node), &detail);
    return line + "free; " + bbs +
           (listening == Listening::kYes  ? " is there"
            : listening == Listening::kNo ? ": nothing listens there"
                                          : ": " + detail);
  }
  if (look.state == platform::NodeLockState::kUnusable)
    return line + "its lock cannot be used: " + platform::DescribeHostFailure(look.why);
  const platform::NodeHolder& h = look.holder;
  // Between TryTake and Record a lock is held with no holder in it; a look in that moment ends
  // here.
  if (h.pid <= 0) return line + "in use, by a process that has not said who it is yet";
  line += h.caller.empty() ? "a caller" : "caller \"" + platform::DosTextLine(h.caller) + "\"";
  if (!h.address.empty()) line += " from " + h.address;
  // A time of 0 means not recorded and is left out, rather than shown as 1970.
  if (h.since > 0) {
    std::tm local;
    char when[32];
    ::localtime_r(&h.since, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    line += std::string(" since ") + when;
  }
  // In front of a BBS the lock says which of the two has the caller.
  if (emulated && h.program == "listara-call")
    return line + ", at " + bbs + ", listara-call process " + std::to_string(h.pid);
  if (emulated && h.program == "listara")
    return line + ", in the door, process " + std::to_string(h.pid) + " (" + bbs + " waits)";
  // Also reached in front of a BBS, when the recorded program is neither of the two names above.
  line += ", door process " + std::to_string(h.pid);
  if (!h.program.empty()) line += " (" + h.program + ")";
  return line;
}

}  // namespace call
