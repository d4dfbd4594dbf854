#include "platform/telnet_codec.h"

#include <stddef.h>  // libtelnet.h uses size_t without including it

#include <libtelnet.h>

#include <cstring>
#include <new>

namespace platform {
namespace {

constexpr std::uint8_t kCr = 13, kLf = 10, kNul = 0;

// What the door takes: it echoes and suppresses go-ahead itself, and binary
// goes both ways; the caller may suppress go-ahead too. libtelnet refuses
// whatever is not here.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

telnet_t* NewTracker(void* self, telnet_event_handler_t handler) {
  telnet_t* telnet = telnet_init(kOptions, handler, 0, self);
  if (telnet == nullptr) throw std::bad_alloc();
  return telnet;
}

}  // namespace

TelnetCodec::TelnetCodec(Start start) : telnet_(NewTracker(this, OnEvent)) {
  if (start == Start::kAgreed) {
    ours_[TELNET_TELOPT_ECHO] = ours_[TELNET_TELOPT_SGA] = ours_[TELNET_TELOPT_BINARY] = true;
    theirs_[TELNET_TELOPT_BINARY] = true;
    Restart();
  }
}

TelnetCodec::~TelnetCodec() { telnet_free(telnet_); }

void TelnetCodec::Offer(std::string& to_peer) {
  to_peer_ = &to_peer;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  to_peer_ = nullptr;
}

void TelnetCodec::FromPeer(std::string_view bytes, std::string& data, std::string& to_peer) {
  data_ = &data;
  to_peer_ = &to_peer;
  for (char c : bytes) Feed(static_cast<std::uint8_t>(c));
  data_ = nullptr;
  to_peer_ = nullptr;
}

void TelnetCodec::ToPeer(std::string_view bytes, std::string& to_peer) {
  to_peer_ = &to_peer;
  telnet_send(telnet_, bytes.data(), bytes.size());
  to_peer_ = nullptr;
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
  telnet_ = NewTracker(this, OnEvent);
  // The options in force come back as if just agreed; the answers that
  // agreeing calls for were given long ago and are not sent again.
  std::string* data = data_;
  std::string* to_peer = to_peer_;
  data_ = nullptr;
  to_peer_ = nullptr;
  std::array<bool, 256> ours = ours_, theirs = theirs_;
  for (int option = 0; option < 256; ++option) {
    for (unsigned char verb : {TELNET_DO, TELNET_WILL}) {
      if (!(verb == TELNET_DO ? ours : theirs)[option]) continue;
      const char agreed[] = {static_cast<char>(TELNET_IAC), static_cast<char>(verb), static_cast<char>(option)};
      telnet_recv(telnet_, agreed, sizeof agreed);
    }
  }
  discarded_.clear();
  data_ = data;
  to_peer_ = to_peer;
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetCodec*>(self)->Handle(*event);
}

void TelnetCodec::Handle(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA: {
      if (data_ == nullptr || overflowed_ || compressing_ || cut_short_) return;
      for (std::size_t i = 0; i < event.data.size; ++i) {
        auto byte = static_cast<std::uint8_t>(event.data.buffer[i]);
        if (peer_binary_) {
          *data_ += static_cast<char>(byte);
          continue;
        }
        // The network's end of line: CR NUL and CR LF are the caller's CR.
        if (after_cr_ && (byte == kNul || byte == kLf)) {
          after_cr_ = false;
          continue;
        }
        after_cr_ = byte == kCr;
        *data_ += static_cast<char>(byte);
      }
      return;
    }
    case TELNET_EV_SEND:
      (to_peer_ ? *to_peer_ : discarded_).append(event.data.buffer, event.data.size);
      return;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
      theirs_[event.neg.telopt] = event.type == TELNET_EV_WILL;
      if (event.neg.telopt == TELNET_TELOPT_BINARY) {
        peer_binary_ = event.type == TELNET_EV_WILL;
        after_cr_ = false;
      }
      return;
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
      ours_[event.neg.telopt] = event.type == TELNET_EV_DO;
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
      // Commands (AYT, IP, BRK, ...), subnegotiations and errors: the
      // caller's screen is the door's, so nothing is answered or passed on.
      return;
  }
}

}  // namespace platform
