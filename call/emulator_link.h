// The serial port of a node's BBS in a DOS emulator, as listara-call
// reaches it: a TCP port where the emulator's COM1 answers each connection
// as a call (DOSBox's modem or nullmodem backend), or a pty the emulator
// gives its COM1 (dosemu2's pts). EMULATOR names it for every node of the
// pool with one pattern:
//     127.0.0.1:{5000+node}      node 1 on port 5001, node 2 on 5002, ...
//     /run/listara/com{node}     a pty's path
// {node} is the node's number, {N+node} (or {node+N}) that plus N.
//
// What the link carries depends on the emulator's backend: a modem's link
// is the call itself (the carrier is up while it is), and its bytes are the
// caller's as they are. DOSBox's nullmodem (not transparent) carries the
// modem lines in the same stream: 0xFF escapes, 0xFF 0xFF is one data byte
// 0xFF, and 0xFF with another byte is the far side's RTS (bit 0), DTR
// (bit 1) and a break (bit 2). The BBS then sees our DTR as its DSR, and
// its dropping DTR is its hang-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace call {

enum class EmulatorKind { kModem, kNullModem };

struct EmulatorPort {
  enum class Kind { kTcp, kDevice };
  Kind kind = Kind::kTcp;
  std::string host;  // kTcp: a numeric address or localhost, as written (no brackets)
  int port = 0;      // kTcp
  std::string path;  // kDevice
  // "127.0.0.1:5001", "[::1]:5001", "/run/listara/com1".
  std::string Text() const;
};

// The port the pattern names for node, or nullopt with what is wrong (in
// words that follow "EMULATOR=pattern ").
std::optional<EmulatorPort> EmulatorPortFor(std::string_view pattern, int node, std::string* wrong);
// Whether the pattern gives each node a port of its own.
bool PatternHasNode(std::string_view pattern);

// The link for a call: a TCP connection (given up after timeout_ms), or the
// pty opened raw. Non-blocking, close-on-exec. -1 with why (the host's
// reason) when it cannot be had.
int OpenEmulatorLink(const EmulatorPort& port, int timeout_ms, std::string* why);

enum class Listening { kYes, kNo, kUnknown };
// Whether something listens at the port now, without connecting to it (a
// connection to an emulator's modem is a call): the kernel's table of
// listening TCP sockets; for a pty, whether the path is a device there.
// detail says what was found, for --check and --who; every_interface,
// when given, whether the socket listens on every interface (DOSBox's does).
Listening LooksListening(const EmulatorPort& port, std::string* detail, bool* every_interface = nullptr);

// The modem lines in the link's stream, for a nullmodem; nothing for a
// modem, whose link carries the bytes alone.
class LinkFraming {
 public:
  explicit LinkFraming(EmulatorKind kind) : kind_(kind) {}
  // The call is up: our DTR and RTS, which the BBS reads as DSR and CTS.
  void Open(std::string& to_emulator) const;
  // The caller is gone: DTR down (the BBS's DSR drops) before the link closes.
  void HangUp(std::string& to_emulator) const;
  // The caller's data bytes for the link.
  void ToEmulator(std::string_view data, std::string& to_emulator) const;
  // The link's bytes: the BBS's data, appended to data.
  void FromEmulator(std::string_view bytes, std::string& data);
  // The BBS dropped DTR after it had raised it: it has hung up.
  bool BbsHungUp() const { return hung_up_; }

 private:
  EmulatorKind kind_;
  bool after_escape_ = false;
  bool dtr_seen_ = false;
  bool hung_up_ = false;
};

}  // namespace call
