// listara --check: what a session would meet on this node, without
// starting one. With the node's switches, in the node's directory and its
// environment, it walks the session's start-up in order and says, one line
// each and with the host paths, what it finds: the drive letters, the
// command line, the private log, the drop file with its caller, port, rate
// and minutes, the caller's line, the BBS's node, system and area files and
// the listings, the alert log, the list files, and PKZIP and DSZ with the
// zip and lrzsz programs behind them. It ends with a verdict.
//
// It uses the door's own resolvers (drive map, DOS paths, the drop file's
// choice, the switch queries, the program search) so that it tells what a
// session would do, but none of the steps that write, wait or sound: it
// writes nothing, opens the caller's line only to look at it, and holds no
// host file longer than one read.
#pragma once

#include <cstdio>
#include <string>

namespace session {

// The check as a whole program, for runtime::Run on a look-only machine
// (platform::HostRole::kLookOnly) with the node's switches as the command
// tail. The report goes to out; the exit code is 0 when a session would
// start as set up, 1 when a line says FAIL. drop_file: a host path to read
// as the drop file instead of the node's own (the one listara-call would
// write for a call), empty for the node's own.
void NodeCheckProgram(std::FILE* out, const std::string& drop_file = {});

}  // namespace session
