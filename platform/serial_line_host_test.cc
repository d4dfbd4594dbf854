// The host lines for real: a pty whose master the test holds as the caller,
// and a socketpair handed over as fd:N.
#include "platform/serial_line_host.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sim_harness.h"

namespace platform {
namespace {

// The caller's end of a pty; the slave is left for the door to open.
struct PtyCaller {
  int master = -1;
  std::string slave;
  PtyCaller() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::ptsname(master);
  }
  ~PtyCaller() { Hang(); }
  void Hang() {
    if (master >= 0) ::close(master);
    master = -1;
  }
};

// Waits as the machine does: what the line gathered goes out first, then
// the wait on its descriptors, then it is polled.
void Wait(SerialLine& line, int timeout_ms) {
  line.FlushOutput();
  std::vector<pollfd> fds;
  line.AddWaitDescriptors(fds);
  ::poll(fds.data(), fds.size(), timeout_ms);
  line.Poll();
}

// The door's next wait comes after it has taken the bytes: what the line
// answered meanwhile goes out then.
std::string ReceiveAll(SerialLine& line, std::size_t want, int timeout_ms = 2000) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.size() < want && std::chrono::steady_clock::now() < end) {
    Wait(line, 20);
    while (std::optional<std::uint8_t> b = line.Receive()) got += static_cast<char>(*b);
  }
  line.FlushOutput();
  return got;
}

std::string ReadFd(int fd, std::size_t want, int timeout_ms = 2000) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.size() < want && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char chunk[65536];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

// Sends as the door does, then waits: the bytes gathered go out.
void SendAll(SerialLine& line, std::string_view bytes) {
  for (char c : bytes) ASSERT_TRUE(line.Send(static_cast<std::uint8_t>(c)));
  line.FlushOutput();
}

// Reads the caller's side while the door waits on the line, so that what
// the line still gathers goes out as the host takes the rest.
std::string ReadFdServing(int fd, SerialLine& line, std::size_t want, int timeout_ms = 2000) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.size() < want && std::chrono::steady_clock::now() < end) {
    got += ReadFd(fd, want - got.size(), 20);
    Wait(line, 0);
  }
  return got;
}

