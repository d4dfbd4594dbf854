#include "platform/host_machine.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console_device.h"
#include "platform/dos_path.h"
#include "platform/keyboard.h"
#include "platform/line_setting.h"
#include "platform/serial_hardware.h"
#include "platform/speaker.h"
#include "platform/terminal_keyboard.h"
#include "platform/terminal_renderer.h"

extern char** environ;

namespace platform {
namespace {

constexpr std::size_t kArenaBytes = 560 * 1024;
constexpr std::size_t kArenaBytesMax = 640 * 1024;  // all of conventional memory
constexpr std::size_t kHeapBytes = 15 * 1024;

// LISTARA_ARENA_BYTES, for tests only: a smaller arena, so that the door's
// out-of-memory paths can be reached in the real binary. Anything that is
// not a plain decimal number up to 640 KB leaves the usual size.
std::size_t ArenaBytes() {
  const char* text = std::getenv("LISTARA_ARENA_BYTES");
  if (text == nullptr || *text == '\0') return kArenaBytes;
  std::size_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kArenaBytes;
    value = value * 10 + static_cast<std::size_t>(*p - '0');
    if (value > kArenaBytesMax) return kArenaBytes;
  }
  return value;
}

std::string ProcessCwd() {
  std::vector<char> buffer(4096);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return buffer.data();
}

// The environment as DOS would hold it, with the DOS view of PATH and SFPATH.
std::vector<std::string> DosEnvironment(const DriveMap& drives, const std::string& cwd) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.push_back(DosEnvironmentEntry(*e, drives, cwd));
  return entries;
}

std::vector<std::string> RawEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

// The terminal as it was before the door touched it, and what puts its
// display back, kept where a signal handler can reach them: a door ended by
// a signal it cannot end in order must not leave the sysop's terminal raw
// and on the wrong screen.
struct LastChance {
  bool armed = false;
  bool have_in = false, have_out = false;
  termios in{}, out{};
  char reset[256] = {};
  std::size_t reset_length = 0;
  struct sigaction previous[2];
};
LastChance g_last_chance;
constexpr int kFatalSignals[2] = {SIGQUIT, SIGABRT};

// A hang-up, a request to terminate and an interrupt end the door in order:
// the handler only records the stop, which the machine acts on at its next
// safe point, so that the exit procedures run as at any other end.
constexpr int kStopSignals[3] = {SIGHUP, SIGTERM, SIGINT};
struct sigaction g_previous_stop[3];
bool g_stop_handlers = false;

void OnStopSignal(int signal_number) {
  int saved = errno;
  Machine::RequestStop(signal_number == SIGHUP   ? StopReason::kHangUp
                       : signal_number == SIGINT ? StopReason::kInterrupt
                                                 : StopReason::kTerminate);
  errno = saved;
}

void InstallStopHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  // Interrupted calls go on; poll() returns early anyway, so a wait ends.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &action, &g_previous_stop[i]);
  g_stop_handlers = true;
}

void RemoveStopHandlers() {
  if (!g_stop_handlers) return;
  g_stop_handlers = false;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &g_previous_stop[i], nullptr);
}

void PutTerminalBack() {
  LastChance& l = g_last_chance;
  if (l.have_in) ::tcsetattr(0, TCSANOW, &l.in);
  if (l.have_out) ::tcsetattr(1, TCSANOW, &l.out);
}

void OnFatalSignal(int signal_number) {
  LastChance& l = g_last_chance;
  if (l.armed) {
    if (l.reset_length > 0) {
      ssize_t ignored = ::write(1, l.reset, l.reset_length);
      (void)ignored;
    }
    PutTerminalBack();
  }
  // SA_RESETHAND made the default action current again: end as the signal meant.
  ::raise(signal_number);
}

void ArmLastChance(const std::string& reset) {
  LastChance& l = g_last_chance;
  l.reset_length = std::min(reset.size(), sizeof l.reset);
  std::memcpy(l.reset, reset.data(), l.reset_length);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnFatalSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &action, &l.previous[i]);
  l.armed = true;
}

void DisarmLastChance() {
  LastChance& l = g_last_chance;
  if (!l.armed) return;
  l.armed = false;
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &l.previous[i], nullptr);
}

