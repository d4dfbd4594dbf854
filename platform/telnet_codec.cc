#include "platform/telnet_codec.h"

#include <stddef.h>  // libtelnet.h uses size_t without including it

#include <libtelnet.h>

#include <cstring>
#include <new>
#include <vector>

namespace platform {
namespace {

constexpr char kCr = 13, kLf = 10, kNul = 0;
using Stand = TelnetState::Stand;

// What the caller sees when it asks whether the door is still there.
constexpr std::string_view kHereAnswer = "\r\n[Listara is here]\r\n";
// How much of the door's current line is kept to show again after it.
constexpr std::size_t kLineKept = 255;

telnet_t* NewParser(void* self, telnet_event_handler_t handler) {
  // Proxy mode: every negotiation comes to us as it is, and libtelnet
  // sends nothing by itself; the options are ours to keep (RFC 1143).
  telnet_t* telnet = telnet_init(nullptr, handler, TELNET_FLAG_PROXY, self);
  if (telnet == nullptr) throw std::bad_alloc();
  return telnet;
}

// The options of the state, by name and by code.
struct Named {
  std::string_view name;
  TelnetState::Sides TelnetState::*sides;
  std::uint8_t option;
};
constexpr Named kNamed[] = {
    {"echo", &TelnetState::echo, TELNET_TELOPT_ECHO},
    {"sga", &TelnetState::sga, TELNET_TELOPT_SGA},
    {"binary", &TelnetState::binary, TELNET_TELOPT_BINARY},
};
constexpr std::string_view kStandNames[] = {"off", "on", "asked"};

std::optional<Stand> StandNamed(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kStandNames); ++i)
    if (name == kStandNames[i]) return static_cast<Stand>(i);
  return std::nullopt;
}

}  // namespace

TelnetState TelnetState::Agreed() {
  TelnetState state;
  state.echo.ours = state.sga.ours = state.binary.ours = state.binary.theirs = Stand::kOn;
  return state;
}

std::string TelnetState::Text() const {
  std::string text;
  for (const Named& n : kNamed) {
    const Sides& s = this->*n.sides;
    if (!text.empty()) text += ' ';
    text += std::string(n.name) + "=" + std::string(kStandNames[static_cast<int>(s.ours)]) + "/" +
            std::string(kStandNames[static_cast<int>(s.theirs)]);
  }
  return text;
}

std::optional<TelnetState> TelnetState::FromText(std::string_view text) {
  TelnetState state;
  bool seen[std::size(kNamed)] = {};
  while (!text.empty()) {
    std::size_t end = text.find(' ');
    std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::size_t equals = word.find('='), slash = word.find('/');
    if (equals == std::string_view::npos || slash == std::string_view::npos || slash < equals) return std::nullopt;
    std::optional<Stand> ours = StandNamed(word.substr(equals + 1, slash - equals - 1));
    std::optional<Stand> theirs = StandNamed(word.substr(slash + 1));
    std::size_t which = 0;
    while (which < std::size(kNamed) && kNamed[which].name != word.substr(0, equals)) ++which;
    if (!ours || !theirs || which == std::size(kNamed) || seen[which]) return std::nullopt;
    seen[which] = true;
    state.*kNamed[which].sides = {*ours, *theirs};
  }
  for (bool s : seen)
    if (!s) return std::nullopt;
  return state;
}

TelnetCodec::TelnetCodec(Role role) : role_(role), telnet_(NewParser(this, OnEvent)) {}

TelnetCodec::TelnetCodec(Role role, const TelnetState& state) : TelnetCodec(role) {
  for (const Named& n : kNamed) {
    ours_[n.option] = (state.*n.sides).ours;
    theirs_[n.option] = (state.*n.sides).theirs;
  }
}

TelnetCodec::~TelnetCodec() { telnet_free(telnet_); }

TelnetState TelnetCodec::State() const {
  TelnetState state;
  for (const Named& n : kNamed) state.*n.sides = {ours_[n.option], theirs_[n.option]};
  return state;
}

void TelnetCodec::Offer(std::string& to_peer) {
  to_peer_ = &to_peer;
  for (std::uint8_t option : {kEcho, kSga, kBinary}) {
    ours_[option] = Stand::kAsked;
    SendCommand(TELNET_WILL, option);
  }
  theirs_[kBinary] = Stand::kAsked;
  SendCommand(TELNET_DO, kBinary);
  to_peer_ = nullptr;
}

