/*
 * Reads a serial-line setting into a device path or a descriptor number, and probes what stands
 * behind it. ParseLineSpec works on the text alone; LookAtHostLine and StatHostLine both start
 * from its result, so they agree on what a value names. LookAtHostLine then opens, probes and
 * closes a device, but probes a handed descriptor in place and leaves it open. Reasons for failure
 * gather in a HostFailure, which a successful look clears.
 */
#include "platform/line_setting.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>

#include "platform/env_lookup.h"

namespace platform {
namespace {

const char* KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISCHR(st.st_mode)) return "a character device";
  return "neither a tty nor a socket";
}

bool IsDigits(std::string_view text) {
  // all_of is true for an empty range, so emptiness needs its own test.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "fd9" for "fd:9" is the slip worth naming.
std::string DescriptorHint(const std::string& path) {
  if (path.size() > 2 && path.compare(0, 2, "fd") == 0 && IsDigits(std::string_view(path).substr(2)))
    return "a descriptor is written fd:" + path.substr(2);
  return {};
}

// Kind and carrier of a tty, as the line would see them.
void LookAtTty(int fd, LineLook& look) {
  int bits = 0;
  // The modem-line query doubles as the test of kind: when it fails, the tty is taken for a pty
  // and carrier comes from poll instead.
  if (::ioctl(fd, TIOCMGET, &bits) == 0) {
    look.kind = "a tty with modem lines";
    look.carrier = (bits & TIOCM_CAR) != 0;
    return;
  }
  look.kind = "a pty";
  // The other side gone shows as a hang-up on ours.
  pollfd p{fd, POLLIN, 0};
  // The zero timeout keeps this from waiting. Unread input alone still counts as carrier: POLLIN
  // gives true, POLLIN with POLLHUP gives false.
  look.carrier = !(::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)));
}

void LookAtDevice(const std::string& path, LineLook& look) {
  int fd = OpenLineDevice(path, &look.why);
  if (fd < 0) return;
  look.opens = true;
  LookAtTty(fd, look);
  // Our close must not drop DTR under a call that is up (the door itself
  // leaves HUPCL off too).
  termios t;
  if (look.carrier && ::tcgetattr(fd, &t) == 0 && (t.c_cflag & HUPCL)) {
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  ::close(fd);
}

void LookAtDescriptor(int fd, LineLook& look) {
  switch (LookAtHandedDescriptor(fd, &look.why)) {
    case HandedLine::kNothing:
      return;
    case HandedLine::kTty:
      look.opens = true;
      LookAtTty(fd, look);
      return;
    case HandedLine::kSocket:
      break;
  }
  look.opens = true;
  look.kind = "a socket";
  int listening = 0;
  socklen_t length = sizeof listening;
  // A listening socket has no peer yet, so carrier stays false and the recv below is skipped.
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) {
    look.kind = "a listening socket";
    return;
  }
  char byte;
  // MSG_PEEK leaves the byte queued for the real reader, and MSG_DONTWAIT keeps a quiet line from
  // blocking even if the descriptor is in blocking mode.
  ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  // A quiet connection fails with EAGAIN and still has carrier; 0 means the peer has finished
  // sending, and other errors count as no carrier.
  look.carrier = n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// --- Reading a value: a coding prefix (telnet:) first, then the line
// itself, where each prefix reads the rest of the value its own way and a
// value with none of them is a device path.

void ReadDescriptor(std::string_view rest, LineSpec& spec) {
  int fd = -1;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), fd);
  // The whole rest must be consumed: "3x" stops at the x and "99999999999" overflows int, so both
  // leave kind at kInvalid. "-1" does parse, so users of fd must check for negatives.
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size()) {
    spec.reason = "not a descriptor number (fd:N)";
    return;
  }
  spec.kind = LineSpec::Kind::kDescriptor;
  spec.fd = fd;
}

struct SpecPrefix {
  std::string_view prefix;
  void (*read)(std::string_view rest, LineSpec& spec);
};
// A prefix listed here is no longer read as the start of a device path; a device file really
// called fd:3 can still be named as ./fd:3.
constexpr SpecPrefix kSpecPrefixes[] = {
    {"fd:", ReadDescriptor},
};

}  // namespace

// --- Why a value gives no line. The door's journal and the node check show
// the same words, so both come from here.

void ExplainNoLine(HostFailure* why, std::string host_path, int error, std::string reason) {
  // The name field is left alone, so a name the caller has set beforehand survives.
  if (why == nullptr) return;
  why->dos_code = 0;  // no DOS call failed: the console's driver finds no UART
  why->host_path = std::move(host_path);
  why->error = error;
  why->reason = std::move(reason);
}

