// Serial lines on host descriptors, as LISTARA_COM1..4 name them:
//   a path   a tty or pty device, opened with O_NOCTTY and put in raw mode;
//   fd:N     a descriptor the door inherited: a socket or a tty;
// either after "telnet:" for a line whose bytes are the telnet protocol
// (coded_line.h): the line negotiates and decodes it. Without the prefix
// the line carries raw bytes; it is never guessed. A value is read, and
// looked at without being taken over, by line_setting.h.
// Carrier: a tty's DCD line; a pty: the other side still open; a socket:
// still connected. CTS and DSR: a tty's modem lines; a pty or socket shows
// both set. DTR and RTS drive a tty's modem lines; a hang-up (the port let
// go with DTR low) closes a pty and shuts a socket down. A pty or socket
// holds the caller's bytes back while RTS is low, as a modem's hardware
// flow control would.
//
// A modem's tty writes each byte at once. A pty or socket gathers what the
// UART sends and writes it in one go when the machine waits (FlushOutput),
// when the line next looks at its input, and whenever 4 KB have come
// together; so the host sees the door's text in few system calls, and an
// XOFF or a hang-up that the line finds acts on what follows, as before.
// Writes never block; when the host is full the line refuses the next byte
// (the UART holds it) until poll() says there is room again. Input is
// read only from Poll(), at most once a millisecond unless the machine has
// just waited on the descriptor, so a busy program makes no system call
// per register read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_failure.h"
#include "platform/line_setting.h"
#include "platform/serial_line.h"
#include "platform/telnet_codec.h"

namespace platform {

// A telnet socket's urgent data is read in its place in the stream
// (SO_OOBINLINE), as the door's line and DSZ's relay both read it.
void ReadUrgentDataInline(int fd);

// The line a LISTARA_COMn value names; nullptr when the value is empty or
// the line cannot be opened (no UART at that address then), and why says
// why: the value as name, the device's host path, errno or our words.
// utf8: the door's bytes go out as UTF-8 (LISTARA_CALLER_CHARSET);
// telnet_state: where a telnet line's options stand already (LineCoding).
std::unique_ptr<SerialLine> OpenHostLine(std::string_view spec, HostFailure* why = nullptr, bool utf8 = false,
                                         std::optional<TelnetState> telnet_state = std::nullopt);

// COMn's line as an environment names it (line_setting.h). Why's name is
// then the setting as it stands ("LISTARA_COM1=fd9"), or its bare name
// when it is not set ("LISTARA_COM1: it is not set"). A telnet line goes
// on from LISTARA_COMn_TELNET when the environment has it (listara-call
// hands it the door when it has negotiated with the caller itself);
// anything there that is not a state's text is left aside.
std::unique_ptr<SerialLine> OpenPortLine(const std::vector<std::string>& environment, int port, HostFailure* why,
                                         bool utf8 = false);

}  // namespace platform
