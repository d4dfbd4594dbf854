#include "call/emulator_call.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "call/door_runner.h"
#include "call/handover.h"
#include "platform/program_exec.h"
#include "platform/serial_line_host.h"
#include "platform/telnet_codec.h"

namespace call {
namespace {

// How often the node's directory is looked at for the request: with
// inotify's events, now and then in case one went missing; without them,
// often enough that the door follows the request at once.
constexpr int kLookWithEventsMs = 1000;
constexpr int kLookMs = 150;
// The BBS's text before the door has reached the caller once nothing more
// has come for this long (or the BBS talks on, and the rest is held).
constexpr int kHandOverQuietMs = 100;
constexpr int kHandOverMaxMs = 1000;
// A hang-up: DOS has stopped writing to the link once nothing has come for
// this long. Long enough for the gaps between two lines of a batch file,
// short enough that the BBS sees its carrier go within a second or so.
constexpr int kHangUpQuietMs = 200;
constexpr int kHangUpMaxMs = 5000;
// What is on its way to the caller before the door takes the connection.
constexpr int kFlushMs = 2000;
// Each side is read only while what it has for the other is below this.
constexpr std::size_t kBufferMax = 64 * 1024;
// What the BBS sends while the door runs is held up to this much.
constexpr std::size_t kHeldMax = 64 * 1024;
constexpr std::size_t kChunk = 16 * 1024;

enum class Outcome { kGoOn, kCallerGone, kEmulatorGone, kStopped, kFailed };

bool IsStop(int signal) { return signal == SIGTERM || signal == SIGHUP || signal == SIGINT; }

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

class Relay {
 public:
  Relay(NodeCall& call, int link, const EmulatorPort& port)
      : c_(call), link_(link), port_(port), framing_(call.s.emulator_kind), dir_(call.s.NodeDir(call.node)) {}
  ~Relay() {
    if (link_ >= 0) ::close(link_);
    if (watch_ >= 0) ::close(watch_);
    if (signals_ >= 0) ::close(signals_);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  int Run();

 private:
  Outcome RelayLoop();
  Outcome LookForRequest();
  Outcome HandOver(const Request& request);
  Outcome DrainToCaller();
  bool DrainAndDiscard();
  int Finish(Outcome outcome);
  void HangUpLink();

  bool ReadCaller();
  bool ReadLink();
  bool HoldLink();
  void ToCaller(std::string_view data);
  bool FlushCaller();
  bool FlushCallerFor(int ms);
  bool FlushLink();
  bool Answer(Reply reply);
  void SkipEvents();
  Outcome Stopped(int signal);

  NodeCall& c_;
  int link_;
  EmulatorPort port_;
  LinkFraming framing_;
  std::string dir_;
  std::unique_ptr<platform::TelnetCodec> codec_;
  bool caller_is_socket_ = true;
  int watch_ = -1;    // inotify on the node's directory
  int signals_ = -1;  // the stop signals
  int look_ms_ = kLookMs;
  long long next_look_ = 0;
  long long started_ = 0;
  std::string to_caller_, to_emulator_;
  std::string held_;        // the BBS's bytes while the door runs
  std::size_t dropped_ = 0;  // and those beyond what is held
  bool request_open_ = false;  // a request taken and not yet answered
  bool replied_hung_up_ = false;
  std::string where_ = "at the BBS";
  std::string stop_;  // the signal that stopped the call
};

int Relay::Run() {
  started_ = NowMs();
  c_.lock.Record(c_.holder);
  struct stat st;
  caller_is_socket_ = ::fstat(c_.connection, &st) != 0 || S_ISSOCK(st.st_mode);
  watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0 && ::inotify_add_watch(watch_, dir_.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) >= 0) {
    look_ms_ = kLookWithEventsMs;
  } else if (watch_ >= 0) {
    ::close(watch_);
    watch_ = -1;
  }
  signals_ = StopSignalDescriptor();
  c_.journal.Line(c_.node, "call", c_.Who() + " relayed to the BBS's emulator at " + port_.Text() + " (" +
                                       (c_.s.emulator_kind == EmulatorKind::kModem ? "modem" : "nullmodem") + ")");
  if (c_.s.line == LineMode::kTelnet) {
    codec_ = std::make_unique<platform::TelnetCodec>(platform::TelnetCodec::Role::kRelay);
    codec_->Offer(to_caller_);
  }
  framing_.Open(to_emulator_);
  next_look_ = NowMs();
  return Finish(RelayLoop());
}

Outcome Relay::RelayLoop() {
  for (;;) {
    short caller_events = POLLRDHUP | (to_emulator_.size() < kBufferMax ? POLLIN : 0) | (to_caller_.empty() ? 0 : POLLOUT);
    short link_events = (to_caller_.size() < kBufferMax ? POLLIN : 0) | (to_emulator_.empty() ? 0 : POLLOUT);
    pollfd p[4] = {{c_.connection, caller_events, 0}, {link_, link_events, 0}, {watch_, POLLIN, 0}, {signals_, POLLIN, 0}};
    int timeout = static_cast<int>(std::max(0LL, next_look_ - NowMs()));
    if (::poll(p, 4, timeout) < 0 && errno != EINTR) return Outcome::kFailed;
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) && !ReadCaller()) return Outcome::kCallerGone;
    if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadLink()) return Outcome::kEmulatorGone;
    if (!FlushCaller()) return Outcome::kCallerGone;
    if (!FlushLink()) return Outcome::kEmulatorGone;
    if (p[3].revents & POLLIN) {
      if (int signal = TakeStopSignal(signals_); IsStop(signal)) return Stopped(signal);
    }
    bool look = NowMs() >= next_look_;
    if (p[2].revents & POLLIN) {
      SkipEvents();
      look = true;
    }
    if (look) {
      next_look_ = NowMs() + look_ms_;
      if (Outcome o = LookForRequest(); o != Outcome::kGoOn) return o;
    }
  }
}