TEST(PtyLine, BytesPassBothWaysUnchangedInRawMode) {
  PtyCaller caller;
  ASSERT_FALSE(caller.slave.empty());
  auto line = OpenHostLine(caller.slave);
  ASSERT_NE(line, nullptr);
  std::string out = "a\nb\r\x13\x11\x03\xff";
  SendAll(*line, out);
  EXPECT_EQ(ReadFd(caller.master, out.size()), out);  // no CR added, nothing eaten
  std::string in = "x\r\n\x13\x11\x03\x1a\x7f";
  ASSERT_EQ(::write(caller.master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  EXPECT_EQ(ReceiveAll(*line, in.size()), in);
  EXPECT_EQ(ReadFd(caller.master, 1, 50), "");  // and no echo
}

TEST(PtyLine, CarrierIsTheOtherSideBeingOpen) {
  PtyCaller caller;
  auto line = OpenHostLine(caller.slave);
  ASSERT_NE(line, nullptr);
  Wait(*line, 0);
  EXPECT_EQ(line->Modem(), (ModemLines{.cts = true, .dsr = true, .ring = false, .carrier = true}));
  caller.Hang();
  Wait(*line, 500);
  EXPECT_FALSE(line->Modem().carrier);
  EXPECT_TRUE(line->Modem().cts);
  std::vector<pollfd> fds;
  line->AddWaitDescriptors(fds);
  EXPECT_TRUE(fds.empty());  // a dead line must not keep waking the machine
  EXPECT_TRUE(line->Send('x'));  // bytes now go nowhere, without blocking
}

TEST(PtyLine, HangUpClosesTheLine) {
  PtyCaller caller;
  auto line = OpenHostLine(caller.slave);
  ASSERT_NE(line, nullptr);
  line->HangUp();
  EXPECT_FALSE(line->Modem().carrier);
  pollfd p{caller.master, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 1000), 1);
  char c;
  EXPECT_EQ(::read(caller.master, &c, 1), -1);
  EXPECT_EQ(errno, EIO);  // the caller's side sees the hang-up
}

TEST(PtyLine, FullHostRefusesBytesUntilThereIsRoomAgain) {
  PtyCaller caller;
  auto line = OpenHostLine(caller.slave);
  ASSERT_NE(line, nullptr);
  std::string accepted;
  for (int i = 0; i < (1 << 22); ++i) {
    auto byte = static_cast<std::uint8_t>('A' + i % 26);
    if (!line->Send(byte)) break;
    accepted += static_cast<char>(byte);
  }
  ASSERT_LT(accepted.size(), std::size_t{1} << 22) << "the pty never filled";
  EXPECT_FALSE(line->Send('!'));  // still full, and no system call needed to say so
  std::vector<pollfd> fds;
  line->AddWaitDescriptors(fds);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_TRUE(fds[0].events & POLLOUT);
  std::string got = ReadFdServing(caller.master, *line, accepted.size());
  Wait(*line, 500);
  EXPECT_TRUE(line->Send('!'));
  line->FlushOutput();
  got += ReadFd(caller.master, 1);
  EXPECT_EQ(got, accepted + "!");
}

TEST(PtyLine, SpeedReachesTheDeviceWhichIsInRawMode) {
  PtyCaller caller;
  auto line = OpenHostLine(caller.slave);
  ASSERT_NE(line, nullptr);
  line->SetFormat(LineFormat{2400, 7, 2, 'E'});
  int probe = ::open(caller.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(probe, 0);
  termios t;
  ASSERT_EQ(::tcgetattr(probe, &t), 0);
  ::close(probe);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  // A pty keeps 8 data bits without parity whatever it is told; a real
  // serial device takes those too.
  EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_FALSE(t.c_iflag & (IXON | ICRNL));
  EXPECT_FALSE(t.c_oflag & OPOST);
}

TEST(InheritedTty, UsesTheDescriptorWithoutChangingItsFlags) {
  PtyCaller caller;
  int fd = ::open(caller.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  int flags = ::fcntl(fd, F_GETFL);
  {
    auto line = OpenHostLine("fd:" + std::to_string(fd));
    ASSERT_NE(line, nullptr);
    SendAll(*line, "ok");
    EXPECT_EQ(ReadFd(caller.master, 2), "ok");
    EXPECT_EQ(::fcntl(fd, F_GETFL), flags);  // the giver's descriptor stays blocking
  }
  EXPECT_EQ(::fcntl(fd, F_GETFL), flags);
  ::close(fd);
}

class SocketLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    line = OpenHostLine("fd:" + std::to_string(sv[1]));
    ASSERT_NE(line, nullptr);
  }
  void TearDown() override {
    line.reset();
    for (int fd : sv)
      if (fd >= 0) ::close(fd);
  }
  int sv[2] = {-1, -1};  // [0] the caller, [1] handed to the door
  std::unique_ptr<SerialLine> line;
};

TEST_F(SocketLineTest, BytesPassBothWays) {
  SendAll(*line, "hello\r\n");
  EXPECT_EQ(ReadFd(sv[0], 7), "hello\r\n");
  ASSERT_EQ(::write(sv[0], "\x13k", 2), 2);
  EXPECT_EQ(ReceiveAll(*line, 2), "\x13k");
  EXPECT_EQ(::fcntl(sv[1], F_GETFL) & O_NONBLOCK, 0);
}

// A socket's line gathers what it is sent: nothing reaches the host until
// the machine waits, the line looks at its input again, or 4 KB have come
// together.
TEST_F(SocketLineTest, GathersWhatItIsSentUntilTheMachineWaitsOrLooksAtInput) {
  char chunk[16];
  for (char c : std::string("abc")) ASSERT_TRUE(line->Send(static_cast<std::uint8_t>(c)));
  EXPECT_EQ(::recv(sv[0], chunk, sizeof chunk, MSG_DONTWAIT), -1);
  line->FlushOutput();
  EXPECT_EQ(ReadFd(sv[0], 3), "abc");
  for (char c : std::string("de")) ASSERT_TRUE(line->Send(static_cast<std::uint8_t>(c)));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the line's next look at its input is due
  line->Poll();
  EXPECT_EQ(ReadFd(sv[0], 2), "de");
  std::string block(4096, 'x');
  for (char c : block) ASSERT_TRUE(line->Send(static_cast<std::uint8_t>(c)));
  EXPECT_EQ(ReadFd(sv[0], block.size()), block);
}

TEST_F(SocketLineTest, CarrierIsTheConnection) {
  Wait(*line, 0);
  EXPECT_TRUE(line->Modem().carrier);
  EXPECT_TRUE(line->Modem().cts);
  EXPECT_TRUE(line->Modem().dsr);
  ::close(sv[0]);
  sv[0] = -1;
  Wait(*line, 500);
  EXPECT_FALSE(line->Modem().carrier);
  EXPECT_TRUE(line->Send('x'));  // no SIGPIPE, no error: the byte is gone
}

// The loss is found while serving, after the program last looked at the
// carrier: the lost line leaves the wait's descriptors, so it asks for one
// wait that does not sleep, and the program sees the loss at once.
TEST_F(SocketLineTest, ALossFoundWhileServingEndsTheNextWaitAtOnce) {
  EXPECT_EQ(line->NextDeadlineMs(), std::nullopt);
  ::close(sv[0]);
  sv[0] = -1;
  Wait(*line, 500);
  ASSERT_FALSE(line->Modem().carrier);
  std::vector<pollfd> fds;
  line->AddWaitDescriptors(fds);
  EXPECT_TRUE(fds.empty());
  EXPECT_EQ(line->NextDeadlineMs(), std::optional<std::uint32_t>(0));
  EXPECT_EQ(line->NextDeadlineMs(), std::nullopt);  // once: later waits sleep
}

TEST_F(SocketLineTest, HangUpShutsTheConnectionDown) {
  line->HangUp();
  EXPECT_FALSE(line->Modem().carrier);
  sv[1] = -1;  // closed by the hang-up
  char c;
  pollfd p{sv[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 1000), 1);
  EXPECT_EQ(::read(sv[0], &c, 1), 0);
}

TEST_F(SocketLineTest, FullSocketRefusesBytesUntilThereIsRoomAgain) {
  int small = 4096;
  ::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string accepted;
  while (accepted.size() < (1u << 22) && line->Send(static_cast<std::uint8_t>('a' + accepted.size() % 26)))
    accepted += static_cast<char>('a' + accepted.size() % 26);
  ASSERT_LT(accepted.size(), 1u << 22);
  std::string got = ReadFdServing(sv[0], *line, accepted.size());
  Wait(*line, 500);
  EXPECT_TRUE(line->Send('!'));
  line->FlushOutput();
  got += ReadFd(sv[0], 1);
  EXPECT_EQ(got, accepted + "!");
}

TEST(HostLineSpec, UnusableValuesGiveNoLine) {
  testing_support::TempDir dir;
  dir.Write("plain", "x");
  for (std::string spec : {std::string(), std::string("fd:"), std::string("fd:x"), std::string("fd:-1"),
                           std::string("fd:3x"), std::string("fd:98765"), std::string("/nonexistent/ttyS9"),
                           std::string("/dev/null"), dir.Join("plain"), std::string("telnet:"),
                           std::string("telnet:fd:x"), std::string("telnet:/nonexistent/ttyS9"),
                           std::string("telnet:telnet:fd:0"), std::string("TELNET:fd:0")})
    EXPECT_EQ(OpenHostLine(spec), nullptr) << spec;
}

// One reading of a value for the door, the journal and the check alike.
TEST(HostLineSpec, ReadsEachFormOfAValue) {
  struct Case {
    std::string spec;
    LineSpec::Kind kind;
    std::string path;
    int fd;
    std::string reason;
    bool telnet = false;
  };
  const Case cases[] = {
      {"", LineSpec::Kind::kInvalid, "", -1, "the value is empty"},
      {"fd:3", LineSpec::Kind::kDescriptor, "", 3, ""},
      {"fd:", LineSpec::Kind::kInvalid, "", -1, "not a descriptor number (fd:N)"},
      {"fd:3x", LineSpec::Kind::kInvalid, "", -1, "not a descriptor number (fd:N)"},
      {"fd: 3", LineSpec::Kind::kInvalid, "", -1, "not a descriptor number (fd:N)"},
      {"/dev/ttyS0", LineSpec::Kind::kDevice, "/dev/ttyS0", -1, ""},
      // Without its colon, fd9 is a name in the current directory.
      {"fd9", LineSpec::Kind::kDevice, "fd9", -1, ""},
      // The coding comes first, once, in small letters; the line follows it.
      {"telnet:fd:3", LineSpec::Kind::kDescriptor, "", 3, "", true},
      {"telnet:/dev/pts/3", LineSpec::Kind::kDevice, "/dev/pts/3", -1, "", true},
      {"telnet:", LineSpec::Kind::kInvalid, "", -1, "nothing follows telnet:", true},
      {"telnet:fd:x", LineSpec::Kind::kInvalid, "", -1, "not a descriptor number (fd:N)", true},
      {"telnet:telnet:fd:0", LineSpec::Kind::kDevice, "telnet:fd:0", -1, "", true},
      {"TELNET:fd:0", LineSpec::Kind::kDevice, "TELNET:fd:0", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    LineSpec parsed = ParseLineSpec(c.spec);
    EXPECT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.path, c.path);
    EXPECT_EQ(parsed.fd, c.fd);
    EXPECT_EQ(parsed.reason, c.reason);
    EXPECT_EQ(parsed.telnet, c.telnet);
  }
}

// The host file behind a value, found without opening anything: how the
// journal keeps off a caller's connection that is also stderr.
TEST(HostLineSpec, StatFindsTheFileBehindAValue) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  struct stat socket_st{}, null_st{};
  ASSERT_EQ(::fstat(sv[1], &socket_st), 0);
  ASSERT_EQ(::stat("/dev/null", &null_st), 0);
  std::string fd = "fd:" + std::to_string(sv[1]);
  for (const std::string& spec : {fd, "telnet:" + fd, std::string("/dev/null"), std::string("telnet:/dev/null")}) {
    struct stat st{};
    ASSERT_TRUE(StatHostLine(spec, st)) << spec;
    const struct stat& want = spec.ends_with("null") ? null_st : socket_st;
    EXPECT_EQ(st.st_ino, want.st_ino) << spec;
    EXPECT_EQ(st.st_dev, want.st_dev) << spec;
  }
  for (std::string spec : {std::string(), std::string("telnet:"), std::string("fd:x"), std::string("fd:98765"),
                           std::string("/nonexistent/ttyS9")}) {
    struct stat st{};
    EXPECT_FALSE(StatHostLine(spec, st)) << spec;
  }
  ::close(sv[0]);
  ::close(sv[1]);
}

