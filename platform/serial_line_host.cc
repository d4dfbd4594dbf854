#include "platform/serial_line_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/coded_line.h"
#include "platform/env_lookup.h"
#include "platform/host_clock.h"
#include "platform/line_setting.h"

namespace platform {
namespace {

// How often a busy program looks at the host at most, and how often while a
// byte waits for room (on the coarse clock: once a tick at the finest). A
// pty or socket also looks whenever it has gathered kGatherLimit bytes.
constexpr std::uint64_t kPollIntervalNs = 1'000'000;
constexpr std::uint64_t kBlockedPollIntervalNs = 100'000;
// A tty's modem lines do not wake poll(); they are sampled this often.
constexpr std::uint32_t kModemSampleMs = 10;
// Received bytes held in the line before the host is left to hold the rest
// (the caller then feels the back-pressure).
constexpr std::size_t kInputLimit = 4096;
// Output a pty or socket gathers at most before it writes it in one go.
constexpr std::size_t kGatherLimit = 4096;
// How long the gathered output may take to leave when the line is hung up
// (as long as the UART waits for its last byte then), and at the end of
// the machine, after the UART's own wait for it.
constexpr std::uint32_t kHangUpDrainMs = 1000;
constexpr std::uint32_t kEndDrainMs = 200;

std::uint64_t MonotonicNs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

speed_t SpeedConstant(std::uint32_t baud) {
  struct Entry {
    std::uint32_t baud;
    speed_t code;
  };
  static constexpr Entry kSpeeds[] = {
      {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
      {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
      {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
      {57600, B57600}, {115200, B115200},
  };
  // The nearest rate the device knows, by ratio.
  const Entry* best = &kSpeeds[0];
  double best_ratio = 0;
  for (const Entry& e : kSpeeds) {
    double ratio = e.baud > baud ? double(baud) / e.baud : double(e.baud) / std::max<std::uint32_t>(baud, 1);
    if (ratio > best_ratio) {
      best_ratio = ratio;
      best = &e;
    }
  }
  return best->code;
}

class FdLine : public SerialLine {
 public:
  // fd: ours to use; owned: close it at the end; inherited: the descriptor
  // the door was given (closed too on a hang-up).
  FdLine(int fd, LineKind kind, bool owned, int inherited) : fd_(fd), kind_(kind), owned_(owned), inherited_(inherited) {}

  ~FdLine() override {
    if (fd_ < 0) return;
    DrainGathered(kEndDrainMs);
    if (have_termios_) {
      // Give the tty back as it was, but never let our last close drop DTR
      // when the door left the call up.
      termios back = saved_termios_;
      if (dtr_) back.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
      ::tcsetattr(fd_, TCSANOW, &back);
    }
    if (restore_flags_ >= 0) ::fcntl(fd_, F_SETFL, restore_flags_);
    if (owned_) ::close(fd_);
  }

  // Raw mode for ttys; remembers what to give back.
  // A tty whose modem lines TIOCMGET reads is a modem's; any other is taken
  // for a pty.
  bool Prepare() {
    if (kind_ == LineKind::kSocket) return true;
    if (::tcgetattr(fd_, &saved_termios_) != 0) return false;
    have_termios_ = true;
    termios raw = saved_termios_;
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &raw) != 0) return false;
    current_termios_ = raw;
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) == 0) {
      kind_ = LineKind::kModemTty;
      SampleModem();
    } else {
      kind_ = LineKind::kPty;
    }
    return true;
  }

  void KeepFlagsToRestore(int flags) { restore_flags_ = flags; }

  bool Send(std::uint8_t byte) override {
    if (fd_ < 0 || lost_) return true;  // nobody there: the byte goes nowhere
    // The host full holds the UART at once; what it has not taken yet
    // stays gathered.
    if (blocked_) return false;
    // A modem's tty paces the bytes at its own rate: each goes out as it
    // comes. A pty or socket gathers them, and the host gets them in few
    // writes: when the program waits or looks at the line's input, or
    // when a few KB have come together.
    if (Gathers()) {
      out_.Append(static_cast<char>(byte));
      if (out_.Size() >= kGatherLimit) LookAtHost();
      return true;
    }
    for (;;) {
      ssize_t n = kind_ == LineKind::kSocket ? ::send(fd_, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL)
                                             : ::write(fd_, &byte, 1);
      if (n == 1) return true;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        blocked_ = true;
        return false;
      }
      Lost();
      return true;
    }
  }

