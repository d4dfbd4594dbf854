// A caller who pastes: filler that answers nothing, then the key that
// answers the menu, in one write, on a raw and a telnet line over a pty and
// over a socket. The key lands at every offset to 40,000 in steps of 1,000
// (the driver's buffer holds 4,000 bytes, the line's own 4,096) and after a
// megabyte. The driver pauses the caller whenever its buffer fills, the
// line holds the rest, nothing overruns, and the menu takes the key within
// half a second of the paste's last byte.
//
// In-process, to keep a hundred and sixty-eight sessions cheap: the
// console's own prompt on the simulated machine, whose waits here wait on
// the real line as the host machine's do.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/console_io.h"
#include "console/local_screen.h"
#include "console/serial.h"
#include "environment/door_info.h"
#include "environment/switches.h"
#include "tests/remote/remote_fixture.h"
#include "tests/support/line_end.h"
#include "tests/support/sim_harness.h"

namespace {

using testing_support::NowMs;

// The half second is the door's as it is shipped; the sanitizers' build
// takes some seven times as long for each byte it takes.
#if defined(__SANITIZE_ADDRESS__)
constexpr long long kTakenWithinMs = 3500;
#else
constexpr long long kTakenWithinMs = 500;
#endif
constexpr std::size_t kMegabyte = 1 << 20;
// How often the caller's threads look at their flag while the line is
// quiet: the end of each case waits this long at most.
constexpr int kLookMs = 2;

enum class Kind { kPty, kSocket };

struct PasteCase {
  Kind kind;
  bool telnet;
  std::size_t offset;
};

std::string CaseName(const ::testing::TestParamInfo<PasteCase>& info) {
  return std::string(info.param.telnet ? "Telnet" : "Raw") + (info.param.kind == Kind::kPty ? "Pty" : "Socket") +
         (info.param.offset == kMegabyte ? std::string("AfterAMegabyte") : "At" + std::to_string(info.param.offset));
}

// Filler that no prompt of the door takes, nor the driver's flow control.
std::string Filler(std::size_t size) {
  static const std::string kPattern = "3456789acdefghijklmoprstuvw";
  std::string bytes;
  bytes.reserve(size + 1);
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(kPattern[i % kPattern.size()]);
  return bytes;
}

// The caller's end of the line (remote_fixture.h); what the door sends it
// is read and thrown away all along.
class Caller {
 public:
  explicit Caller(Kind kind) : line_(kind == Kind::kPty ? remote_testing::LineKind::kPty : remote_testing::LineKind::kSocket) {
    fd_ = line_.caller_fd();
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    reader_ = std::thread([this] {
      char chunk[4096];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, kLookMs) <= 0) continue;
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
      }
    });
  }
  ~Caller() { Stop(); }
  const std::string& spec() const { return line_.spec(); }

  // Writes bytes from a thread of its own; last_byte_ms once all are out.
  void Paste(std::string bytes) {
    writer_ = std::thread([this, bytes = std::move(bytes)] {
      std::size_t done = 0;
      while (done < bytes.size() && !stop_) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, kLookMs) <= 0) continue;
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
          done += static_cast<std::size_t>(n);
        } else if (errno != EAGAIN && errno != EINTR) {
          return;
        }
      }
      if (done == bytes.size()) last_byte_ms_ = NowMs();
    });
  }
  // When the paste's last byte went out; 0 when it never did.
  long long JoinPaste(bool give_up) {
    if (give_up) stop_ = true;
    if (writer_.joinable()) writer_.join();
    return last_byte_ms_;
  }
  void Stop() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
  }

 private:
  remote_testing::CallerLine line_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<long long> last_byte_ms_{0};
  std::thread reader_, writer_;
};

class Paste : public ::testing::TestWithParam<PasteCase> {};

TEST_P(Paste, TheKeyAfterTheFillerIsTakenAtOnce) {
  const PasteCase& c = GetParam();
  Caller caller(c.kind);
  ASSERT_FALSE(caller.spec().empty());
  testing_support::SimHarness harness(platform::SimOptions{
      .environment = {"LISTARA_COM1=" + std::string(c.telnet ? "telnet:" : "") + caller.spec()},
      .serial_lines = {false, true, true, true},
      .time_limit_ms = 20'000,  // a key lost would leave the prompt waiting
      .real_time = true});
  environment::Door() = environment::DoorInfo{};
  environment::Door().PortNumber = 1;
  environment::Door().BaudRate = 19200;
  environment::Door().MaxBaud = 19200;
  environment::Door().ThisTime = 60;
  environment::Door().TimeOn = 36000;  // 10:00:00, when the simulated machine starts
  environment::SetCmdLine("");
  char taken = 0;
  long long taken_at = 0;
  bool overrun = false;
  auto session = [&] {
    console::DetectVideo();
    console::ComInit();
    console::ConsoleInit();
    console::OpenCallerPort();
    caller.Paste(Filler(c.offset) + "q");
    taken = console::GetHotKey("12?Q", ' ');
    taken_at = NowMs();
    overrun = (console::ComPorts[1].LineStatus & console::RxOverflowStatus) != 0;
    console::ReleasePort();
  };
  try {
    harness.Run(session);
  } catch (const platform::SimulationTimeout&) {
    ADD_FAILURE() << "the key was never taken";
  }
  long long last_byte = caller.JoinPaste(taken != 'Q');
  EXPECT_EQ(taken, 'Q');
  EXPECT_FALSE(overrun);
  ASSERT_GT(last_byte, 0);
  EXPECT_LT(taken_at - last_byte, kTakenWithinMs);
}

// The sanitizers' build takes the first and the last offset and no
// megabyte: the same paths, at many times the cost of each byte.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStep = 40'000;
constexpr bool kMegabyteToo = false;
#else
constexpr std::size_t kStep = 1'000;
constexpr bool kMegabyteToo = true;
#endif

std::vector<PasteCase> Cases() {
  std::vector<PasteCase> cases;
  for (bool telnet : {false, true})
    for (Kind kind : {Kind::kPty, Kind::kSocket}) {
      for (std::size_t offset = 0; offset <= 40'000; offset += kStep) cases.push_back({kind, telnet, offset});
      if (kMegabyteToo) cases.push_back({kind, telnet, kMegabyte});
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lines, Paste, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
