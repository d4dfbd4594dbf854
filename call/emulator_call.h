// A call relayed to the node's BBS in a DOS emulator, which asks for the
// door when its caller picks it (call/handover.h). listara-call is the only
// one who speaks telnet to the caller: it decodes the caller's telnet for
// the BBS and escapes the BBS's bytes for the caller, and the emulator's
// own telnet modes stay off.
//
// Relaying, it watches the node's directory for the BBS's request. On the
// request for this node it stops reading the caller (what the caller types
// from then on is the door's), lets what the BBS has sent drain to the
// caller, and runs the door on the connection with nothing else reading it;
// what the BBS sends meanwhile is read and held. When the door ends with
// the caller still there the BBS gets the "back" reply and the held bytes
// go to the caller; a request that is not one is answered "back" without
// the door. When the caller is gone, at any moment, the emulator's link is
// drained (read until the BBS stops writing, never half-closed: a half
// close is a hang-up to DOSBox, and what DOS still writes after the close
// becomes the next caller's) and closed, which the BBS sees as its carrier
// dropping, and an open request gets the "hung up" reply. When the
// emulator ends the call the caller reads one line saying so.
#pragma once

#include "call/emulator_link.h"
#include "call/node_call.h"

namespace call {

// The call on link, the emulator's connection for the call's node (the
// leftovers of earlier calls cleared already); both are closed at the end.
// The exit status of listara-call.
int RelayToEmulator(NodeCall& call, int link, const EmulatorPort& port);

}  // namespace call