// socat's SIGTERM after the caller has gone is the caller's hang-up.
Outcome Relay::Stopped(int signal) {
  if (signal == SIGTERM && ConnectionGone(c_.connection)) return Outcome::kCallerGone;
  stop_ = platform::SignalName(signal);
  c_.journal.Line(c_.node, "stop", stop_ + ": the call is ended");
  return Outcome::kStopped;
}

Outcome Relay::LookForRequest() {
  Request request = TakeRequest(dir_, c_.node);
  if (request.state == RequestState::kNone) return Outcome::kGoOn;
  if (!request.removed) {
    c_.journal.Line(c_.node, "failure", request.path + " cannot be removed (" + request.remove_failure +
                                            "): the BBS's batch file would meet it again, so the call is ended");
    request_open_ = true;
    return Outcome::kFailed;
  }
  if (request.state != RequestState::kValid) {
    std::string held = HeldText(request);
    c_.journal.Line(c_.node, "warning", request.path + " " + request.reason +
                                            (held.empty() ? "" : " (it held \"" + held + "\")") +
                                            ": answered back, without the door");
    return Answer(Reply::kBack) ? Outcome::kGoOn : Outcome::kFailed;
  }
  request_open_ = true;
  return HandOver(request);
}

Outcome Relay::HandOver(const Request& request) {
  c_.journal.Line(c_.node, "door", "the BBS asked for the door (" + request.path + ")");
  if (std::string failure; !MarkDoorRunning(dir_, &failure))
    c_.journal.Line(c_.node, "warning", failure + ": should this call die, its BBS would wait for the next call");
  // From here on the caller's keys are the door's: the caller is not read.
  where_ = "during the hand-over to the door";
  if (Outcome o = DrainToCaller(); o != Outcome::kGoOn) return o;
  // The door's line goes on from where the options stand: the caller does
  // not answer again what it has agreed to.
  std::vector<std::string> more;
  if (codec_) more.push_back(platform::TelnetStateSetting(1) + "=" + codec_->HandOver(to_caller_).Text());
  if (!FlushCallerFor(kFlushMs)) {
    if (ConnectionGone(c_.connection)) return Outcome::kCallerGone;
    c_.journal.Line(c_.node, "warning", std::to_string(to_caller_.size()) +
                                            " bytes of the BBS's text did not reach the caller before the door");
    to_caller_.clear();
  }
  std::string why;
  pid_t door = c_.StartNodeDoor(&why, more);
  if (door < 0) {
    c_.journal.Line(c_.node, "failure", why + "; the BBS is answered back, and the caller is at the BBS again");
    where_ = "at the BBS";
    ToCaller(kDoorNotAvailableLine);
    return Answer(Reply::kBack) ? Outcome::kGoOn : Outcome::kFailed;
  }
  c_.journal.Line(c_.node, "door", "the door is process " + std::to_string(door) + ", on the drop file the BBS wrote in " +
                                       dir_);
  where_ = "in the door";
  DoorEnd end = WaitForDoor(door, c_.connection, [this](const std::string& text) { c_.journal.Line(c_.node, "stop", text); },
                            DoorWatch{link_, [this] { return HoldLink(); }});
  c_.lock.Record(c_.holder);
  SkipEvents();
  std::string how = "the door " +
                    (end.signal != 0 ? "was ended by " + platform::SignalName(end.signal)
                                     : "ended with exit status " + std::to_string(end.exit_status)) +
                    " after " + DurationText(end.ms);
  if (ConnectionGone(c_.connection)) {
    c_.journal.Line(c_.node, "door", how);
    return Outcome::kCallerGone;
  }
  // The sysop's stop reached the door through us: the call ends with it.
  if (end.passed_on != 0) {
    c_.journal.Line(c_.node, "door", how);
    stop_ = platform::SignalName(end.passed_on);
    return Outcome::kStopped;
  }
  if (link_ < 0 || framing_.BbsHungUp()) {
    c_.journal.Line(c_.node, "door", how);
    return Outcome::kEmulatorGone;
  }
  if (!Answer(Reply::kBack)) return Outcome::kFailed;
  c_.journal.Line(c_.node, "door", how + "; the caller is back at the BBS");
  if (dropped_ > 0)
    c_.journal.Line(c_.node, "warning", "the BBS sent " + std::to_string(held_.size() + dropped_) +
                                            " bytes while the door ran; the last " + std::to_string(dropped_) +
                                            " of them were dropped");
  ToCaller(held_);
  held_.clear();
  dropped_ = 0;
  where_ = "at the BBS";
  return Outcome::kGoOn;
}