void TelnetCodec::FromPeer(std::string_view bytes, std::string& data, std::string& to_peer) {
  data_ = &data;
  to_peer_ = &to_peer;
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    // While libtelnet's parser is between commands, a byte that begins
    // none is data, as libtelnet would give it: a run of data goes by
    // without a call each.
    if (between_commands_ && byte != TELNET_IAC) {
      Received(byte);
      continue;
    }
    data_given_ = false;
    Feed(byte);
    between_commands_ = data_given_;
  }
  data_ = nullptr;
  to_peer_ = nullptr;
}

void TelnetCodec::ToPeer(std::string_view bytes, std::string& to_peer) {
  if (bytes.empty()) return;
  to_peer_ = &to_peer;
  Send(bytes);
  to_peer_ = nullptr;
  sent_since_go_ahead_ = true;
  if (role_ != Role::kDoor) return;
  std::size_t lf = bytes.rfind(kLf);
  if (lf != std::string_view::npos) {
    line_.assign(bytes.substr(lf + 1));
  } else {
    line_.append(bytes);
  }
  if (line_.size() > kLineKept) line_.erase(0, line_.size() - kLineKept);
}

void TelnetCodec::GoAhead(std::string& to_peer) {
  if (ours_[kSga] != Stand::kOff || !sent_since_go_ahead_) return;
  to_peer_ = &to_peer;
  SendCommand(TELNET_GA, 0);
  to_peer_ = nullptr;
}

TelnetState TelnetCodec::HandOver(std::string& to_peer) {
  if (owe_nul_) to_peer += kNul;
  owe_nul_ = false;
  return State();
}

// The bytes go to libtelnet for escaping; a CR waits for the byte after it
// to know whether it owes a NUL.
void TelnetCodec::Send(std::string_view bytes) {
  if (SendsBinary()) {  // a download's bytes: libtelnet's doubling is all
    owe_nul_ = false;
    telnet_send(telnet_, bytes.data(), bytes.size());
    return;
  }
  std::string coded;
  coded.reserve(bytes.size() + 1);
  for (char c : bytes) {
    if (owe_nul_ && c != kLf) coded += kNul;
    owe_nul_ = c == kCr;
    coded += c;
  }
  telnet_send(telnet_, coded.data(), coded.size());
}

// A command for the caller; a data CR before it gets its NUL first. GA
// takes no option.
void TelnetCodec::SendCommand(std::uint8_t verb, std::uint8_t option) {
  std::string bytes;
  if (owe_nul_) bytes += kNul;
  owe_nul_ = false;
  bytes += static_cast<char>(TELNET_IAC);
  bytes += static_cast<char>(verb);
  if (verb != TELNET_GA) bytes += static_cast<char>(option);
  if (to_peer_ != nullptr) *to_peer_ += bytes;
  if (verb == TELNET_GA) sent_since_go_ahead_ = false;
}

// RFC 1143, for the options the door offers: an answer to an offer is
// not answered, an option already where it is asked to be is left alone,
// and a request for anything else is refused once per request.
void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option) {
  bool ours = verb == TELNET_DO || verb == TELNET_DONT;
  bool on = verb == TELNET_DO || verb == TELNET_WILL;
  Stand& stand = ours ? ours_[option] : theirs_[option];
  // The door echoes, suppresses go-ahead and sends binary itself; the
  // caller may suppress go-ahead and send binary.
  bool wanted = ours ? (option == kEcho || option == kSga || option == kBinary)
                     : (option == kSga || option == kBinary);
  Stand before = stand;
  switch (stand) {
    case Stand::kAsked:
      stand = on ? Stand::kOn : Stand::kOff;
      break;
    case Stand::kOn:
      if (!on) {
        stand = Stand::kOff;
        SendCommand(ours ? TELNET_WONT : TELNET_DONT, option);
      }
      break;
    case Stand::kOff:
      if (!on) break;
      if (wanted) stand = Stand::kOn;
      SendCommand(ours ? (wanted ? TELNET_WILL : TELNET_WONT) : (wanted ? TELNET_DO : TELNET_DONT), option);
      break;
  }
  if (option == kBinary && before != stand) {
    if (ours) owe_nul_ = false;
    else after_cr_ = false;
  }
}

