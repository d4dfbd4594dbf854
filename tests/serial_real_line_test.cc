// The driver over real host lines: a pty whose master the test holds as the
// caller, and a socketpair whose other end is handed over as fd:N. The
// machine is the simulated one, but its waits here really wait on the
// lines' descriptors, as the host machine's do.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "console/serial.h"
#include "console/session_clock.h"
#include "platform/serial_hardware.h"
#include "tests/console/console_fixture.h"
#include "tests/support/sim_harness.h"

namespace {

using namespace console;

enum class Kind { kPty, kSocket };

// The caller's end of the line.
struct Caller {
  int fd = -1;
  int door_fd = -1;  // the socket end the door inherits
  std::string spec;  // LISTARA_COM1
  explicit Caller(Kind kind) {
    if (kind == Kind::kPty) {
      fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (fd >= 0 && ::grantpt(fd) == 0 && ::unlockpt(fd) == 0) spec = ::ptsname(fd);
    } else {
      int sv[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
        fd = sv[0];
        door_fd = sv[1];
        spec = "fd:" + std::to_string(door_fd);
      }
    }
  }
  ~Caller() {
    Hang();
    if (door_fd >= 0) ::close(door_fd);
  }
  void Hang() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void Write(std::string_view bytes) const {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What arrived within timeout_ms (stops early once want bytes are in).
  std::string Read(std::size_t want, int timeout_ms = 2000) const {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }
  // True when the door's side is gone: end of file, or EIO from a pty.
  bool SeesHangUp(int timeout_ms = 2000) const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    return n == 0 || (n < 0 && errno == EIO);
  }
};

class RealLineTest : public ::testing::TestWithParam<Kind> {
 protected:
  RealLineTest()
      : caller(GetParam()),
        harness(platform::SimOptions{.environment = {"LISTARA_COM1=" + caller.spec},
                                     .serial_lines = {false, true, true, true}}) {
    ComInit();
  }
  ~RealLineTest() override { ComExit(); }

  platform::SimMachine& m() { return harness.machine(); }

  // One wait of the host machine's kind: what the lines gathered goes out,
  // then the wait on their descriptors.
  void WaitOnLines(int timeout_ms = 10) {
    m().FlushOutput();
    std::vector<pollfd> fds;
    m().serial().AddWaitDescriptors(fds);
    ::poll(fds.data(), fds.size(), timeout_ms);
    m().Service();
  }
  template <class Done>
  bool WaitFor(Done done, int timeout_ms = 2000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      WaitOnLines();
    }
    m().FlushOutput();  // the program waits again: what it sent meanwhile goes out
    return true;
  }
  // As the console writes: each byte waits for the buffer to drain first;
  // then the program goes on to wait.
  void Send(std::string_view text) {
    for (char c : text) {
      ASSERT_TRUE(WaitFor([] { return ComTxCount(1) == 0; }));
      ASSERT_TRUE(ComSendChar(1, static_cast<std::uint8_t>(c)));
      if (m().serial().uart(1)->holding()) sent_into_full_line_ = true;
    }
    m().FlushOutput();
  }
  std::string Receive(std::size_t want) {
    std::string got;
    WaitFor([&] {
      std::uint8_t c;
      while (ComReadChar(1, c)) got += static_cast<char>(c);
      return got.size() >= want;
    });
    return got;
  }

  Caller caller;
  testing_support::SimHarness harness;
  std::atomic<bool> sent_into_full_line_{false};  // the host refused a byte at least once
};