std::string HostPathOfDevice(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  // If the working directory can't be had or exceeds the buffer, the path is reported as given;
  // the open itself doesn't depend on this result.
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

int OpenLineDevice(const std::string& path, HostFailure* why) {
  // Built before the open, because getcwd can change errno and the open's errno is what gets
  // reported.
  std::string host_path = HostPathOfDevice(path);
  std::string hint = DescriptorHint(path);
  // O_NONBLOCK keeps the open from waiting for carrier, O_NOCTTY keeps the tty from becoming our
  // controlling terminal, and O_CLOEXEC keeps it out of programs we execute.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ExplainNoLine(why, host_path, errno, hint);
    return -1;
  }
  if (!::isatty(fd)) {
    struct stat st;
    std::string kind = ::fstat(fd, &st) == 0 ? std::string(KindOf(st)) + ", not a tty or pty" : "not a tty or pty";
    ::close(fd);
    // Error is 0 because the open succeeded and only the kind is wrong. A regular file fd9 gives
    // "a regular file, not a tty or pty; a descriptor is written fd:9".
    ExplainNoLine(why, host_path, 0, kind + (hint.empty() ? "" : "; " + hint));
    return -1;
  }
  return fd;
}

HandedLine LookAtHandedDescriptor(int fd, HostFailure* why) {
  std::string name = "descriptor " + std::to_string(fd);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    ExplainNoLine(why, "", fd < 0 ? EBADF : errno, "the door did not inherit " + name);
    return HandedLine::kNothing;
  }
  if (S_ISSOCK(st.st_mode)) return HandedLine::kSocket;
  if (!::isatty(fd)) {
    // A pty whose other side has closed no longer answers as a tty.
    if (S_ISCHR(st.st_mode) && errno == EIO)
      ExplainNoLine(why, "", EIO, name + " is a tty whose other side is gone");
    else
      ExplainNoLine(why, "", 0, name + " is " + KindOf(st) + ", not a socket or a tty");
    return HandedLine::kNothing;
  }
  return HandedLine::kTty;
}

LineSpec ParseLineSpec(std::string_view spec) {
  LineSpec parsed;
  // The coding is stripped once, before the kind is chosen: "telnet:fd:3" becomes telnet with
  // descriptor 3, while "fd:telnet:3" is invalid.
  parsed.telnet = spec.starts_with(kTelnetPrefix);
  if (parsed.telnet) spec.remove_prefix(kTelnetPrefix.size());
  if (spec.empty()) {
    parsed.reason = parsed.telnet ? "nothing follows telnet:" : "the value is empty";
    return parsed;
  }
  for (const SpecPrefix& p : kSpecPrefixes) {
    if (!spec.starts_with(p.prefix)) continue;
    p.read(spec.substr(p.prefix.size()), parsed);
    return parsed;
  }
  parsed.kind = LineSpec::Kind::kDevice;
  parsed.path = std::string(spec);
  return parsed;
}

LineLook LookAtHostLine(std::string_view spec) {
  LineLook look;
  look.named = std::string(spec);
  look.why.name = look.named;
  LineSpec parsed = ParseLineSpec(spec);
  switch (parsed.kind) {
    case LineSpec::Kind::kInvalid: ExplainNoLine(&look.why, "", 0, parsed.reason); break;
    case LineSpec::Kind::kDescriptor: LookAtDescriptor(parsed.fd, look); break;
    case LineSpec::Kind::kDevice: LookAtDevice(parsed.path, look); break;
  }
  if (look.opens) look.why = {};
  if (look.opens && parsed.telnet) look.kind += " carrying telnet";
  return look;
}

bool StatHostLine(std::string_view spec, struct stat& st) {
  LineSpec parsed = ParseLineSpec(spec);
  switch (parsed.kind) {
    case LineSpec::Kind::kInvalid: return false;
    // "fd:-1" parses as a descriptor, hence the sign check.
    case LineSpec::Kind::kDescriptor: return parsed.fd >= 0 && ::fstat(parsed.fd, &st) == 0;
    case LineSpec::Kind::kDevice: return ::stat(parsed.path.c_str(), &st) == 0;
  }
  return false;
}

std::string PortSetting(int port) { return "LISTARA_COM" + std::to_string(port); }

std::string TelnetStateSetting(int port) { return PortSetting(port) + "_TELNET"; }

std::optional<std::string_view> PortLineValue(const std::vector<std::string>& environment, int port) {
  return LookUpEnv(environment, PortSetting(port));
}

LineLook LookAtPortLine(const std::vector<std::string>& environment, int port) {
  std::string setting = PortSetting(port);
  std::optional<std::string_view> value = PortLineValue(environment, port);
  // Unset and empty differ: an empty value goes on to LookAtHostLine and is reported as "the value
  // is empty".
  if (!value) {
    LineLook look;
    look.named = setting;
    look.why = {0, setting, "", 0, "it is not set"};
    return look;
  }
  std::string entry = setting + "=" + std::string(*value);
  LineLook look = LookAtHostLine(*value);
  look.named = entry;
  // LookAtHostLine named the failure after the bare value; here it gets the whole setting, while a
  // successful look keeps its cleared why.
  if (!look.opens) look.why.name = entry;
  return look;
}

}  // namespace platform