  std::optional<std::uint8_t> Receive() override {
    if (in_.Empty() || HoldingInput()) return std::nullopt;
    return in_.Take();
  }

  void SetDtr(bool on) override {
    dtr_ = on;
    SetModemBit(TIOCM_DTR, on);
  }
  void SetRts(bool on) override {
    rts_ = on;
    SetModemBit(TIOCM_RTS, on);
  }

  void SetFormat(const LineFormat& format) override {
    if (fd_ < 0 || !have_termios_ || format.baud == 0) return;
    termios t = current_termios_;
    speed_t speed = SpeedConstant(format.baud);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[std::clamp<int>(format.data_bits, 5, 8) - 5];
    if (format.stop_bits == 2) t.c_cflag |= CSTOPB;
    switch (format.parity) {
      case 'O': t.c_cflag |= PARENB | PARODD; break;
      case 'E': t.c_cflag |= PARENB; break;
      case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case 'S': t.c_cflag |= PARENB | CMSPAR; break;
      default: break;
    }
    if (::tcsetattr(fd_, TCSANOW, &t) == 0) current_termios_ = t;
  }

  ModemLines Modem() const override {
    if (kind_ == LineKind::kModemTty) {
      ModemLines lines = modem_;
      if (fd_ < 0 || lost_) lines.carrier = false;
      return lines;
    }
    ModemLines lines;
    lines.carrier = fd_ >= 0 && !lost_;
    return lines;
  }

  void HangUp() override {
    if (fd_ < 0 || kind_ == LineKind::kModemTty) return;  // a modem hangs up on DTR itself
    DrainGathered(kHangUpDrainMs);  // what the host would have held goes out first
    if (kind_ == LineKind::kSocket) ::shutdown(fd_, SHUT_RDWR);
    if (owned_) ::close(fd_);
    if (inherited_ >= 0 && inherited_ != fd_) ::close(inherited_);
    if (inherited_ == fd_ && !owned_) ::close(fd_);
    have_termios_ = false;
    restore_flags_ = -1;
    fd_ = -1;
    inherited_ = -1;
  }