TEST_P(RealLineTest, CallerSeesEveryByteInOrderThroughAFullLine) {
  ASSERT_NE(m().serial().uart(1), nullptr);
  ASSERT_TRUE(ComOpen(1, 19200, 8, 1, 'N'));
  std::string text;
  for (int i = 0; i < 60000; ++i) text += static_cast<char>(i % 251);
  std::string got;
  std::atomic<bool> read{false};
  std::thread reader([&] {
    // The caller reads nothing until the door has met a full line.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sent_into_full_line_ && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    got = caller.Read(text.size(), 20000);
    read = true;
  });
  Send(text);
  // The door waits on while the caller takes the rest (what the line still
  // gathers goes out as the host makes room).
  EXPECT_TRUE(WaitFor([&] { return read.load(); }, 20000));
  reader.join();
  EXPECT_TRUE(sent_into_full_line_);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

TEST_P(RealLineTest, CallerKeysArrive) {
  ASSERT_TRUE(ComOpen(1, 19200, 8, 1, 'N'));
  caller.Write("1\r");
  EXPECT_EQ(Receive(2), "1\r");
}

TEST_P(RealLineTest, XoffFromTheCallerPausesOutputAndXonResumesIt) {
  ComPorts[1].HonourXonXoff = true;
  ComPorts[1].KeepFlowChars = false;
  ASSERT_TRUE(ComOpen(1, 19200, 8, 1, 'N'));
  Send("before ");
  EXPECT_EQ(caller.Read(7), "before ");
  caller.Write("\x13");
  ASSERT_TRUE(WaitFor([] { return ComPorts[1].XoffReceived; }));
  for (char c : std::string("held")) ComSendChar(1, static_cast<std::uint8_t>(c));
  for (int i = 0; i < 10; ++i) WaitOnLines();
  EXPECT_EQ(caller.Read(1, 50), "");
  EXPECT_EQ(ComTxCount(1), 4);
  caller.Write("\x11");
  ASSERT_TRUE(WaitFor([] { return ComTxCount(1) == 0; }));
  EXPECT_EQ(caller.Read(4), "held");
  std::uint8_t c;
  EXPECT_FALSE(ComReadChar(1, c));  // the flow bytes were not kept
}

TEST_P(RealLineTest, CarrierDropsWhenTheCallerGoes) {
  ASSERT_TRUE(ComOpen(1, 19200, 8, 1, 'N'));
  std::uint16_t msr = ComPorts[1].BaseAddress + 6;
  EXPECT_TRUE(platform::M().In(msr) & 0x80);
  caller.Hang();
  EXPECT_TRUE(WaitFor([&] { return !(platform::M().In(msr) & 0x80); }));
  EXPECT_FALSE(ComPorts[1].ModemStatus & 0x80);  // the interrupt routine saw it too
  std::vector<pollfd> fds;
  m().serial().AddWaitDescriptors(fds);
  EXPECT_TRUE(fds.empty());  // a dead line does not keep the waits busy
}

TEST_P(RealLineTest, CloseDropsDtrAndHangsTheLineUp) {
  ASSERT_TRUE(ComOpen(1, 19200, 8, 1, 'N'));
  Send("bye");
  ComClose(1);
  m().Delay(100);
  EXPECT_EQ(caller.Read(3), "bye");
  EXPECT_TRUE(caller.SeesHangUp());
}

TEST_P(RealLineTest, CloseKeepLineLeavesTheCallUp) {
  ASSERT_TRUE(ComOpen(1, 19200, 8, 1, 'N'));
  Send("back to the BBS");
  ComCloseKeepLine(1);
  m().Delay(500);
  ComExit();  // the port is closed already: nothing more is dropped
  m().Delay(500);
  EXPECT_EQ(caller.Read(15), "back to the BBS");
  EXPECT_FALSE(caller.SeesHangUp(100));
  caller.Write("x");  // and the line still carries bytes
  EXPECT_TRUE(m().serial().line(1)->Modem().carrier);
}

// The line gathers what the UART sends and writes it in few system calls;
// a line whose host is full refuses the next byte at once, so the UART
// holds it, having taken no more than one such write beyond what the host
// took.
TEST_P(RealLineTest, AFullHostLineHoldsTheUart) {
  int least = 1;  // a socket fills after a few KB, as a pty does
  if (caller.door_fd >= 0) ::setsockopt(caller.door_fd, SOL_SOCKET, SO_SNDBUF, &least, sizeof least);
  ASSERT_TRUE(ComOpen(1, 19200, 8, 1, 'N'));
  std::string text;
  for (int i = 0; i < (1 << 22); ++i) text += static_cast<char>('a' + i % 26);
  std::size_t sent = 0;
  while (sent < text.size() && !m().serial().uart(1)->holding())
    ASSERT_TRUE(ComSendChar(1, static_cast<std::uint8_t>(text[sent++])));
  ASSERT_TRUE(m().serial().uart(1)->holding()) << "the line never filled";
  std::size_t taken_by_line = sent - 1;  // the last one waits in the UART
  std::size_t in_host = caller.Read(taken_by_line, 100).size();
  EXPECT_LE(taken_by_line - in_host, 4096u);
  ASSERT_TRUE(ComSendChar(1, static_cast<std::uint8_t>(text[sent++])));
  EXPECT_EQ(ComTxCount(1), 1) << "queued behind the byte the UART holds";
  std::string rest;
  EXPECT_TRUE(WaitFor([&] {
    rest += caller.Read(sent - in_host - rest.size(), 5);
    return in_host + rest.size() >= sent;
  }));
  EXPECT_TRUE(text.compare(in_host, rest.size(), rest) == 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, RealLineTest, ::testing::Values(Kind::kPty, Kind::kSocket),
                         [](const auto& info) { return info.param == Kind::kPty ? "Pty" : "Socket"; });

// The console's text over a real line, as the door writes it: character by
// character, each after the line has taken the one before. The machine's
// clock is the host's and its waits wait on the line.
struct CallerFirst {
  CallerFirst() : caller(::testing::WithParamInterface<Kind>::GetParam()) {
    // A socket with the least buffer the kernel allows, so that the text is
    // still on its way when the caller acts.
    int least = 1;
    if (caller.door_fd >= 0) ::setsockopt(caller.door_fd, SOL_SOCKET, SO_SNDBUF, &least, sizeof least);
  }
  Caller caller;
};

class TextOverARealLine : public CallerFirst,
                          public console_testing::RemoteConsoleFixture,
                          public ::testing::WithParamInterface<Kind> {
 protected:
  TextOverARealLine()
      : RemoteConsoleFixture(platform::SimOptions{.environment = {"LISTARA_COM1=" + caller.spec},
                                                  .serial_lines = {false, true, true, true},
                                                  .real_time = true}) {
    environment::Door().TimeOn = console::ClockSeconds();
  }
  // The door's text: long enough to outlast what the line holds.
  static std::string Text() {
    std::string text;
    for (int i = 0; i < 40000; ++i) text += static_cast<char>('!' + i % 90);
    return text;
  }
  // Writes it as a session does, in texts of up to 255 characters; true
  // once all of it was written.
  static bool WriteText(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); at += 255) console::WriteBoth(text.substr(at, 255));
    return true;
  }
};

