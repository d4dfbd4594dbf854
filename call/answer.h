// One call answered: the caller's connection on a descriptor, the pool's
// lowest free node taken by its lock, then the call run on that node the
// way the settings say (for now: the guest's drop file written and the
// door run on the connection), and the node let go again. A caller who
// finds every node busy, or whose address holds too many, reads one line
// saying so; a call on settings that will not do reads one line saying the
// node is not available. Either way the connection is closed within a
// second and the journal says why.
#pragma once

#include "call/call_settings.h"

namespace call {

// The lines a caller may read from listara-call itself, before any door.
inline constexpr const char* kAllBusyLine = "All nodes are busy: please call again in a few minutes.\r\n";
inline constexpr const char* kOverLimitLine =
    "You are on as many nodes as one caller may be: please call again when a call has ended.\r\n";
inline constexpr const char* kNotAvailableLine = "This node is not available just now: please call again later.\r\n";

// The exit status of listara-call: 0 when the call was answered (a busy
// line included), 1 when the settings or the node would not do.
int AnswerCall(const SettingsRead& read, int connection);

}  // namespace call