  bool WaitWritable(std::uint32_t max_ms) override {
    if (fd_ < 0 || lost_) return true;
    if (Gathers()) {
      DrainGathered(max_ms);
      return lost_ || fd_ < 0 || !blocked_;
    }
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(max_ms)) > 0 && (p.revents & POLLOUT)) blocked_ = false;
    return !blocked_;
  }

  void Poll() override {
    if (fd_ < 0 || lost_) return;
    std::uint64_t now = CoarseSteadyNs();
    std::uint64_t interval = blocked_ ? kBlockedPollIntervalNs : kPollIntervalNs;
    if (!wait_armed_ && now - last_poll_ns_ < interval) return;
    wait_armed_ = false;
    last_poll_ns_ = now;
    LookAtHost();
    if (kind_ == LineKind::kModemTty && now - last_modem_ns_ >= kModemSampleMs * 1'000'000ull) {
      last_modem_ns_ = now;
      SampleModem();
    }
  }

  // One look at the host: the gathered output goes out, then the input
  // that has come is read.
  void LookAtHost() {
    pollfd p{fd_, static_cast<short>(POLLIN | (blocked_ ? POLLOUT : 0)), 0};
    int ready = ::poll(&p, 1, 0);
    if (ready > 0 && (p.revents & POLLOUT)) blocked_ = false;
    // What was sent before this look at the input is out before the input
    // is read: an XOFF or a hang-up found now acts on what follows, as when
    // every byte went out at once.
    WriteGathered();
    if (ready > 0 && !lost_) {
      if (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ReadAvailable(p.revents);
      // With the input it holds full nothing was read: a hang-up counts all the same.
      if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && in_.Size() >= kInputLimit) Lost();
    }
  }

  void FlushOutput() override { WriteGathered(); }
  void LookAgain() override { wait_armed_ = true; }

  void AddWaitDescriptors(std::vector<pollfd>& fds) const override {
    if (fd_ < 0 || lost_) return;
    // With all the input it may hold still untaken, more input is no
    // reason to wake (a hang-up still is).
    short in = in_.Size() < kInputLimit ? POLLIN : 0;
    fds.push_back(pollfd{fd_, static_cast<short>(in | (blocked_ ? POLLOUT : 0)), 0});
    wait_armed_ = true;  // whatever woke the wait is read at once
  }

  std::optional<std::uint32_t> NextDeadlineMs() const override {
    // A line found lost while the program was serving (after its last
    // carrier check) leaves the wait's descriptors: the first wait after
    // that must not sleep, or the program would see the loss only when
    // its wait runs out.
    if (lost_ && !loss_woken_) {
      loss_woken_ = true;
      return 0;
    }
    // Output gathered and not handed on, with room in the host for it:
    // the wait must not sleep over it.
    if (!out_.Empty() && !blocked_ && fd_ >= 0 && !lost_) return 0;
    if (kind_ == LineKind::kModemTty && fd_ >= 0 && !lost_) return kModemSampleMs;
    return std::nullopt;
  }

  LineKind Kind() const override { return kind_; }

 private:
  bool Gathers() const { return kind_ != LineKind::kModemTty; }

  // The gathered output, as much as the host takes now.
  void WriteGathered() {
    while (!out_.Empty() && !blocked_ && !lost_ && fd_ >= 0) {
      std::string_view left = out_.Waiting();
      ssize_t n = kind_ == LineKind::kSocket ? ::send(fd_, left.data(), left.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                                             : ::write(fd_, left.data(), left.size());
      if (n > 0) {
        out_.Drop(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        blocked_ = true;
      } else {
        Lost();
      }
    }
    if (lost_ || fd_ < 0) out_.Drop(out_.Size());  // nobody there: the bytes go nowhere
  }

  // The gathered output, waiting up to max_ms for the host to take it.
  void DrainGathered(std::uint32_t max_ms) {
    std::uint64_t end = MonotonicNs() + std::uint64_t{max_ms} * 1'000'000u;
    WriteGathered();
    while (!out_.Empty() && !lost_ && fd_ >= 0) {
      std::uint64_t now = MonotonicNs();
      if (now >= end) break;
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>((end - now) / 1'000'000u) + 1) > 0) {
        if (p.revents & POLLOUT) blocked_ = false;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) Lost();
      }
      WriteGathered();
    }
  }

  void ReadAvailable(short revents) {
    char chunk[4096];
    while (in_.Size() < kInputLimit) {
      std::size_t room = std::min(sizeof chunk, kInputLimit - in_.Size());
      ssize_t n = kind_ == LineKind::kSocket ? ::recv(fd_, chunk, room, MSG_DONTWAIT) : ::read(fd_, chunk, room);
      if (n > 0) {
        in_.Append(std::string_view(chunk, static_cast<std::size_t>(n)));
        if (static_cast<std::size_t>(n) < room) return;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A hang-up with nothing left to read shows as POLLHUP alone on
        // some descriptors.
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) Lost();
        return;
      }
      Lost();  // end of file, EIO from a pty whose other side closed, ...
      return;
    }
  }

  void Lost() {
    lost_ = true;
    blocked_ = false;
  }

  // A pty or socket has no modem to keep the caller's bytes back while the
  // door holds RTS low to pause the caller (its receive buffer filling up):
  // the line keeps them itself, and the host the rest, so none is lost.
  bool HoldingInput() const { return !rts_ && kind_ != LineKind::kModemTty; }

  void SetModemBit(int bit, bool on) {
    if (fd_ < 0 || kind_ != LineKind::kModemTty) return;
    ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
  }

  void SampleModem() {
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return;
    modem_.cts = (bits & TIOCM_CTS) != 0;
    modem_.dsr = (bits & TIOCM_DSR) != 0;
    modem_.ring = (bits & TIOCM_RNG) != 0;
    modem_.carrier = (bits & TIOCM_CAR) != 0;
  }

  int fd_;
  LineKind kind_;
  bool owned_;
  int inherited_;
  termios saved_termios_{};
  termios current_termios_{};
  bool have_termios_ = false;
  int restore_flags_ = -1;
  LineBuffer in_;
  LineBuffer out_;  // gathered for the host (a pty or socket)
  bool blocked_ = false;
  bool lost_ = false;
  bool dtr_ = true;
  bool rts_ = true;  // as the BBS left the line
  ModemLines modem_;
  std::uint64_t last_poll_ns_ = 0;
  std::uint64_t last_modem_ns_ = 0;
  mutable bool wait_armed_ = false;
  mutable bool loss_woken_ = false;
};