// Served with every platform call: the screen catches up with the output
// even while the door works without waiting.
class ScreenRefresh : public Device {
 public:
  explicit ScreenRefresh(ConsoleDevice& console) : console_(console) {}
  void Poll() override { console_.Refresh(); }

 private:
  ConsoleDevice& console_;
};

// The local time's offset from UTC at a moment.
long UtcOffset(time_t at) {
  tm local;
  ::localtime_r(&at, &local);
  return local.tm_gmtoff;
}

}  // namespace

std::uint32_t UntilUtcOffsetChange(timespec ts, std::uint32_t timeout_ms) {
  if (timeout_ms <= 1000) return timeout_ms;
  time_t now = ts.tv_sec;
  long offset = UtcOffset(now);
  time_t same = now, other = now + static_cast<time_t>(timeout_ms / 1000) + 1;
  if (UtcOffset(other) == offset) return timeout_ms;
  while (other - same > 1) {  // the first second with the new offset
    time_t mid = same + (other - same) / 2;
    (UtcOffset(mid) == offset ? same : other) = mid;
  }
  std::uint64_t ms = static_cast<std::uint64_t>(other - now) * 1000 - static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, timeout_ms));
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Standard error is free for the sysop's lines unless it is the terminal
// that shows the local screen, or the caller's line that LISTARA_COMn names
// (inetd and its kind give a program the connection on every descriptor).
bool StderrIsFree(bool screen_on_stdout, const std::vector<std::string>& environment) {
  struct stat err;
  if (::fstat(2, &err) != 0) return false;
  struct stat out;
  if (screen_on_stdout && ::isatty(2) && ::fstat(1, &out) == 0 && err.st_rdev == out.st_rdev) return false;
  for (int port = 1; port <= SerialHardware::kPorts; ++port) {
    std::optional<std::string_view> spec = PortLineValue(environment, port);
    struct stat line;
    if (!spec || !StatHostLine(*spec, line)) continue;
    if (SameFile(err, line) || (S_ISCHR(err.st_mode) && err.st_rdev == line.st_rdev)) return false;
  }
  return true;
}

}  // namespace

HostMachine::HostMachine(HostRole role, bool open_lines) {
  clock_watch_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  WatchClock();
  cwd_ = ProcessCwd();
  const std::string& cwd = cwd_;
  auto drives = std::make_unique<DriveMap>(DriveMap::FromEnvironment(RawEnvironment(), cwd));
  std::vector<std::string> environment = DosEnvironment(*drives, cwd);
  if (role == HostRole::kLookOnly) {
    Assemble(std::move(environment), DosVersion{5, 0}, std::make_unique<StreamKeyboard>(-1),
             std::make_unique<SilentSpeaker>(), std::make_unique<ConsoleDevice>(std::make_unique<DiscardConsoleSink>()),
             std::move(drives), ArenaBytes(), kHeapBytes, false);
    return;
  }

  // A terminal on stdin is the keyboard in raw mode, one on stdout the
  // screen; anything else is a plain byte stream. The keyboard takes the
  // terminal first, so that curses, which saves the mode it finds, hands
  // the raw mode back and the keyboard's own restore comes last.
  LastChance& saved = g_last_chance;
  saved.have_in = ::isatty(0) && ::tcgetattr(0, &saved.in) == 0;
  saved.have_out = ::isatty(1) && ::tcgetattr(1, &saved.out) == 0;
  std::unique_ptr<Keyboard> keyboard;
  if (saved.have_in)
    keyboard = std::make_unique<TerminalKeyboard>(0);
  else
    keyboard = std::make_unique<StreamKeyboard>(0);
  std::unique_ptr<TerminalRenderer> renderer = saved.have_out ? TerminalRenderer::Open(1) : nullptr;
  std::string reset = renderer ? renderer->ResetSequence() : std::string();
  std::unique_ptr<ConsoleDevice> console;
  if (renderer)
    console = std::make_unique<ConsoleDevice>(std::make_unique<DiscardConsoleSink>(), std::move(renderer));
  else
    console = std::make_unique<ConsoleDevice>(std::make_unique<FdConsoleSink>(1));
  if (saved.have_in || saved.have_out) ArmLastChance(reset);
  InstallStopHandlers();
  stderr_for_sysop_ = StderrIsFree(saved.have_out, environment);

  std::unique_ptr<Speaker> speaker = MakeHostSpeaker(environment);
  Assemble(std::move(environment), DosVersion{5, 0}, std::move(keyboard), std::move(speaker), std::move(console),
           std::move(drives), ArenaBytes(), kHeapBytes, open_lines);
  screen_refresh_ = std::make_unique<ScreenRefresh>(this->console());
  AddDevice(screen_refresh_.get());
}

