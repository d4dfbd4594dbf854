// A serial line's setting, LISTARA_COMn: how its value is read, the names
// of the settings, and a look at the line a value names without taking it
// over, for listara --check and the journal. The line itself, opened and
// driven, is serial_line_host.h's; it opens a value by the same reading
// and the same probes, so that the look and the open give the same words.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_failure.h"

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

// A look at the line a value names, without taking it over: nothing is
// read from it or written to it, its modes stay as they are, and a
// descriptor the door was given stays open. Whether it opens and why not
// are OpenHostLine's answer (serial_line_host.h), in its words.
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
// The look at COMn's line as an environment names it. Its name is then the
// setting as it stands ("LISTARA_COM1=fd9"), or its bare name when it is
// not set ("LISTARA_COM1: it is not set").
LineLook LookAtPortLine(const std::vector<std::string>& environment, int port);

// --- The probes the line's open shares with the look.

// Why a value gives no line, into why (nothing when it is null): the host
// path behind it, errno or 0, and words of ours.
void ExplainNoLine(HostFailure* why, std::string host_path, int error, std::string reason = {});
// A device path as the host finds it from the working directory.
std::string HostPathOfDevice(const std::string& path);
// A device path opened as the line opens it: the descriptor of a tty or
// pty, or -1 and why.
int OpenLineDevice(const std::string& path, HostFailure* why);
// What a descriptor the door was given is; why when it is neither a socket
// nor a tty.
enum class HandedLine : std::uint8_t { kNothing, kSocket, kTty };
HandedLine LookAtHandedDescriptor(int fd, HostFailure* why);

}  // namespace platform