// An XOFF that comes in the middle of the text holds the rest until XON:
// what was already on its way arrives, then nothing, then all the rest, in
// order.
TEST_P(TextOverARealLine, XoffInTheMiddleOfTheTextHoldsTheRest) {
  const std::string text = Text();
  std::string got;
  std::size_t before_hold = 0, after_hold = 0;
  std::thread far_end([&] {
    got = caller.Read(8000);
    caller.Write("\x13");
    got += caller.Read(text.size(), 100);  // on its way when the XOFF came
    before_hold = got.size();
    got += caller.Read(text.size(), 100);
    after_hold = got.size();
    caller.Write("\x11");
    got += caller.Read(text.size() - got.size(), 20000);
  });
  bool written = false;
  EXPECT_EQ(RunRemote([&] { written = WriteText(text); }), 0);
  machine().serial().Shutdown();  // as the door's end: the line's last bytes go out
  far_end.join();
  EXPECT_TRUE(written);
  EXPECT_LT(before_hold, text.size());
  EXPECT_EQ(after_hold, before_hold) << "output went on under XOFF";
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

// The caller goes in the middle of the text: the door ends for the lost
// carrier (the empty line on the local screen, exit code 0) without
// writing the rest, and what the caller got is the text's beginning.
TEST_P(TextOverARealLine, CarrierLostInTheMiddleOfTheTextEndsTheDoor) {
  const std::string text = Text();
  std::string got;
  std::thread far_end([&] {
    got = caller.Read(8000);
    caller.Hang();
  });
  bool written = false;
  EXPECT_EQ(RunRemote([&] { written = WriteText(text); }), 0);
  far_end.join();
  EXPECT_FALSE(written);
  std::string shown = harness_.Console();
  ASSERT_TRUE(shown.ends_with("\r\n"));
  shown.resize(shown.size() - 2);
  EXPECT_LT(shown.size(), text.size());
  EXPECT_TRUE(text.starts_with(shown)) << "the local screen shows the text's beginning";
  EXPECT_TRUE(shown.starts_with(got));
}

INSTANTIATE_TEST_SUITE_P(Lines, TextOverARealLine, ::testing::Values(Kind::kPty, Kind::kSocket),
                         [](const auto& info) { return info.param == Kind::kPty ? "Pty" : "Socket"; });

}  // namespace
