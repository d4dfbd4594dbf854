// One call answered: the caller's connection on a descriptor, the pool's
// lowest free node taken by its lock, then the call run on that node the
// way the settings say (the guest's drop file written and the door run on
// the connection, or the caller relayed to the node's BBS in a DOS
// emulator), and the node let go again. A caller who finds every node
// busy, or whose address holds too many, reads one line saying so; a call
// on settings that will not do reads one line saying the node is not
// available, and one whose BBS does not answer that the BBS is not. Either
// way the connection is closed within a second and the journal says why.
#pragma once

#include "call/call_settings.h"
#include "call/node_call.h"

namespace call {

// The exit status of listara-call: 0 when the call was answered (a busy
// line included), 1 when the settings or the node would not do.
int AnswerCall(const SettingsRead& read, int connection);

}  // namespace call
