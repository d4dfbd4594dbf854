// DSZ.EXE, the built adapter, sending to a real lrzsz receiver over a real
// pty (the adapter on the tty side, the caller on the master) and over a
// socketpair handed over as fd:N. Each transfer is a few KB and must end by
// itself, well before any of the protocols' ten-second time-outs.
//
// On the pty the receiver does not sit on the master itself but behind a
// socketpair the test relays: lrzsz's receivers clear their input right
// after each acknowledgement, and on a line as fast as a pty the sender's
// next block is often there already and is thrown away. A caller's modem
// line is never that fast; the adapter's side of the pty is guarded the
// same way by the adapter itself.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/program_exec.h"
#include "tests/support/sim_harness.h"
#include "tools/adapter_test_support.h"

namespace {

using adapters_testing::AdapterPath;
using adapters_testing::Child;
using adapters_testing::Relay;
using adapters_testing::RunLoop;
using adapters_testing::SpawnOptions;
using testing_support::SimHarness;
using testing_support::TempDir;

constexpr int kGuardMs = 30'000;
// Longer than lrzsz's own pauses (about a second at the end of an Xmodem
// or Ymodem file), shorter than its ten-second time-outs.
constexpr auto kNoTimeout = std::chrono::seconds(8);

// A file to send: every byte value, the protocols' own control characters
// (SOH, STX, EOT, ACK, NAK, CAN, XON, XOFF, Ctrl-Z) among them, and not a
// whole number of blocks.
std::string Payload() {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 31 + i / 256) & 0xFF);
  bytes += std::string(40, '\x18') + std::string(20, '\x1A') + "\x11\x13\x01\x02\x04\x06\x15";
  return bytes;
}

enum class Transport {
  kPty,           // LISTARA_COM2 names the tty side's device
  kInheritedPty,  // the door's descriptor of the tty side, as fd:N
  kSocket,        // one end of a socketpair, as fd:N
};

