// The telnet protocol on a caller's connection, on libtelnet: the options
// the door offers, its answers, and the caller's data both ways. Used by
// the door's serial line (coded_line.h) and by DSZ.EXE's relay, so that
// the caller meets one protocol whichever program has the line.
//
// The door offers WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY and
// DO BINARY, takes SUPPRESS-GO-AHEAD from the caller as well, and refuses
// every other option. Nothing waits for an answer: data flows from the
// first byte, and a caller who never answers still has its session. Each
// option is negotiated as RFC 1143 has it, so an answer is never answered
// and a refusal never repeated; libtelnet only parses and escapes.
//
// Each direction follows where binary stands on it. To the caller: every
// 0xFF is doubled, and until the caller has agreed to receive binary a CR
// that a LF does not follow goes out as CR NUL (RFC 854). From the caller:
// negotiation, subnegotiations and commands never come out as data; IAC
// IAC is one 0xFF; while the caller does not send binary, CR NUL and CR LF
// are one CR. A subnegotiation ends at IAC SE, or at an IAC that begins
// another command.
//
// The door's own line (Role::kDoor) does a little more for the caller's
// screen and keys: a LF that does not follow a CR is the caller's Enter
// (CR), and AYT is answered with a line on the screen, after which the
// line the caller was on is shown again. A program's bytes (Role::kRelay)
// get nothing but the protocol's own coding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace platform {

// Where the door's offers stand on a connection, each on both sides: what
// the door does (ours) and what the caller does (theirs). Handed to the
// next program that takes the line, as text.
struct TelnetState {
  enum class Stand : std::uint8_t {
    kOff,    // refused, or never asked for
    kOn,     // agreed
    kAsked,  // offered or asked for, no answer yet
  };
  struct Sides {
    Stand ours = Stand::kOff;
    Stand theirs = Stand::kOff;
    friend bool operator==(const Sides&, const Sides&) = default;
  };
  Sides echo, sga, binary;

  // Every offer of the door answered yes.
  static TelnetState Agreed();
  // "echo=on/off sga=on/on binary=on/asked": each option, the door's side
  // first.
  std::string Text() const;
  // Text() read back; nullopt for anything else.
  static std::optional<TelnetState> FromText(std::string_view text);
  friend bool operator==(const TelnetState&, const TelnetState&) = default;
};

class TelnetCodec {
 public:
  enum class Role : std::uint8_t {
    kDoor,   // the door's text and the caller's keys
    kRelay,  // a program's bytes both ways
  };

  // A new connection: Offer() makes the offers.
  explicit TelnetCodec(Role role = Role::kDoor);
  // Another program's turn on a connection: the options stand as the one
  // before left them.
  TelnetCodec(Role role, const TelnetState& state);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // The door's offers, for the start of a connection.
  void Offer(std::string& to_peer);
  // Bytes from the caller: its data is appended to data, the answers the
  // protocol calls for to to_peer.
  void FromPeer(std::string_view bytes, std::string& data, std::string& to_peer);
  // The door's bytes for the caller, coded, appended to to_peer.
  void ToPeer(std::string_view bytes, std::string& to_peer);
  // The door waits for the caller after what it has sent: a caller that
  // refused SUPPRESS-GO-AHEAD gets GA (RFC 858), once after each output.
  void GoAhead(std::string& to_peer);
  // Before another program takes the line: what the last byte still owes
  // (the NUL after a CR) goes out, and the options as they stand.
  TelnetState HandOver(std::string& to_peer);

  TelnetState State() const;
  bool PeerSendsBinary() const { return theirs_[kBinary] == TelnetState::Stand::kOn; }
  bool SendsBinary() const { return ours_[kBinary] == TelnetState::Stand::kOn; }

 private:
  static constexpr std::uint8_t kBinary = 0, kEcho = 1, kSga = 3;
  using Stand = TelnetState::Stand;

  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Handle(const telnet_event_t& event);
  void Feed(std::uint8_t byte);
  void Negotiate(std::uint8_t verb, std::uint8_t option);
  void SendCommand(std::uint8_t verb, std::uint8_t option);
  // Data for the caller: CR NUL while the caller does not receive binary.
  void Send(std::string_view bytes);
  void AnswerAreYouThere();
  void Received(std::uint8_t byte);
  // A fresh libtelnet parser; the options are ours and stay.
  void Restart();

  Role role_;
  telnet_t* telnet_ = nullptr;
  std::string* data_ = nullptr;
  std::string* to_peer_ = nullptr;
  std::array<Stand, 256> ours_{};
  std::array<Stand, 256> theirs_{};
  bool after_cr_ = false;  // the caller's last data byte was CR
  bool owe_nul_ = false;   // our last data byte was a CR that needs its NUL or LF
  bool sent_since_go_ahead_ = false;
  // The door's line since its last LF, to show again after an AYT answer.
  std::string line_;
  // The last byte fed came out as data: the parser waits for the next
  // command.
  bool between_commands_ = false;
  bool data_given_ = false;
  // libtelnet's wrong turns, seen while one byte is fed.
  bool overflowed_ = false;
  bool compressing_ = false;
  bool cut_short_ = false;
};

}  // namespace platform
