/*
 * Turns the EMULATOR pattern into one node's port, opens a non-blocking link to it or looks up
 * whether it is being listened on, and codes the modem lines in and out of a nullmodem's bytes. A
 * pattern has its groups replaced by numbers first and is then split as a device path, a bracketed
 * IPv6 address or an IPv4 one; the resulting EmulatorPort is what both the opening and the lookup
 * work from. Failures come back as text through a string pointer. Only the framing keeps state,
 * and it lasts from one read to the next, so a call needs a LinkFraming of its own.
 */
#include "call/emulator_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/decimal_text.h"

namespace call {
namespace {

constexpr int kMaxPort = 65535;
constexpr char kExamples[] = "write it as 127.0.0.1:{5000+node} or /run/listara/com{node}";

// Strips spaces and tabs only; text made of nothing else gives an empty string.
std::string Trim(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

// {node}, {N+node}, {node+N}: the number it stands for.
std::optional<int> Group(std::string_view inside, int node) {
  std::string text = Trim(inside);
  if (text == "node") return node;
  std::size_t plus = text.find('+');
  if (plus == std::string::npos) return std::nullopt;
  std::string left = Trim(std::string_view(text).substr(0, plus)), right = Trim(std::string_view(text).substr(plus + 1));
  // Puts the number on the left whichever way the sum was written. {node+node} still has a word on
  // the left after the swap, so it fails as a number below.
  if (left == "node") std::swap(left, right);
  if (right != "node") return std::nullopt;
  // Bounds N alone. The sum may still pass 65535, as {65535+node} does for node 1, and
  // EmulatorPortFor refuses that once the whole port is known.
  std::optional<int> n = platform::DecimalInRange(left, 0, kMaxPort);
  if (!n) return std::nullopt;
  return *n + node;
}

// The pattern with each group put in; nullopt with the reason.
std::optional<std::string> Expand(std::string_view pattern, int node, std::string* wrong) {
  std::string text;
  for (std::size_t at = 0; at < pattern.size();) {
    char c = pattern[at];
    if (c == '}') {
      *wrong = "has a } with no { before it: " + std::string(kExamples);
      return std::nullopt;
    }
    if (c != '{') {
      text += c;
      ++at;
      continue;
    }
    std::size_t end = pattern.find('}', at);
    if (end == std::string_view::npos) {
      *wrong = "has a { that is not closed: " + std::string(kExamples);
      return std::nullopt;
    }
    std::string_view inside = pattern.substr(at + 1, end - at - 1);
    std::optional<int> value = Group(inside, node);
    if (!value) {
      *wrong = "has {" + std::string(inside) + "}, which is not {node} or {N+node}: " + kExamples;
      return std::nullopt;
    }
    text += std::to_string(*value);
    at = end + 1;
  }
  return text;
}

// inet_pton takes numeric addresses only, so no name is ever looked up here.
bool IsIpv4(const std::string& host) {
  in_addr a;
  return ::inet_pton(AF_INET, host.c_str(), &a) == 1;
}

bool IsIpv6(const std::string& host) {
  in6_addr a;
  return ::inet_pton(AF_INET6, host.c_str(), &a) == 1;
}

// The address to connect to: localhost as the loopback's IPv4 address,
// which is where DOSBox listens (on every IPv4 interface).
std::string Numeric(const std::string& host) { return host == "localhost" ? "127.0.0.1" : host; }

// The listening sockets of one of the kernel's tables (/proc/net/tcp or
// tcp6) on port: their local addresses as the table writes them.
std::vector<std::string> ListeningOn(const char* table, int port) {
  // A table that cannot be opened gives an empty list, the same as one with no match.
  std::vector<std::string> addresses;
  std::ifstream in(table);
  std::string line;
  // The table's first line is its column headings.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    std::size_t colon = local.find(':');
    if (state != "0A" || colon == std::string::npos) continue;
    // The port is in hex after the colon: 0100007F:1389 is port 5001, and 0100007F is what is
    // kept.
    if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) addresses.push_back(local.substr(0, colon));
  }
  return addresses;
}

// An IPv4 address as /proc/net/tcp writes it: the 32-bit word in the
// machine's own order, in hex.
std::string TableText(const in_addr& a) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(a.s_addr));
  return text;
}

// The table writes an IPv6 address as four such words in a row, each in the machine's order, so
// swapping is per word and not over all 16 bytes. On a little-endian machine ::1 ends in 01000000.
// memcpy reads each word without relying on the alignment of the bytes.
std::string TableText(const in6_addr& a) {
  std::string text;
  for (int word = 0; word < 4; ++word) {
    std::uint32_t value;
    std::memcpy(&value, a.s6_addr + 4 * word, 4);
    char part[16];
    std::snprintf(part, sizeof part, "%08X", static_cast<unsigned>(value));
    text += part;
  }
  return text;
}

}  // namespace