// The caller's end of the line and what the adapter is told about it.
class CallerLine {
 public:
  explicit CallerLine(Transport transport) : transport_(transport) {
    if (transport != Transport::kSocket) {
      master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
      spec_ = ::ptsname(master_);
      // Held open as the door holds it, with the door's raw mode at 19200.
      door_side_ = ::open(spec_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios t;
      for (int fd : {master_, door_side_}) {
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetspeed(&t, B19200);
        ::tcsetattr(fd, TCSANOW, &t);
      }
      ::tcgetattr(door_side_, &door_mode_);
      if (transport == Transport::kInheritedPty) spec_ = "fd:" + std::to_string(door_side_);
    } else {
      int sv[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
      master_ = sv[0];
      door_side_ = sv[1];
      spec_ = "fd:" + std::to_string(door_side_);
    }
  }
  ~CallerLine() {
    for (int fd : {master_, door_side_, receiver_end_, relay_end_})
      if (fd >= 0) ::close(fd);
  }

  const std::string& spec() const { return spec_; }
  // What the adapter inherits; -1 when it opens the device itself.
  int inherited() const { return transport_ == Transport::kPty ? -1 : door_side_; }
  // The caller's own end, for a test that plays the receiver itself.
  int caller_end() const { return master_; }
  void HangUp() {
    ::close(master_);
    master_ = -1;
  }

  // The end a receiving program gets as stdin and stdout; on the pty a
  // socket relayed to the master.
  int ReceiverEnd() {
    if (receiver_end_ >= 0) return receiver_end_;
    if (transport_ == Transport::kSocket) return receiver_end_ = ::dup(master_);
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    receiver_end_ = sv[0];
    relay_end_ = sv[1];
    relay_.emplace_back(master_, relay_end_);
    return receiver_end_;
  }
  bool is_pty() const { return transport_ != Transport::kSocket; }
  std::vector<Relay*> relays() {
    std::vector<Relay*> out;
    for (Relay& r : relay_) out.push_back(&r);
    return out;
  }
  // The door's view of the tty now, to show the adapter gave it back.
  bool DoorModeIntact() const {
    termios now;
    if (::tcgetattr(door_side_, &now) != 0) return false;
    return now.c_iflag == door_mode_.c_iflag && now.c_oflag == door_mode_.c_oflag &&
           now.c_cflag == door_mode_.c_cflag && now.c_lflag == door_mode_.c_lflag &&
           ::cfgetospeed(&now) == ::cfgetospeed(&door_mode_);
  }
  speed_t Speed() const {
    termios now;
    ::tcgetattr(door_side_, &now);
    return ::cfgetospeed(&now);
  }

 private:
  Transport transport_;
  int master_ = -1;
  int door_side_ = -1;
  int receiver_end_ = -1;
  int relay_end_ = -1;
  std::string spec_;
  termios door_mode_{};
  std::vector<Relay> relay_;
};

bool StartDsz(Child& dsz, CallerLine& line, std::vector<std::string> tail, const std::string& drive_d,
              const std::string& cwd) {
  tail.insert(tail.begin(), AdapterPath("DSZ.EXE"));
  SpawnOptions options{std::move(tail), {"LISTARA_DRIVE_D=" + drive_d, "LISTARA_COM2=" + line.spec()}, cwd};
  options.inherit_fd = line.inherited();
  return dsz.Start(options);
}

struct Protocol {
  const char* name;
  std::vector<std::string> command;   // in the DSZ tail
  std::vector<std::string> receiver;  // the caller's lrzsz
  std::size_t block;                  // Xmodem pads to this; 0: exact
};

struct TransferCase {
  Transport transport;
  Protocol protocol;
};

void PrintTo(const TransferCase& c, std::ostream* os) {
  static const char* const kNames[] = {"pty, ", "inherited pty, ", "socket, "};
  *os << kNames[static_cast<int>(c.transport)] << c.protocol.name;
}

std::string CaseName(const ::testing::TestParamInfo<TransferCase>& info) {
  static const char* const kNames[] = {"Pty", "InheritedPty", "Socket"};
  return kNames[static_cast<int>(info.param.transport)] + std::string(info.param.protocol.name);
}

class DszTransfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(DszTransfer, SendsTheFileAndEndsByItself) {
  const TransferCase& c = GetParam();
  TempDir bbs;       // drive D:, where the list is
  TempDir received;  // the caller's directory
  std::string payload = Payload();
  bbs.Write("node2/listar2.zip", payload);
  CallerLine line(c.transport);
  ASSERT_FALSE(line.spec().empty());

  auto start = std::chrono::steady_clock::now();
  Child dsz;
  std::vector<std::string> tail = {"port", "2", "est", "0", "2400"};
  tail.insert(tail.end(), c.protocol.command.begin(), c.protocol.command.end());
  tail.push_back("D:\\NODE2\\LISTAR2.ZIP");
  ASSERT_TRUE(StartDsz(dsz, line, tail, bbs.path(), bbs.path()));

  int receiver_end = line.ReceiverEnd();
  std::vector<Relay*> relays = line.relays();
  Child receiver;
  std::vector<std::string> argv = c.protocol.receiver;
  argv[0] = "/usr/bin/" + argv[0];
  SpawnOptions options{argv, {}, received.path(), receiver_end, receiver_end};
  ASSERT_TRUE(receiver.Start(options));
  bool rate_changed = false;
  ASSERT_TRUE(RunLoop({&dsz, &receiver}, relays, kGuardMs, [&] {
    if (line.is_pty() && line.Speed() != B19200) rate_changed = true;
    return !dsz.running() && !receiver.running();
  })) << dsz.output() << receiver.output();
  auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(dsz.code(), 0) << dsz.output();
  EXPECT_EQ(receiver.code(), 0) << receiver.output();
  EXPECT_LT(took, kNoTimeout) << dsz.output() << receiver.output();
  EXPECT_NE(dsz.output().find("DSZ: transfer complete\n"), std::string::npos) << dsz.output();

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(received.path()))
    names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  std::string got = received.Read(names[0]);
  if (c.protocol.block == 0) {
    EXPECT_EQ(names[0], "listar2.zip");  // the name as it is on the disk
    EXPECT_EQ(got, payload);
  } else {
    ASSERT_GE(got.size(), payload.size());
    EXPECT_EQ(got.substr(0, payload.size()), payload);
    EXPECT_EQ(got.substr(payload.size()), std::string(got.size() - payload.size(), '\x1A'));
    EXPECT_EQ(got.size() % 128, 0u);
    EXPECT_LT(got.size() - payload.size(), c.protocol.block);
  }
  if (line.is_pty()) {
    // The tty keeps the door's rate whatever the tail's connect rate says,
    // and gets the door's mode back afterwards.
    EXPECT_FALSE(rate_changed);
    EXPECT_TRUE(line.DoorModeIntact());
  }
}

const Protocol kZmodem{"Zmodem", {"sz"}, {"rz"}, 0};
const Protocol kYmodemBatch{"YmodemBatch", {"sb", "-k"}, {"rz", "--ymodem"}, 0};
const Protocol kXmodem{"Xmodem", {"sx"}, {"rx", "-c", "RECEIVED"}, 128};
const Protocol kXmodem1K{"Xmodem1K", {"sx", "-k"}, {"rx", "-c", "RECEIVED"}, 1024};

INSTANTIATE_TEST_SUITE_P(EachProtocol, DszTransfer,
                         ::testing::Values(TransferCase{Transport::kPty, kZmodem},
                                           TransferCase{Transport::kPty, kYmodemBatch},
                                           TransferCase{Transport::kPty, kXmodem},
                                           TransferCase{Transport::kPty, kXmodem1K},
                                           TransferCase{Transport::kInheritedPty, kZmodem},
                                           TransferCase{Transport::kSocket, kZmodem},
                                           TransferCase{Transport::kSocket, kYmodemBatch},
                                           TransferCase{Transport::kSocket, kXmodem},
                                           TransferCase{Transport::kSocket, kXmodem1K}),
                         CaseName);

// A megabyte by Zmodem on a fast line: sz rewrites its progress for every
// block, the door's screen gets a few of those a second and every line
// that ends: the figures at the end and "Transfer complete".
TEST(DszAdapter, AFastDownloadSaysLittleOnTheScreen) {
  TempDir bbs, received;
  std::string payload;
  std::uint32_t seed = 88172645u;
  for (int i = 0; i < (1 << 20); ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    payload += static_cast<char>(seed);
  }
  bbs.Write("LISTAR2.ZIP", payload);
  CallerLine line(Transport::kSocket);
  Child dsz;
  ASSERT_TRUE(StartDsz(dsz, line, {"port", "2", "sz", "LISTAR2.ZIP"}, bbs.path(), bbs.path()));
  Child receiver;
  int receiver_end = line.ReceiverEnd();
  ASSERT_TRUE(receiver.Start(SpawnOptions{{"/usr/bin/rz", "-y"}, {}, received.path(), receiver_end, receiver_end}));
  ASSERT_TRUE(RunLoop({&dsz, &receiver}, {}, kGuardMs, [&] { return !dsz.running() && !receiver.running(); }))
      << dsz.output();
  EXPECT_EQ(dsz.code(), 0) << dsz.output();
  EXPECT_TRUE(received.Read("LISTAR2.ZIP") == payload);
  EXPECT_NE(dsz.output().find("Bytes Sent:1048576"), std::string::npos) << dsz.output();
  EXPECT_NE(dsz.output().find("Transfer complete\n"), std::string::npos) << dsz.output();
  EXPECT_LT(dsz.output().size(), 2000u) << dsz.output();
}

// The caller gives up: the test plays the receiver, takes the sender's first
// bytes and then cancels (CAN CAN ..., as a receiver's abort sends) or hangs up.
struct CancelCase {
  const char* what;
  Transport transport;
  const char* command;
  bool hang_up;
};

TEST(DszAdapter, ACallerWhoCancelsGivesAFailure) {
  const CancelCase cases[] = {
      {"Zmodem cancelled on a pty", Transport::kPty, "sz", false},
      {"Zmodem cancelled on a socket", Transport::kSocket, "sz", false},
      {"Xmodem cancelled on a pty", Transport::kPty, "sx", false},
      {"Zmodem hung up on a pty", Transport::kPty, "sz", true},
      {"Zmodem hung up on an inherited pty", Transport::kInheritedPty, "sz", true},
      {"Xmodem hung up on a socket", Transport::kSocket, "sx", true},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir bbs;
    bbs.Write("LISTAR2.TXT", Payload());
    CallerLine line(c.transport);
    Child dsz;
    ASSERT_TRUE(StartDsz(dsz, line, {"port", "2", "est", "0", "9600", c.command, "LISTAR2.TXT"}, bbs.path(),
                         bbs.path()));
    int caller = line.caller_end();
    if (std::string_view(c.command) == "sx") {
      ASSERT_EQ(::write(caller, "C", 1), 1);
    }
    // The first bytes: Zmodem's greeting, or Xmodem's first block.
    std::string seen;
    ASSERT_TRUE(RunLoop({&dsz}, {}, kGuardMs, [&] {
      char chunk[512];
      pollfd p{caller, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1) {
        ssize_t n = ::read(caller, chunk, sizeof chunk);
        if (n > 0) seen.append(chunk, static_cast<std::size_t>(n));
      }
      return seen.size() >= (std::string_view(c.command) == "sx" ? 133u : 8u) || !dsz.running();
    }));
    if (c.hang_up) {
      line.HangUp();
    } else {
      std::string cancel = std::string(8, '\x18') + std::string(8, '\b');
      ASSERT_EQ(::write(caller, cancel.data(), cancel.size()), static_cast<ssize_t>(cancel.size()));
    }
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunLoop({&dsz}, {}, kGuardMs)) << dsz.output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kNoTimeout);
    EXPECT_NE(dsz.code(), 0) << dsz.output();
    EXPECT_NE(dsz.output().find("DSZ: transfer failed: " + std::string(c.command) + " ended with status "),
              std::string::npos)
        << dsz.output();
  }
}