// What each line is, for the hang-up's modem bytes (and for a sysop
// checking the set-up): the prefix says telnet, the descriptor says the kind.
TEST(HostLineSpec, EachLineSaysWhatKindItIs) {
  PtyCaller caller;
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  struct Case {
    std::string spec;
    LineKind kind;
    bool telnet;
  };
  const Case cases[] = {
      {caller.slave, LineKind::kPty, false},
      {"telnet:" + caller.slave, LineKind::kPty, true},
      {"fd:" + std::to_string(sv[1]), LineKind::kSocket, false},
      {"telnet:fd:" + std::to_string(sv[1]), LineKind::kSocket, true},
  };
  for (const Case& c : cases) {
    auto line = OpenHostLine(c.spec);
    ASSERT_NE(line, nullptr) << c.spec;
    EXPECT_EQ(line->Kind(), c.kind) << c.spec;
    EXPECT_EQ(line->CarriesTelnet(), c.telnet) << c.spec;
  }
  ::close(sv[0]);
  ::close(sv[1]);
}

// A telnet caller on an inherited socket: the offers come first, the
// caller's negotiation is answered and never received, an FFh from the
// door goes out doubled, and the caller hanging up is the carrier gone.
TEST_F(SocketLineTest, TelnetPrefixSpeaksTheProtocol) {
  line = OpenHostLine("telnet:fd:" + std::to_string(sv[1]));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(ReadFd(sv[0], 12), std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12));
  std::string in = std::string("\xff\xfd\x01\xff\xfb\x18" "a\xff\xff\r\0", 11);
  ASSERT_EQ(::write(sv[0], in.data(), in.size()), static_cast<ssize_t>(in.size()));
  EXPECT_EQ(ReceiveAll(*line, 3), "a\xff\r");
  EXPECT_EQ(ReadFd(sv[0], 3), "\xff\xfe\x18");  // DONT TERMINAL-TYPE
  SendAll(*line, "\xff!");
  EXPECT_EQ(ReadFd(sv[0], 3), "\xff\xff!");
  ::close(sv[0]);
  sv[0] = -1;
  Wait(*line, 500);
  EXPECT_FALSE(line->Modem().carrier);
}

