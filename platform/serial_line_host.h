// Serial lines on host descriptors, as LISTARA_COM1..4 name them:
//   a path   a tty or pty device, opened with O_NOCTTY and put in raw mode;
//   fd:N     a descriptor the door inherited: a socket or a tty.
// Carrier: a tty's DCD line; a pty: the other side still open; a socket:
// still connected. CTS and DSR: a tty's modem lines; a pty or socket shows
// both set. DTR and RTS drive a tty's modem lines; a hang-up (DTR held low)
// closes a pty and shuts a socket down.
//
// Bytes go out at once with a non-blocking write; when the host is full the
// line refuses the byte until poll() says there is room again. Input is
// read only from Poll(), at most once a millisecond unless the machine has
// just waited on the descriptor, so a busy program makes no system call
// per register read.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_line.h"

namespace platform {

// The line a LISTARA_COMn value names; nullptr when the value is empty or
// the line cannot be opened (no UART at that address then).
std::unique_ptr<SerialLine> OpenHostLine(std::string_view spec);

// How a LISTARA_COMn value is read.
struct LineSpec {
  enum class Kind : std::uint8_t {
    kNone,           // empty
    kDevice,         // a device path
    kDescriptor,     // fd:N
    kBadDescriptor,  // fd: without a plain decimal number after it
  };
  Kind kind = Kind::kNone;
  std::string path;
  int fd = -1;
};
LineSpec ParseLineSpec(std::string_view spec);

// A look at the line a value names, without taking it over: nothing is
// read from it or written to it, its modes stay as they are, and a
// descriptor the door was given stays open.
struct LineLook {
  bool opens = false;   // OpenHostLine would give a line
  std::string kind;     // "a tty with modem lines", "a pty", "a socket", ...
  bool carrier = false; // what the door would see as carrier
  std::string problem;  // why it would not open, in the host's words
};
LineLook LookAtHostLine(std::string_view spec);

}  // namespace platform
