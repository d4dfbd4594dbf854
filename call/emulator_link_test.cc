#include "call/emulator_link.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace call {
namespace {

TEST(EmulatorLink, APatternGivesEachNodeItsPort) {
  struct Case {
    const char* pattern;
    int node;
    std::string text;  // the port's Text(), or "" when the pattern will not do
    std::string wrong;
  };
  const Case cases[] = {
      {"127.0.0.1:{5000+node}", 3, "127.0.0.1:5003", ""},
      {"127.0.0.1:{ node + 6000 }", 2, "127.0.0.1:6002", ""},
      {"localhost:23{node}", 4, "localhost:234", ""},
      {"[::1]:{5000+node}", 1, "[::1]:5001", ""},
      {"127.0.0.1:5001", 7, "127.0.0.1:5001", ""},
      {"/run/listara/com{node}", 2, "/run/listara/com2", ""},
      {"127.0.0.1:{65535+node}", 1, "", "gives node 1 the port 65536, and a port is a number from 1 to 65535"},
      {"127.0.0.1:{5000*node}", 1, "", "has {5000*node}, which is not {node} or {N+node}"},
      {"127.0.0.1:{5000+node", 1, "", "has a { that is not closed"},
      {"127.0.0.1:5000}", 1, "", "has a } with no { before it"},
      {"bbs.example.org:5001", 1, "", "names the host bbs.example.org, which is not an IP address"},
      {"[bbs]:5001", 1, "", "names [bbs], which is not an IPv6 address"},
      {"5001", 1, "", "is neither address:port nor a device's path from /"},
      {"127.0.0.1:", 1, "", "gives node 1 the port , and a port is a number"},
      {"", 1, "", "is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::string wrong;
    std::optional<EmulatorPort> port = EmulatorPortFor(c.pattern, c.node, &wrong);
    if (c.text.empty()) {
      EXPECT_FALSE(port.has_value());
      EXPECT_NE(wrong.find(c.wrong), std::string::npos) << wrong;
    } else {
      ASSERT_TRUE(port.has_value()) << wrong;
      EXPECT_EQ(port->Text(), c.text);
    }
  }
  EXPECT_TRUE(PatternHasNode("127.0.0.1:{5000+node}"));
  EXPECT_FALSE(PatternHasNode("127.0.0.1:5001"));
}

// DOSBox's nullmodem: 0xFF escapes, the modem lines ride in the stream.
TEST(EmulatorLink, ANullModemCarriesTheModemLinesInTheStream) {
  LinkFraming framing(EmulatorKind::kNullModem);
  std::string out;
  framing.Open(out);
  framing.ToEmulator("a\xff" "b", out);
  framing.HangUp(out);
  EXPECT_EQ(out, std::string("\xff\x03" "a\xff\xff" "b\xff\x00", 8));

  std::string data;
  // The BBS's DTR and RTS up, data with an escaped 0xFF split across reads.
  framing.FromEmulator("\xff\x03" "x\xff", data);
  EXPECT_FALSE(framing.BbsHungUp());
  framing.FromEmulator("\xff" "y\xff", data);
  framing.FromEmulator("\x03", data);
  EXPECT_EQ(data, "x\xffy");
  EXPECT_FALSE(framing.BbsHungUp());
  // DTR down: the BBS has hung up.
  framing.FromEmulator("\xff\x01", data);
  EXPECT_TRUE(framing.BbsHungUp());

  // DTR down before it was ever up is a BBS not ready yet, not a hang-up.
  LinkFraming early(EmulatorKind::kNullModem);
  early.FromEmulator(std::string("\xff\x00", 2), data);
  EXPECT_FALSE(early.BbsHungUp());

  // A modem's link is the bytes alone.
  LinkFraming modem(EmulatorKind::kModem);
  std::string raw;
  modem.Open(raw);
  modem.ToEmulator("\xff", raw);
  modem.HangUp(raw);
  EXPECT_EQ(raw, "\xff");
}

// An emulator that gives its COM1 a pty (dosemu2's pts): the link is the
// pty's other end, raw, so that every byte passes as it is.
TEST(EmulatorLink, APtysLinkIsRaw) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string why;
  int link = OpenEmulatorLink({EmulatorPort::Kind::kDevice, "", 0, ::ptsname(master)}, 1000, &why);
  ASSERT_GE(link, 0) << why;
  termios t;
  ASSERT_EQ(::tcgetattr(link, &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  ASSERT_EQ(::write(master, "\r\x03\xff", 3), 3);
  pollfd p{link, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 1000), 1);
  char got[8];
  EXPECT_EQ(::read(link, got, sizeof got), 3);
  EXPECT_EQ(std::string(got, 3), "\r\x03\xff");
  ::close(link);
  ::close(master);
  EXPECT_LT(OpenEmulatorLink({EmulatorPort::Kind::kDevice, "", 0, "/nonexistent/com1"}, 1000, &why), 0);
  EXPECT_EQ(why, "No such file or directory");
}

TEST(EmulatorLink, SaysWhetherSomethingListensWithoutConnecting) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  int port = ntohs(a.sin_port);
  EmulatorPort loopback{EmulatorPort::Kind::kTcp, "127.0.0.1", port, ""};
  std::string detail;
  EXPECT_EQ(LooksListening(loopback, &detail), Listening::kNo) << detail;
  ASSERT_EQ(::listen(s, 1), 0);
  EXPECT_EQ(LooksListening(loopback, &detail), Listening::kYes) << detail;
  EXPECT_EQ(detail, "something listens at 127.0.0.1:" + std::to_string(port));
  // Listening on the loopback is not listening on another address.
  EXPECT_EQ(LooksListening({EmulatorPort::Kind::kTcp, "192.0.2.1", port, ""}, &detail), Listening::kNo);
  ::close(s);
  EXPECT_EQ(LooksListening({EmulatorPort::Kind::kDevice, "", 0, "/dev/null"}, &detail), Listening::kYes) << detail;
  EXPECT_EQ(LooksListening({EmulatorPort::Kind::kDevice, "", 0, "/nonexistent/com1"}, &detail), Listening::kNo);
  EXPECT_EQ(detail, "/nonexistent/com1: No such file or directory");
}

}  // namespace
}  // namespace call