// What the BBS has sent goes to the caller until it stops; the caller is
// watched for a hang-up, never read.
Outcome Relay::DrainToCaller() {
  long long end = NowMs() + kHandOverMaxMs;
  long long quiet_until = NowMs() + kHandOverQuietMs;
  for (;;) {
    long long now = NowMs();
    if ((now >= quiet_until && to_caller_.empty()) || now >= end) return Outcome::kGoOn;
    short caller_events = POLLRDHUP | (to_caller_.empty() ? 0 : POLLOUT);
    short link_events = (to_caller_.size() < kBufferMax ? POLLIN : 0) | (to_emulator_.empty() ? 0 : POLLOUT);
    pollfd p[3] = {{c_.connection, caller_events, 0}, {link_, link_events, 0}, {signals_, POLLIN, 0}};
    long long until = to_caller_.empty() ? std::min(quiet_until, end) : end;
    if (::poll(p, 3, static_cast<int>(std::max(0LL, until - now))) < 0 && errno != EINTR) return Outcome::kFailed;
    if (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) return Outcome::kCallerGone;
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!ReadLink()) return Outcome::kEmulatorGone;
      quiet_until = NowMs() + kHandOverQuietMs;
    }
    if (!FlushCaller()) return Outcome::kCallerGone;
    if (!FlushLink()) return Outcome::kEmulatorGone;
    if (p[2].revents & POLLIN) {
      if (int signal = TakeStopSignal(signals_); IsStop(signal)) return Stopped(signal);
    }
  }
}

// Reads the link until DOS has stopped writing, what it wrote dropped;
// false when it was still writing when the time was up.
bool Relay::DrainAndDiscard() {
  long long end = NowMs() + kHangUpMaxMs;
  long long quiet_until = NowMs() + kHangUpQuietMs;
  while (link_ >= 0) {
    long long now = NowMs();
    if (now >= quiet_until) return true;
    if (now >= end) return false;
    pollfd p{link_, static_cast<short>(POLLIN | (to_emulator_.empty() ? 0 : POLLOUT)), 0};
    if (::poll(&p, 1, static_cast<int>(std::min(quiet_until, end) - now)) < 0 && errno != EINTR) return true;
    if ((p.revents & POLLOUT) && !FlushLink()) return true;
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char chunk[kChunk];
    ssize_t n = ::read(link_, chunk, sizeof chunk);
    if (n > 0) {
      quiet_until = NowMs() + kHangUpQuietMs;
    } else if (n == 0 || !WouldBlock()) {
      ::close(link_);
      link_ = -1;
    }
  }
  return true;
}

// The caller is gone: the BBS is to see its carrier drop.
void Relay::HangUpLink() {
  if (link_ >= 0) {
    framing_.HangUp(to_emulator_);
    FlushLink();
    if (!DrainAndDiscard())
      c_.journal.Line(c_.node, "warning", "DOS still wrote to the link " + std::to_string(kHangUpMaxMs / 1000) +
                                              " s after the caller had gone; it was closed nonetheless");
  }
  if (link_ >= 0) ::close(link_);
  link_ = -1;
  // An open request, or one written meanwhile: its BBS waits for a caller
  // who is gone.
  Request late = TakeRequest(dir_, c_.node);
  if (late.state != RequestState::kNone) request_open_ = true;
  if (request_open_ && Answer(Reply::kHungUp)) replied_hung_up_ = true;
}