HostMachine::~HostMachine() {
  Restore();
  RemoveDevice(screen_refresh_.get());
  RemoveStopHandlers();
  if (clock_watch_ >= 0) ::close(clock_watch_);
}

void HostMachine::WatchClock() {
  if (clock_watch_ < 0) return;
  // A timer years away on the real clock, cancelled (its descriptor
  // readable) the moment the clock is set.
  itimerspec far{};
  far.it_value.tv_sec = ::time(nullptr) + 10 * 365 * 86400L;
  ::timerfd_settime(clock_watch_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr);
}

void HostMachine::Restore() {
  FlushOutput();
  speaker().Off(Ticks());
  speaker().Flush(Ticks());
  console().Restore();
  keyboard().Restore();
  if (g_last_chance.armed) {
    PutTerminalBack();
    DisarmLastChance();
  }
}

std::uint64_t HostMachine::Ticks() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void HostMachine::LocalNow(DosDate& date, DosTime& time) {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // The door reads the clock before each character it sends: the local
  // time of a second is worked out once.
  if (!local_valid_ || ts.tv_sec != local_second_) {
    ::localtime_r(&ts.tv_sec, &local_);
    local_second_ = ts.tv_sec;
    local_valid_ = true;
  }
  const tm& local = local_;
  date.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  date.month = static_cast<std::uint8_t>(local.tm_mon + 1);
  date.day = static_cast<std::uint8_t>(local.tm_mday);
  date.day_of_week = static_cast<std::uint8_t>(local.tm_wday);
  time.hour = static_cast<std::uint8_t>(local.tm_hour);
  time.minute = static_cast<std::uint8_t>(local.tm_min);
  time.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time.hundredths = static_cast<std::uint8_t>(ts.tv_nsec / 10000000);
}

std::uint32_t HostMachine::LocalMillisecond() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::uint32_t>(ts.tv_nsec / 1000000);
}

void HostMachine::WaitForHost(std::uint32_t max_ms) {
  std::vector<pollfd> fds;
  std::uint32_t timeout = max_ms;
  for (Device* device : devices()) {
    device->AddWaitDescriptors(fds);
    if (std::optional<std::uint32_t> due = device->NextDeadlineMs()) timeout = std::min(timeout, *due);
  }
  // A clock set forward or back, or a new offset, ends a long wait too: the
  // waits for a second of the clock count on it.
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  timeout = UntilUtcOffsetChange(now, timeout);
  if (clock_watch_ >= 0) fds.push_back(pollfd{clock_watch_, POLLIN, 0});
  // A stop signal that comes between the program's last look and the wait
  // must still end the wait: the signals are held off while the count is
  // compared, and ppoll lets them in only as it starts to wait.
  sigset_t stops, before;
  sigemptyset(&stops);
  for (int s : kStopSignals) sigaddset(&stops, s);
  ::sigprocmask(SIG_BLOCK, &stops, &before);
  if (Machine::StopRequests() != stops_seen_) timeout = 0;
  timespec wait{static_cast<time_t>(timeout / 1000), static_cast<long>(timeout % 1000) * 1000000L};
  int rc = ::ppoll(fds.data(), fds.size(), &wait, &before);
  (void)rc;  // EINTR and timeouts both just mean: serve and look again
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  stops_seen_ = Machine::StopRequests();
  if (clock_watch_ >= 0 && (fds.back().revents & POLLIN)) {
    std::uint64_t expired = 0;
    ssize_t n = ::read(clock_watch_, &expired, sizeof expired);  // ECANCELED: the clock was set
    (void)n;
    WatchClock();
  }
}

}  // namespace platform
