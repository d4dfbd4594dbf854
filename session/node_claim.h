// The door's hold on its node: the node's lock (platform/node_lock.h) for
// the whole run, so that two sessions never share a node's directory. It
// is taken before the machine opens the caller's line, since a door that
// may not run here must leave the line alone: either the lock handed over
// by whoever started the door (LISTARA_NODE_LOCK=fd:N, listara-call) or
// the door's own, on the working directory.
#pragma once

#include <string>

#include "platform/node_lock.h"

namespace session {

// Before the machine is built. A run in-process that never calls this
// holds no lock and is not refused.
void ClaimNode();
// Whether the run may open its line: false when another session holds the
// node or its lock cannot be used.
bool NodeClaimed();

// Start-up step, right after the working directory's check: a refused
// claim ends the program here, with a complaint on the local screen and in
// the journal.
void NodeClaimStep();
// After the drop file: a lock the door took itself says which node and
// caller it serves.
void NoteNodeSession();

// The complaint's lines for a node that cannot be had (for --check too).
std::string NodeRefusalText(const std::string& dir, const platform::NodeLockLook& look);

}  // namespace session