int Relay::Finish(Outcome outcome) {
  std::string how;
  int status = 0;
  switch (outcome) {
    case Outcome::kGoOn:
    case Outcome::kCallerGone:
      HangUpLink();
      how = "the caller hung up " + where_ + "; the link to the BBS was drained and closed" +
            (replied_hung_up_ ? ", and its request answered hung up" : "");
      ::close(c_.connection);
      break;
    case Outcome::kEmulatorGone:
      FlushCallerFor(1000);
      how = framing_.BbsHungUp() ? "the BBS hung up (it dropped DTR) " + where_
                                 : "the BBS ended the call " + where_ + " (the emulator closed the link)";
      if (link_ >= 0) ::close(link_);
      link_ = -1;
      if (request_open_ && Answer(Reply::kHungUp)) how += "; its request was answered hung up";
      TellAndClose(c_.connection, kBbsEndedLine);
      break;
    case Outcome::kStopped:
      HangUpLink();
      how = "the call was ended by " + stop_ + " " + where_;
      TellAndClose(c_.connection, kNotAvailableAfterTextLine);
      break;
    case Outcome::kFailed:
      HangUpLink();
      how = "the call was ended " + where_ + " for the failure above";
      TellAndClose(c_.connection, kNotAvailableAfterTextLine);
      status = 1;
      break;
  }
  c_.journal.Line(c_.node, "end", how + ", after " + DurationText(NowMs() - started_) + "; node " +
                                      std::to_string(c_.node) + " is free");
  return status;
}

bool Relay::ReadCaller() {
  char chunk[kChunk];
  ssize_t n = caller_is_socket_ ? ::recv(c_.connection, chunk, sizeof chunk, MSG_DONTWAIT)
                                : ::read(c_.connection, chunk, sizeof chunk);
  if (n < 0 && WouldBlock()) return true;
  if (n <= 0) return false;
  std::string_view bytes(chunk, static_cast<std::size_t>(n));
  std::string data;
  if (codec_)
    codec_->FromPeer(bytes, data, to_caller_);
  else
    data.assign(bytes);
  framing_.ToEmulator(data, to_emulator_);
  return true;
}

bool Relay::ReadLink() {
  char chunk[kChunk];
  ssize_t n = ::read(link_, chunk, sizeof chunk);
  if (n < 0 && WouldBlock()) return true;
  if (n <= 0) return false;
  std::string data;
  framing_.FromEmulator(std::string_view(chunk, static_cast<std::size_t>(n)), data);
  ToCaller(data);
  return !framing_.BbsHungUp();
}

// While the door runs: the BBS's bytes are read, so that the emulator is
// never held up by a full link, and kept for the caller's return.
bool Relay::HoldLink() {
  char chunk[kChunk];
  ssize_t n = ::read(link_, chunk, sizeof chunk);
  if (n < 0 && WouldBlock()) return true;
  if (n <= 0) {
    ::close(link_);
    link_ = -1;
    return false;
  }
  std::string data;
  framing_.FromEmulator(std::string_view(chunk, static_cast<std::size_t>(n)), data);
  std::size_t room = kHeldMax - std::min(kHeldMax, held_.size());
  held_.append(data, 0, std::min(room, data.size()));
  dropped_ += data.size() - std::min(room, data.size());
  return !framing_.BbsHungUp();
}

void Relay::ToCaller(std::string_view data) {
  if (codec_)
    codec_->ToPeer(data, to_caller_);
  else
    to_caller_.append(data);
}

bool Relay::FlushCaller() {
  while (!to_caller_.empty()) {
    ssize_t n = caller_is_socket_
                    ? ::send(c_.connection, to_caller_.data(), to_caller_.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                    : ::write(c_.connection, to_caller_.data(), to_caller_.size());
    if (n > 0) {
      to_caller_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    return n < 0 && WouldBlock();
  }
  return true;
}

bool Relay::FlushCallerFor(int ms) {
  long long end = NowMs() + ms;
  while (!to_caller_.empty()) {
    long long left = end - NowMs();
    if (left <= 0) return false;
    pollfd p{c_.connection, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    if (p.revents & (POLLHUP | POLLERR)) return false;
    if (!FlushCaller()) return false;
  }
  return true;
}

bool Relay::FlushLink() {
  while (link_ >= 0 && !to_emulator_.empty()) {
    ssize_t n = ::write(link_, to_emulator_.data(), to_emulator_.size());
    if (n > 0) {
      to_emulator_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    return n < 0 && WouldBlock();
  }
  return true;
}

bool Relay::Answer(Reply reply) {
  std::string failure;
  if (WriteReply(dir_, reply, &failure)) {
    request_open_ = false;
    return true;
  }
  c_.journal.Line(c_.node, "failure", std::string("the reply ") + (reply == Reply::kBack ? "back" : "hung up") +
                                          " cannot be written: " + failure);
  return false;
}

void Relay::SkipEvents() {
  if (watch_ < 0) return;
  alignas(inotify_event) char events[4096];
  while (::read(watch_, events, sizeof events) > 0) {
  }
}

}  // namespace

int RelayToEmulator(NodeCall& call, int link, const EmulatorPort& port) {
  Relay relay(call, link, port);
  return relay.Run();
}

}  // namespace call
