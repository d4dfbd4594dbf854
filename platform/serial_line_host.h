// Serial lines on host descriptors, as LISTARA_COM1..4 name them:
//   a path   a tty or pty device, opened with O_NOCTTY and put in raw mode;
//   fd:N     a descriptor the door inherited: a socket or a tty;
// either after "telnet:" for a line whose bytes are the telnet protocol
// (telnet_line.h): the line negotiates and decodes it. Without the prefix
// the line carries raw bytes; it is never guessed.
// Carrier: a tty's DCD line; a pty: the other side still open; a socket:
// still connected. CTS and DSR: a tty's modem lines; a pty or socket shows
// both set. DTR and RTS drive a tty's modem lines; a hang-up (the port let
// go with DTR low) closes a pty and shuts a socket down. A pty or socket
// holds the caller's bytes back while RTS is low, as a modem's hardware
// flow control would.
//
// Bytes go out at once with a non-blocking write; when the host is full the
// line refuses the byte until poll() says there is room again. Input is
// read only from Poll(), at most once a millisecond unless the machine has
// just waited on the descriptor, so a busy program makes no system call
// per register read.
#pragma once

#include <memory>
#include <string_view>

#include "platform/host_failure.h"
#include "platform/serial_line.h"

namespace platform {

inline constexpr std::string_view kTelnetPrefix = "telnet:";

// The line a LISTARA_COMn value names; nullptr when the value is empty or
// the line cannot be opened (no UART at that address then), and why says
// why: the value as name, the device's host path, errno or our words.
// utf8: the door's bytes go out as UTF-8 (LISTARA_CALLER_CHARSET).
std::unique_ptr<SerialLine> OpenHostLine(std::string_view spec, HostFailure* why = nullptr, bool utf8 = false);

}  // namespace platform