// A Synch from a telnet caller over TCP: IAC DM with the DM as urgent
// data (RFC 854), or with the IAC marked urgent (as inetutils' "send
// synch" sends it). Either way nothing of it becomes a key.
TEST(TelnetSocket, ASynchLeavesNoKeyBehind) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
  int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(door, 0);
  int on = 1;
  ::setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::unique_ptr<SerialLine> line = OpenHostLine("telnet:fd:" + std::to_string(door));
  ASSERT_NE(line, nullptr);
  ReadFd(caller, 12);  // the offers
  auto send = [&](std::string_view bytes, int flags) {
    ASSERT_EQ(::send(caller, bytes.data(), bytes.size(), flags), static_cast<ssize_t>(bytes.size()));
  };
  send("a\xff", 0);
  send("\xf2", MSG_OOB);  // the data mark urgent
  send("b", 0);
  send("\xff", MSG_OOB);  // the IAC urgent
  send("\xf2" "c", 0);
  EXPECT_EQ(ReceiveAll(*line, 3), "abc");
  Wait(*line, 100);
  EXPECT_EQ(line->Receive(), std::nullopt);
  line.reset();
  for (int fd : {caller, door, listener}) ::close(fd);
}

// Each way a value gives no line has its own reason, for the sysop who has
// only "Port open error: 8" on the screen; the look the node check takes
// gives the very same reason without taking anything over.
TEST(HostLineSpec, SaysWhyAValueGivesNoLine) {
  testing_support::TempDir dir;
  dir.Write("plain", "x");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  std::string pipe_spec = "fd:" + std::to_string(pipe_fds[0]);
  struct Case {
    std::string spec;
    std::string host_path;
    int error;
    std::string reason;
  };
  const Case cases[] = {
      {"", "", 0, "the value is empty"},
      {"fd:x", "", 0, "not a descriptor number (fd:N)"},
      {"fd:98765", "", EBADF, "the door did not inherit descriptor 98765"},
      {pipe_spec, "", 0, "descriptor " + std::to_string(pipe_fds[0]) + " is a pipe, not a socket or a tty"},
      {"/nonexistent/ttyS9", "/nonexistent/ttyS9", ENOENT, ""},
      {dir.Join("nothing"), dir.Join("nothing"), ENOENT, ""},
      {dir.Join("plain"), dir.Join("plain"), 0, "a regular file, not a tty or pty"},
      {"/dev/null", "/dev/null", 0, "a character device, not a tty or pty"},
      // The slip of a missing colon is named; the name is a path then.
      {"fd98765", std::string(cwd) + "/fd98765", ENOENT, "a descriptor is written fd:98765"},
      // After the telnet prefix, the same reasons; the name is the whole value.
      {"telnet:", "", 0, "nothing follows telnet:"},
      {"telnet:fd:x", "", 0, "not a descriptor number (fd:N)"},
      {"telnet:/dev/null", "/dev/null", 0, "a character device, not a tty or pty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    HostFailure why;
    EXPECT_EQ(OpenHostLine(c.spec, &why), nullptr);
    EXPECT_EQ(why.name, c.spec);
    EXPECT_EQ(why.dos_code, 0);  // no DOS call gave a code
    EXPECT_EQ(why.host_path, c.host_path);
    EXPECT_EQ(why.error, c.error);
    EXPECT_EQ(why.reason, c.reason);
    LineLook look = LookAtHostLine(c.spec);
    EXPECT_FALSE(look.opens);
    EXPECT_EQ(look.named, c.spec);
    EXPECT_EQ(DescribeHostFailure(look.why), DescribeHostFailure(why));
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// COMn by its setting: the reason names the setting as it stands, or says
// that it is not set.
TEST(HostLineSpec, PortLineIsNamedBySetting) {
  PtyCaller caller;
  ASSERT_FALSE(caller.slave.empty());
  struct Case {
    std::vector<std::string> environment;
    bool opens;
    std::string said;  // DescribeHostFailure, or the look's name when it opens
  };
  const Case cases[] = {
      {{"LISTARA_COM2=fd:3"}, false, "LISTARA_COM1: it is not set"},
      {{"LISTARA_COM10=fd:3", "LISTARA_COM1="}, false, "LISTARA_COM1=: the value is empty"},
      {{"LISTARA_COM1=fd9"}, false, "LISTARA_COM1=fd9 ("},
      {{"LISTARA_COM1=" + caller.slave, "LISTARA_COM1=fd:x"}, true, "LISTARA_COM1=" + caller.slave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    HostFailure why;
    std::unique_ptr<SerialLine> line = OpenPortLine(c.environment, 1, &why);
    LineLook look = LookAtPortLine(c.environment, 1);
    EXPECT_EQ(line != nullptr, c.opens);
    EXPECT_EQ(look.opens, c.opens);
    if (c.opens) {
      EXPECT_EQ(look.named, c.said);
      continue;
    }
    EXPECT_EQ(DescribeHostFailure(why).rfind(c.said, 0), 0u) << DescribeHostFailure(why);
    EXPECT_EQ(DescribeHostFailure(look.why), DescribeHostFailure(why));
    EXPECT_EQ(why.dos_code, 0);  // no DOS call gave a code
  }
}

// A telnet connection that listara-call has negotiated already: the door
// goes on from LISTARA_COMn_TELNET and offers nothing again; a value that
// is no state's text is left aside, and the offers are made.
TEST(HostLineSpec, ATelnetLineGoesOnFromTheStateItIsHanded) {
  for (const std::string& state : {TelnetState::Agreed().Text(), std::string("echo=maybe")}) {
    SCOPED_TRACE(state);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::vector<std::string> environment = {"LISTARA_COM1=telnet:fd:" + std::to_string(sv[1]),
                                            "LISTARA_COM1_TELNET=" + state};
    std::unique_ptr<SerialLine> line = OpenPortLine(environment, 1, nullptr);
    ASSERT_NE(line, nullptr);
    char got[64];
    ssize_t n = ::recv(sv[0], got, sizeof got, MSG_DONTWAIT);
    if (state == TelnetState::Agreed().Text()) {
      EXPECT_EQ(n, -1) << "offers made again";
      EXPECT_EQ(line->HandOver(), state);
    } else {
      EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(n, 0))).substr(0, 3), "\xff\xfb\x01");
    }
    line.reset();
    ::close(sv[0]);
  }
}

// A pty and a socket are looked at without being taken over: the caller's
// bytes are still there to read, the modes are as they were, the
// descriptor stays open and connected.
TEST(HostLineLook, LooksWithoutTakingTheLineOver) {
  PtyCaller caller;
  ASSERT_FALSE(caller.slave.empty());
  int slave = ::open(caller.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_EQ(::write(caller.master, "hi\n", 3), 3);
  LineLook pty = LookAtHostLine(caller.slave);
  EXPECT_TRUE(pty.opens);
  EXPECT_EQ(pty.kind, "a pty");
  EXPECT_TRUE(pty.carrier);
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(ReadFd(slave, 3), "hi\n");
  // The caller gone before the door starts: no line at all.
  caller.Hang();
  LineLook gone = LookAtHostLine("fd:" + std::to_string(slave));
  EXPECT_FALSE(gone.opens);
  EXPECT_EQ(gone.why.error, EIO);
  EXPECT_EQ(gone.why.reason, "descriptor " + std::to_string(slave) + " is a tty whose other side is gone");
  HostFailure why;
  EXPECT_EQ(OpenHostLine("fd:" + std::to_string(slave), &why), nullptr);
  EXPECT_EQ(why.reason, gone.why.reason);
  ::close(slave);

  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(::write(sv[0], "x", 1), 1);
  LineLook socket = LookAtHostLine("fd:" + std::to_string(sv[1]));
  EXPECT_TRUE(socket.opens);
  EXPECT_EQ(socket.kind, "a socket");
  EXPECT_TRUE(socket.carrier);
  // A telnet line makes its offers only when the door opens it.
  EXPECT_EQ(LookAtHostLine("telnet:fd:" + std::to_string(sv[1])).kind, "a socket carrying telnet");
  EXPECT_EQ(ReadFd(sv[1], 1), "x");
  ASSERT_EQ(::write(sv[1], "y", 1), 1);
  EXPECT_EQ(ReadFd(sv[0], 1), "y");
  ::close(sv[0]);
  LineLook hung_up = LookAtHostLine("fd:" + std::to_string(sv[1]));
  EXPECT_TRUE(hung_up.opens);
  EXPECT_FALSE(hung_up.carrier);
  EXPECT_EQ(::fcntl(sv[1], F_GETFD) >= 0, true);
  ::close(sv[1]);

  // A listening socket handed over by mistake is no call.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  LineLook listening = LookAtHostLine("fd:" + std::to_string(listener));
  EXPECT_EQ(listening.kind, "a listening socket");
  EXPECT_FALSE(listening.carrier);
  ::close(listener);
}

}  // namespace
}  // namespace platform
