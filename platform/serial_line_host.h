// Serial lines on host descriptors, as LISTARA_COM1..4 name them:
//   a path   a tty or pty device, opened with O_NOCTTY and put in raw mode;
//   fd:N     a descriptor the door inherited: a socket or a tty;
// either after "telnet:" for a line whose bytes are the telnet protocol
// (coded_line.h): the line negotiates and decodes it. Without the prefix
// the line carries raw bytes; it is never guessed.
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

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_failure.h"
#include "platform/serial_line.h"

namespace platform {

inline constexpr std::string_view kTelnetPrefix = "telnet:";

// How a LISTARA_COMn value is read: first a coding ("telnet:"), then a
// prefix that names the kind of line ("fd:"); a value without one is a
// device path.
struct LineSpec {
  enum class Kind : std::uint8_t {
    kInvalid,     // names no line; reason says why
    kDevice,      // a device path
    kDescriptor,  // fd:N
  };
  Kind kind = Kind::kInvalid;
  std::string path;    // kDevice
  int fd = -1;         // kDescriptor
  std::string reason;  // kInvalid: "the value is empty", ...
  bool telnet = false;  // after "telnet:": the line carries the telnet protocol
};
LineSpec ParseLineSpec(std::string_view spec);

// A telnet socket's urgent data is read in its place in the stream
// (SO_OOBINLINE), as the door's line and DSZ's relay both read it.
void ReadUrgentDataInline(int fd);

// The line a LISTARA_COMn value names; nullptr when the value is empty or
// the line cannot be opened (no UART at that address then), and why says
// why: the value as name, the device's host path, errno or our words.
// utf8: the door's bytes go out as UTF-8 (LISTARA_CALLER_CHARSET).
std::unique_ptr<SerialLine> OpenHostLine(std::string_view spec, HostFailure* why = nullptr, bool utf8 = false);

// A look at the line a value names, without taking it over: nothing is
// read from it or written to it, its modes stay as they are, and a
// descriptor the door was given stays open. Whether it opens and why not
// are OpenHostLine's answer, in its words.
struct LineLook {
  bool opens = false;    // OpenHostLine would give a line
  std::string kind;      // "a tty with modem lines", "a pty", "a socket", ...
  bool carrier = false;  // what the door would see as carrier
  std::string named;     // the value, or the setting as it stands ("LISTARA_COM1=fd:3")
  HostFailure why;       // when it does not open, as OpenHostLine gives it
};
LineLook LookAtHostLine(std::string_view spec);

// The host file behind a value, as stat(2) sees it, without opening it;
// false when the value names none.
bool StatHostLine(std::string_view spec, struct stat& st);

// The setting that names COMn's line: "LISTARA_COMn".
std::string PortSetting(int port);
// The setting in which the door hands a program it runs where COMn's
// telnet options stand (TelnetState::Text): "LISTARA_COMn_TELNET".
std::string TelnetStateSetting(int port);
// Its value in an environment (the first entry); nullopt when it is not set.
std::optional<std::string_view> PortLineValue(const std::vector<std::string>& environment, int port);
// COMn's line as an environment names it, and the look at it. Why and the
// look's name are then the setting as it stands ("LISTARA_COM1=fd9"), or
// its bare name when it is not set ("LISTARA_COM1: it is not set").
std::unique_ptr<SerialLine> OpenPortLine(const std::vector<std::string>& environment, int port, HostFailure* why,
                                         bool utf8 = false);
LineLook LookAtPortLine(const std::vector<std::string>& environment, int port);

}  // namespace platform
