// The telnet protocol on a caller's connection, on libtelnet: the options
// the door offers, its answers, and the caller's data both ways. Used by
// the door's serial line (telnet_line.h) and by DSZ.EXE's relay, so that
// the caller meets one protocol whichever program has the line.
//
// The door offers WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY and
// DO BINARY, takes SUPPRESS-GO-AHEAD from the caller as well, and refuses
// every other option. Nothing waits for an answer: data flows from the
// first byte, and a caller who never answers still has its session.
//
// From the caller: negotiation, subnegotiations and commands (AYT, IP,
// BRK, ...) never come out as data; IAC IAC is one 0xFF; while the caller
// does not send binary, CR NUL and CR LF are one CR. A subnegotiation ends
// at IAC SE, or at an IAC that begins another command. To the caller:
// every 0xFF is doubled and nothing else changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace platform {

class TelnetCodec {
 public:
  enum class Start {
    // A new connection: Offer() makes the offers, and CR NUL and CR LF are
    // one CR until the caller sends binary.
    kNew,
    // Another program's turn on a connection whose offers were made: they
    // are taken as agreed (binary both ways), so that late answers to them
    // are answered no more.
    kAgreed,
  };

  explicit TelnetCodec(Start start = Start::kNew);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // The door's offers, for the start of a connection.
  void Offer(std::string& to_peer);
  // Bytes from the caller: its data is appended to data, the answers the
  // protocol calls for to to_peer.
  void FromPeer(std::string_view bytes, std::string& data, std::string& to_peer);
  // The door's bytes for the caller, escaped, appended to to_peer.
  void ToPeer(std::string_view bytes, std::string& to_peer);

  bool PeerSendsBinary() const { return peer_binary_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Handle(const telnet_event_t& event);
  void Feed(std::uint8_t byte);
  // A fresh libtelnet state with the options in force carried over.
  void Restart();

  telnet_t* telnet_ = nullptr;
  std::string* data_ = nullptr;
  std::string* to_peer_ = nullptr;
  std::string discarded_;
  bool peer_binary_ = false;
  bool after_cr_ = false;
  // libtelnet's wrong turns, seen while one byte is fed.
  bool overflowed_ = false;
  bool compressing_ = false;
  bool cut_short_ = false;
  // Options in force, to carry over when libtelnet has to start afresh.
  std::array<bool, 256> ours_{};
  std::array<bool, 256> theirs_{};
};

}  // namespace platform
