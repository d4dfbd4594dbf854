// lrzsz on a line it must not hold itself. When lrzsz is done it drains its
// tty and then flushes it, and when it starts it clears its input. On a tty
// without modem lines (a pty) "drained" only means "handed to the kernel",
// so the flush throws away the last bytes before the other side has read
// them (Zmodem's closing "OO"), and the clearing can take the caller's
// first reply. On such a line lrzsz gets one end of a socketpair instead,
// where those calls do nothing, and the bytes are copied between the other
// end and the line.
#pragma once

#include <string>
#include <vector>

#include "platform/telnet_codec.h"
#include "tools/adapter_support.h"

namespace adapters {

// Runs argv with a socketpair end as stdin and stdout and relays between it
// and line_fd until the program has ended and all it wrote is on the line.
// When the line hangs up, the program's end is shut, so that it fails at
// once (and it is stopped if it lingers). With telnet, the line's bytes
// are the telnet protocol: the program's go out through the codec and the
// caller's data comes back out of it.
ChildResult RunOverRelay(const std::vector<std::string>& argv, int line_fd,
                         platform::TelnetCodec* telnet = nullptr);
// Runs argv with line_fd as stdin and stdout, for a line it may hold
// itself (a tty with modem lines).
ChildResult RunOnLine(const std::vector<std::string>& argv, int line_fd);
// In both, what the program says reaches our stderr (the door's screen)
// through a ProgressFilter: its lines as they come, its progress a few
// updates a second.

}  // namespace adapters