// What goes wrong before any transfer: the status and the first line.
TEST(DszAdapter, BadTailsFilesAndLinesSayWhy) {
  TempDir bbs;
  bbs.Write("LISTAR2.ZIP", "zip");
  bbs.Write("PLAIN.TXT", "not a line");
  struct Case {
    const char* what;
    std::vector<std::string> tail;
    std::string com2;  // LISTARA_COM2; "socket": a real one
    int code;
    std::string message;
  };
  const std::string plain = bbs.Join("PLAIN.TXT");
  const Case cases[] = {
      {"unknown protocol", {"port", "2", "est", "0", "2400", "sq", "LISTAR2.ZIP"}, "socket", 1,
       "DSZ: unknown protocol sq (sx, sx -k, sb -k or sz)"},
      {"Zmodem has no -k", {"port", "2", "sz", "-k", "LISTAR2.ZIP"}, "socket", 1,
       "DSZ: unknown protocol sz -k (sx, sx -k, sb -k or sz)"},
      {"port out of range", {"port", "5", "est", "0", "2400", "sz", "LISTAR2.ZIP"}, "socket", 1,
       "DSZ: port needs a number from 1 to 4"},
      {"no port", {"est", "0", "2400", "sz", "LISTAR2.ZIP"}, "socket", 1, "DSZ: no port given"},
      {"est without its numbers", {"port", "2", "est", "0", "sz", "LISTAR2.ZIP"}, "socket", 1,
       "DSZ: est needs two numbers (est 0 RATE)"},
      {"no file", {"port", "2", "est", "0", "2400", "sz"}, "socket", 1, "DSZ: no file named to send"},
      {"Xmodem takes one file", {"port", "2", "sx", "LISTAR2.ZIP", "LISTAR2.ZIP"}, "socket", 1,
       "DSZ: Xmodem sends one file only"},
      {"missing file", {"port", "2", "est", "0", "2400", "sz", "C:\\NOSUCH\\LISTAR2.ZIP"}, "socket", 2,
       "DSZ: C:\\NOSUCH\\LISTAR2.ZIP is in a directory that does not exist"},
      {"file not there", {"port", "2", "est", "0", "2400", "sz", "LISTAR9.ZIP"}, "socket", 2,
       "DSZ: LISTAR9.ZIP not found"},
      {"no LISTARA_COM2", {"port", "2", "est", "0", "2400", "sz", "LISTAR2.ZIP"}, "", 3,
       "DSZ: LISTARA_COM2 is not set, so port 2 has no line"},
      {"no such device", {"port", "2", "est", "0", "2400", "sz", "LISTAR2.ZIP"}, "/dev/nonexistent-tty", 3,
       "DSZ: cannot open LISTARA_COM2=/dev/nonexistent-tty: No such file or directory"},
      {"not a tty", {"port", "2", "est", "0", "2400", "sz", "LISTAR2.ZIP"}, plain, 3,
       "DSZ: LISTARA_COM2=" + plain + " is not a tty"},
      {"descriptor not open", {"port", "2", "est", "0", "2400", "sz", "LISTAR2.ZIP"}, "fd:987", 3,
       "DSZ: LISTARA_COM2=fd:987: descriptor 987 is not open"},
      {"descriptor not a line", {"port", "2", "est", "0", "2400", "sz", "LISTAR2.ZIP"}, "fd:0", 3,
       "DSZ: LISTARA_COM2=fd:0 is neither a socket nor a tty"},
      {"bad descriptor", {"port", "2", "est", "0", "2400", "sz", "LISTAR2.ZIP"}, "fd:x", 3,
       "DSZ: LISTARA_COM2=fd:x does not name a descriptor (fd:N)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallerLine line(Transport::kSocket);
    std::vector<std::string> argv = c.tail;
    argv.insert(argv.begin(), AdapterPath("DSZ.EXE"));
    SpawnOptions options{argv, {}, bbs.path()};
    if (c.com2 == "socket") {
      options.env.push_back("LISTARA_COM2=" + line.spec());
      options.inherit_fd = line.inherited();
    } else if (!c.com2.empty()) {
      options.env.push_back("LISTARA_COM2=" + c.com2);
    }
    Child dsz;
    ASSERT_TRUE(dsz.Start(options));
    ASSERT_TRUE(RunLoop({&dsz}, {}, kGuardMs));
    EXPECT_EQ(dsz.code(), c.code) << dsz.output();
    EXPECT_EQ(dsz.output().substr(0, dsz.output().find('\n')), c.message) << dsz.output();
    // Nothing reached the caller.
    char byte;
    EXPECT_EQ(::recv(line.caller_end(), &byte, 1, MSG_DONTWAIT), -1);
  }
}

// lrzsz's own waits are a minute each, and its Xmodem sender makes twelve
// of them before it gives up on a receiver that never answers (measured: 12
// minutes; with -t 40, 48 seconds). Xmodem and Ymodem get four-second
// waits, longer only where a block takes long on the line at the connect
// rate; Zmodem keeps lrzsz's own (its sender gives up on a silent receiver
// after 30 seconds).
TEST(DszAdapter, LrzszWaitsForTheReceiverAsACallerNeeds) {
  struct Case {
    std::vector<std::string> command;
    const char* rate;  // nullptr: no "est" in the tail
    std::string options;  // what lrzsz is given before the file
  } cases[] = {
      {{"sx"}, "9600", "[-t][40]"},
      {{"sx", "-k"}, "33600", "[-k][-t][40]"},
      {{"sb", "-k"}, "115200", "[-k][-t][40]"},
      {{"sx"}, nullptr, "[-t][40]"},
      {{"sx"}, "0", "[-t][40]"},
      // 1K blocks at 2400 bps take 4.3 s each.
      {{"sx", "-k"}, "2400", "[-k][-t][96]"},
      {{"sb", "-k"}, "1200", "[-k][-t][182]"},
      {{"sx"}, "300", "[-t][99]"},
      {{"sx", "-k"}, "50", "[-k][-t][1000]"},  // lrzsz's longest
      {{"sz"}, "2400", ""},
  };
  TempDir bbs;
  bbs.Write("LISTAR2.TXT", "the list");
  for (const char* program : {"sx", "sb", "sz"}) {
    bbs.Write(std::string("bin/") + program, "#!/bin/sh\nprintf '[%s]' \"$@\" > \"$ARGS_FILE\"\n");
    ::chmod(bbs.Join(std::string("bin/") + program).c_str(), 0755);
  }
  for (const Case& c : cases) {
    std::vector<std::string> tail = {AdapterPath("DSZ.EXE"), "port", "2"};
    if (c.rate) tail.insert(tail.end(), {"est", "0", c.rate});
    tail.insert(tail.end(), c.command.begin(), c.command.end());
    tail.push_back("LISTAR2.TXT");
    SCOPED_TRACE(tail[3] + " " + (c.rate ? c.rate : "-"));
    CallerLine line(Transport::kSocket);
    SpawnOptions options{tail,
                         {"LISTARA_COM2=" + line.spec(), "PATH=" + bbs.Join("bin"), "ARGS_FILE=" + bbs.Join("args")},
                         bbs.path()};
    options.inherit_fd = line.inherited();
    Child dsz;
    ASSERT_TRUE(dsz.Start(options));
    ASSERT_TRUE(RunLoop({&dsz}, {}, kGuardMs));
    EXPECT_EQ(dsz.code(), 0) << dsz.output();
    EXPECT_EQ(bbs.Read("args"), c.options + "[" + bbs.Join("LISTAR2.TXT") + "]");
  }
}

TEST(DszAdapter, LrzszMissingFromPathIsReported) {
  TempDir bbs;
  bbs.Write("LISTAR2.ZIP", "zip");
  CallerLine line(Transport::kSocket);
  SpawnOptions options{{AdapterPath("DSZ.EXE"), "port", "2", "sz", "LISTAR2.ZIP"},
                       {"LISTARA_COM2=" + line.spec(), "PATH=" + bbs.path()},
                       bbs.path()};
  options.inherit_fd = line.inherited();
  Child dsz;
  ASSERT_TRUE(dsz.Start(options));
  ASSERT_TRUE(RunLoop({&dsz}, {}, kGuardMs));
  EXPECT_EQ(dsz.code(), 4);
  EXPECT_EQ(dsz.output(), "DSZ: lrzsz's sz is not on PATH (install the lrzsz package)\n");
}

// The whole road as the door takes it: its program runner starts DSZ.EXE
// with the door's tail, and the socket the door inherited reaches lrzsz.
TEST(DszAdapter, TheDoorsTailThroughItsProgramRunner) {
  TempDir bbs;
  TempDir received;
  bbs.Write("LISTAR1.ZIP", Payload());
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  Child receiver;
  ASSERT_TRUE(receiver.Start(SpawnOptions{{"/usr/bin/rz"}, {}, received.path(), sv[0], sv[0]}));
  ::close(sv[0]);  // the receiver's now: when it goes, the line goes
  // The door's end, inherited by what the door runs.
  ::fcntl(sv[1], F_SETFD, 0);
  std::string spec = "fd:" + std::to_string(sv[1]);
  ::setenv("LISTARA_COM1", spec.c_str(), 1);

  // The runner waits for DSZ.EXE; should the transfer stick, the guard
  // kills the receiver, and the sender then fails at once.
  std::atomic<bool> finished{false};
  std::thread guard([&] {
    for (int waited = 0; waited < kGuardMs && !finished; waited += 10) ::usleep(10'000);
    if (!finished) receiver.KillForTimeout();
  });
  SimHarness sim(platform::SimOptions{.environment = {"LISTARA_DRIVE_E=" LISTARA_BIN_DIR "/adapters"},
                                      .host_cwd = bbs.path()});
  platform::ExecResult r = sim.machine().exec().Run("E:\\DSZ.EXE", " port 1 est 0 9600 sz LISTAR1.ZIP");
  finished = true;
  guard.join();
  ::unsetenv("LISTARA_COM1");
  ::close(sv[1]);
  ASSERT_TRUE(RunLoop({&receiver}, {}, kGuardMs)) << receiver.output();
  EXPECT_FALSE(receiver.timed_out());
  EXPECT_EQ(r.dos_error, 0);
  EXPECT_EQ(r.exit_word, 0) << sim.Console();
  EXPECT_EQ(receiver.code(), 0) << receiver.output();
  EXPECT_EQ(received.Read("LISTAR1.ZIP"), Payload());
  std::string screen = sim.Console();
  EXPECT_EQ(screen.rfind("DSZ: sending LISTAR1.ZIP by Zmodem on port 1 (connect rate 9600)\r\n", 0), 0u) << screen;
  EXPECT_NE(screen.find("DSZ: transfer complete\r\n"), std::string::npos) << screen;
}

}  // namespace