std::unique_ptr<SerialLine> OpenDevice(const std::string& path, HostFailure* why) {
  int fd = OpenLineDevice(path, why);
  if (fd < 0) return nullptr;
  auto line = std::make_unique<FdLine>(fd, LineKind::kPty, true, -1);
  if (!line->Prepare()) {
    ExplainNoLine(why, HostPathOfDevice(path), errno, "cannot be set to raw mode");
    return nullptr;
  }
  return line;
}

std::unique_ptr<SerialLine> OpenInherited(int fd, HostFailure* why) {
  switch (LookAtHandedDescriptor(fd, why)) {
    case HandedLine::kNothing:
      return nullptr;
    case HandedLine::kSocket:
      // Non-blocking sends and receives per call: the descriptor's flags are
      // shared with whoever handed it over and stay as they are.
      return std::make_unique<FdLine>(fd, LineKind::kSocket, false, fd);
    case HandedLine::kTty:
      break;
  }
  std::string name = "descriptor " + std::to_string(fd);
  // A description of our own, so that O_NONBLOCK does not reach the parent.
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int own = ::open(self.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  std::unique_ptr<FdLine> line;
  if (own >= 0) {
    line = std::make_unique<FdLine>(own, LineKind::kPty, true, fd);
  } else {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      ExplainNoLine(why, "", errno, name + " cannot be made non-blocking");
      return nullptr;
    }
    line = std::make_unique<FdLine>(fd, LineKind::kPty, false, fd);
    line->KeepFlagsToRestore(flags);
  }
  if (!line->Prepare()) {
    ExplainNoLine(why, "", errno, name + " cannot be set to raw mode");
    return nullptr;
  }
  return line;
}

}  // namespace

void ReadUrgentDataInline(int fd) {
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
}

std::unique_ptr<SerialLine> OpenHostLine(std::string_view spec, HostFailure* why, bool utf8,
                                         std::optional<TelnetState> telnet_state) {
  if (why != nullptr) why->name = std::string(spec);
  LineSpec parsed = ParseLineSpec(spec);
  std::unique_ptr<SerialLine> line;
  switch (parsed.kind) {
    case LineSpec::Kind::kInvalid:
      ExplainNoLine(why, "", 0, parsed.reason);
      return nullptr;
    case LineSpec::Kind::kDescriptor:
      line = OpenInherited(parsed.fd, why);
      break;
    case LineSpec::Kind::kDevice:
      line = OpenDevice(parsed.path, why);
      break;
  }
  // A telnet caller's Synch is IAC DM with urgent data (RFC 854): read
  // inline, the whole of it reaches the codec as a command. Out of line
  // the urgent byte would be missing from the stream, and what is left of
  // it would take the next key.
  if (line && parsed.telnet && line->Kind() == LineKind::kSocket) ReadUrgentDataInline(parsed.fd);
  return CodeLine(std::move(line),
                  LineCoding{.telnet = parsed.telnet, .utf8 = utf8, .telnet_state = std::move(telnet_state)});
}

std::unique_ptr<SerialLine> OpenPortLine(const std::vector<std::string>& environment, int port, HostFailure* why,
                                         bool utf8) {
  std::string setting = PortSetting(port);
  std::optional<std::string_view> value = PortLineValue(environment, port);
  if (!value) {
    if (why != nullptr) *why = {0, setting, "", 0, "it is not set"};
    return nullptr;
  }
  std::optional<TelnetState> state;
  if (std::optional<std::string_view> text = LookUpEnv(environment, TelnetStateSetting(port)))
    state = TelnetState::FromText(*text);
  std::unique_ptr<SerialLine> line = OpenHostLine(*value, why, utf8, state);
  if (why != nullptr) why->name = setting + "=" + std::string(*value);
  return line;
}

}  // namespace platform
