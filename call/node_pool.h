// The pool: the nodes NODES names, each in its directory, and which of
// them are in use. A node is in use exactly while someone holds its lock
// (platform/node_lock.h): a door session, or listara-call getting it ready.
// A call takes the lowest free node; an address may hold at most
// MAX_PER_ADDRESS nodes at once.
#pragma once

#include <string>
#include <vector>

#include "call/call_settings.h"
#include "platform/node_lock.h"

namespace call {

// What keeps the pool from answering calls at all: a node directory that
// is not there or that this user may not write, a door that cannot be run,
// no adapters. Each names the setting's line, as the settings' problems do.
std::vector<SettingProblem> PoolProblems(const SettingsRead& read);

struct TakenNode {
  enum class Kind {
    kNode,        // node and lock: the node is ours
    kBusy,        // every node is in use (or has a lock that cannot be used: unusable says why)
    kOverLimit,   // the caller's address holds max_per_address nodes already
  };
  Kind kind = Kind::kBusy;
  int node = 0;
  platform::NodeLock lock;
  int held_by_address = 0;
  std::vector<std::string> unusable;  // "node 3: /srv/bbs/NODE3/LISTARA.LCK: Permission denied"
};

// The lowest free node, its lock taken and the holder recorded in it (the
// holder's node is set here). address: the caller's, "" when not known (no
// limit applies then). skip: nodes not to take (tried already).
TakenNode TakeNode(const Settings& settings, const std::string& address, platform::NodeHolder holder,
                   const std::vector<int>& skip = {});

struct NodeStatus {
  int node = 0;
  std::string dir;
  platform::NodeLockLook look;
};
// Each node of the pool, looked at without taking anything.
std::vector<NodeStatus> LookAtPool(const Settings& settings);

// One line for --who: "node 2: caller "Guest" from 127.0.0.1:40312 since
// 2025-03-09 14:02:11, door process 4243 (listara-call)", or "node 1: free".
// With the settings of a pool in front of a BBS in an emulator, also where
// the caller is (at the BBS, or in the door) and the node's emulator port,
// and for a free node whether something listens there.
std::string WhoLine(const NodeStatus& status, const Settings* settings = nullptr);

}  // namespace call