std::string EmulatorPort::Text() const {
  if (kind == Kind::kDevice) return path;
  // Brackets keep an IPv6 address's own colons apart from the one before the port.
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Compares the expansions for nodes 1 and 2 only. The address is not checked, so true does not
// mean that EmulatorPortFor accepts the pattern.
bool PatternHasNode(std::string_view pattern) {
  std::string wrong;
  std::optional<std::string> one = Expand(pattern, 1, &wrong), two = Expand(pattern, 2, &wrong);
  return one && two && *one != *two;
}

std::optional<EmulatorPort> EmulatorPortFor(std::string_view pattern, int node, std::string* wrong) {
  std::string local;
  // Gives the code below somewhere to write its reason when the caller wants none.
  if (wrong == nullptr) wrong = &local;
  if (Trim(pattern).empty()) {
    *wrong = std::string("is empty: ") + kExamples;
    return std::nullopt;
  }
  std::optional<std::string> text = Expand(pattern, node, wrong);
  if (!text) return std::nullopt;
  EmulatorPort port;
  // A path is taken as it stands; whether a device is there shows only on opening it or in
  // LooksListening.
  if ((*text)[0] == '/') {
    port.kind = EmulatorPort::Kind::kDevice;
    port.path = *text;
    return port;
  }
  std::string host, number;
  if ((*text)[0] == '[') {
    std::size_t close = text->find(']');
    // The size test comes before the index, so text ending at the ] is refused without reading
    // past it.
    if (close == std::string::npos || close + 1 >= text->size() || (*text)[close + 1] != ':') {
      *wrong = "is not [address]:port: " + std::string(kExamples);
      return std::nullopt;
    }
    host = text->substr(1, close - 1);
    number = text->substr(close + 2);
    if (!IsIpv6(host)) {
      *wrong = "names [" + host + "], which is not an IPv6 address: " + kExamples;
      return std::nullopt;
    }
  } else {
    // The last colon splits the text, so an IPv6 address without brackets, ::1:5001, gives the
    // host ::1 and is refused as not IPv4.
    std::size_t colon = text->rfind(':');
    if (colon == std::string::npos) {
      *wrong = "is neither address:port nor a device's path from /: " + std::string(kExamples);
      return std::nullopt;
    }
    host = text->substr(0, colon);
    number = text->substr(colon + 1);
    if (host != "localhost" && !IsIpv4(host)) {
      *wrong = "names the host " + host +
               ", which is not an IP address: give the emulator's address as numbers (an IPv6 one in [ ]), "
               "for example 127.0.0.1:{5000+node}";
      return std::nullopt;
    }
  }
  std::optional<int> value = platform::DecimalInRange(number, 0, 999999);
  if (!value || *value < 1 || *value > kMaxPort) {
    *wrong = "gives node " + std::to_string(node) + " the port " + number +
             ", and a port is a number from 1 to 65535: " + kExamples;
    return std::nullopt;
  }
  port.host = host;
  port.port = *value;
  return port;
}

int OpenEmulatorLink(const EmulatorPort& port, int timeout_ms, std::string* why) {
  if (port.kind == EmulatorPort::Kind::kDevice) {
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal.
    int fd = ::open(port.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *why = std::strerror(errno);
      return -1;
    }
    termios t;
    // Raw mode turns off echo, line buffering, CR translation and signal characters, which would
    // alter or swallow the call's bytes. A path that is not a terminal fails tcgetattr and is used
    // as it is.
    if (::tcgetattr(fd, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
  }
  std::string host = Numeric(port.host);
  bool v6 = host.find(':') != std::string::npos;
  // Large enough for either family; length tells connect how much of it is in use.
  sockaddr_storage address{};
  socklen_t length;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<std::uint16_t>(port.port));
    ::inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<std::uint16_t>(port.port));
    ::inet_pton(AF_INET, host.c_str(), &a->sin_addr);
    length = sizeof *a;
  }
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    // On a non-blocking socket EINPROGRESS means the connection is still being made; any other
    // error is final.
    if (errno != EINPROGRESS) {
      *why = std::strerror(errno);
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int ready;
    // A signal that interrupts the wait is not a failed connection, so the poll is repeated.
    while ((ready = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    // poll reports the socket ready whether the connection succeeded or failed; SO_ERROR tells
    // which, with 0 for success.
    int error = 0;
    socklen_t size = sizeof error;
    if (ready == 0) {
      error = ETIMEDOUT;
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
      error = errno;
    }
    if (error != 0) {
      *why = std::strerror(error);
      ::close(fd);
      return -1;
    }
  }
  // The descriptor is the caller's to close; on the failing paths it has been closed already.
  return fd;
}

Listening LooksListening(const EmulatorPort& port, std::string* detail, bool* every_interface) {
  bool ignored = false;
  if (every_interface == nullptr) every_interface = &ignored;
  *every_interface = false;
  if (port.kind == EmulatorPort::Kind::kDevice) {
    // stat follows symbolic links, so a link to a pty's device counts as the device.
    struct stat st;
    if (::stat(port.path.c_str(), &st) != 0) {
      *detail = port.path + ": " + std::strerror(errno);
      return Listening::kNo;
    }
    if (!S_ISCHR(st.st_mode)) {
      *detail = port.path + " is not a device";
      return Listening::kNo;
    }
    *detail = port.path + " is a device";
    return Listening::kYes;
  }
  if (!std::ifstream("/proc/net/tcp")) {
    *detail = "the kernel's table of TCP sockets (/proc/net/tcp) cannot be read";
    return Listening::kUnknown;
  }
  // The same translation as in OpenEmulatorLink, so both mean the same address by localhost; the
  // name itself would parse as neither family below.
  std::string host = Numeric(port.host);
  std::vector<std::string> v4 = ListeningOn("/proc/net/tcp", port.port), v6 = ListeningOn("/proc/net/tcp6", port.port);
  bool found = false;
  in_addr a4;
  in6_addr a6;
  in6_addr any6{};
  // Runs for each socket on the port even after a match, since a later entry may be the wildcard
  // one that sets every_interface.
  auto seen = [&](const std::string& address, const std::string& any, const std::string& own) {
    if (address == any) *every_interface = true;
    found = found || address == any || address == own;
  };
  if (::inet_pton(AF_INET, host.c_str(), &a4) == 1) {
    for (const std::string& address : v4) seen(address, "00000000", TableText(a4));
    // A socket on the IPv6 wildcard address also takes IPv4 connections unless it is set to IPv6
    // only, so it counts for an IPv4 address too.
    for (const std::string& address : v6) seen(address, TableText(any6), "");
  } else if (::inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
    for (const std::string& address : v6) seen(address, TableText(any6), TableText(a6));
  }
  *detail = found ? "something listens at " + port.Text() : "nothing listens at " + port.Text();
  return found ? Listening::kYes : Listening::kNo;
}

// Appends to the buffer, as the other writers here do, so it must be called before the call's
// first data.
void LinkFraming::Open(std::string& to_emulator) const {
  if (kind_ == EmulatorKind::kNullModem) to_emulator += "\xff\x03";
}

void LinkFraming::HangUp(std::string& to_emulator) const {
  // The length is given because the second byte is NUL, where a plain literal would end and leave
  // a lone 0xFF.
  if (kind_ == EmulatorKind::kNullModem) to_emulator += std::string("\xff\x00", 2);
}

void LinkFraming::ToEmulator(std::string_view data, std::string& to_emulator) const {
  if (kind_ == EmulatorKind::kModem) {
    to_emulator.append(data);
    return;
  }
  for (char c : data) {
    // Doubles a data byte 0xFF, so that the emulator does not read it and the byte after it as
    // modem lines: a FF b goes out as a FF FF b.
    if (c == '\xff') to_emulator += '\xff';
    to_emulator += c;
  }
}

void LinkFraming::FromEmulator(std::string_view bytes, std::string& data) {
  if (kind_ == EmulatorKind::kModem) {
    data.append(bytes);
    return;
  }
  for (char c : bytes) {
    // The flag is a member because a read may end between 0xFF and its second byte; the next call
    // then picks up the pair where it was cut.
    if (!after_escape_) {
      if (c == '\xff')
        after_escape_ = true;
      else
        data += c;
      continue;
    }
    after_escape_ = false;
    if (c == '\xff') {
      data += c;
      continue;
    }
    // The BBS's modem lines; a break comes to nothing here, as the caller's
    // side has no way to show it.
    bool dtr = (static_cast<unsigned char>(c) & 0x02) != 0;
    // FF 03 raises DTR and FF 01 then drops it, which is a hang-up; FF 00 before DTR was ever up
    // is not. Once set, hung_up_ stays set even if DTR rises again, and data after it is still
    // passed on.
    if (dtr) dtr_seen_ = true;
    if (!dtr && dtr_seen_) hung_up_ = true;
  }
}

}  // namespace call