// One byte at a time, so that each of libtelnet's wrong turns is seen at
// the byte that takes it.
void TelnetCodec::Feed(std::uint8_t byte) {
  overflowed_ = false;
  compressing_ = false;
  cut_short_ = false;
  char c = static_cast<char>(byte);
  telnet_recv(telnet_, &c, 1);
  if (cut_short_) {
    // An IAC inside a subnegotiation that neither doubles an FFh nor ends
    // it begins a command. After some subnegotiations (NEW-ENVIRON, MSSP)
    // libtelnet drops that command's byte and takes the next data byte for
    // it instead: start afresh and give it the command whole.
    Restart();
    cut_short_ = false;
    const char command[] = {static_cast<char>(TELNET_IAC), c};
    telnet_recv(telnet_, command, sizeof command);
  } else if (compressing_) {
    // A caller's IAC SB COMPRESS2 IAC SE makes libtelnet inflate all that
    // follows, though compression was never agreed: start afresh instead.
    Restart();
  } else if (overflowed_) {
    // Past its buffer libtelnet drops out of the subnegotiation and would
    // pass the rest of it on as data; put it back in one (its end is
    // ignored like the whole).
    static constexpr char kReenter[] = {static_cast<char>(TELNET_IAC), static_cast<char>(TELNET_SB),
                                        static_cast<char>(TELNET_TELOPT_BINARY)};
    std::string* data = data_;
    data_ = nullptr;
    telnet_recv(telnet_, kReenter, sizeof kReenter);
    data_ = data;
  }
}

void TelnetCodec::Restart() {
  telnet_free(telnet_);
  telnet_ = NewParser(this, OnEvent);
  between_commands_ = false;
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetCodec*>(self)->Handle(*event);
}

void TelnetCodec::Received(std::uint8_t byte) {
  bool after_cr = after_cr_;
  after_cr_ = byte == kCr;
  if (!PeerSendsBinary()) {
    // The network's end of line: CR NUL and CR LF are the caller's CR.
    if (after_cr && (byte == kNul || byte == kLf)) {
      after_cr_ = false;
      return;
    }
  }
  // A client that sends its Enter as a LF alone.
  if (role_ == Role::kDoor && byte == kLf && !after_cr) byte = kCr;
  *data_ += static_cast<char>(byte);
}

// One line to see, then the line the caller was on as it was, so that a
// prompt looks as before; a caller that waits for GA gets it after.
void TelnetCodec::AnswerAreYouThere() {
  Send(kHereAnswer);
  Send(line_);
  if (ours_[kSga] == Stand::kOff) SendCommand(TELNET_GA, 0);
}

void TelnetCodec::Handle(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      if (data_ == nullptr || overflowed_ || compressing_ || cut_short_) return;
      for (std::size_t i = 0; i < event.data.size; ++i) Received(static_cast<std::uint8_t>(event.data.buffer[i]));
      data_given_ = true;
      return;
    case TELNET_EV_SEND:
      if (to_peer_ != nullptr) to_peer_->append(event.data.buffer, event.data.size);
      return;
    case TELNET_EV_WILL:
      Negotiate(TELNET_WILL, event.neg.telopt);
      return;
    case TELNET_EV_WONT:
      Negotiate(TELNET_WONT, event.neg.telopt);
      return;
    case TELNET_EV_DO:
      Negotiate(TELNET_DO, event.neg.telopt);
      return;
    case TELNET_EV_DONT:
      Negotiate(TELNET_DONT, event.neg.telopt);
      return;
    case TELNET_EV_IAC:
      // Are you there? On the door's line the caller gets a line to see;
      // in a program's bytes it would be noise in a transfer.
      // A command that cut a subnegotiation short comes again whole (Feed).
      if (cut_short_) return;
      if (event.iac.cmd == TELNET_AYT && role_ == Role::kDoor && data_ != nullptr) AnswerAreYouThere();
      return;
    case TELNET_EV_COMPRESS:
      if (event.compress.state != 0) compressing_ = true;
      return;
    case TELNET_EV_WARNING:
      // libtelnet 0.21 leaves the code of a warning unset (reading it is
      // undefined); its text names the overflow.
      if (event.error.msg != nullptr && std::strstr(event.error.msg, "buffer size limit") != nullptr)
        overflowed_ = true;
      if (event.error.msg != nullptr && std::strstr(event.error.msg, "unexpected byte after IAC inside SB") != nullptr)
        cut_short_ = true;
      return;
    default:
      // Other commands (IP, BRK, DM, GA, ...), subnegotiations and errors:
      // the caller's screen is the door's, so nothing is answered or
      // passed on.
      return;
  }
}

}  // namespace platform
