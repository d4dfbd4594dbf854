/*
 * Checks the address text against real loopback connections, whose port is read from the caller's
 * own end, and against descriptors that have no IP peer.
 */
#include "platform/peer_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

// A connected pair over the loopback of one family: the accepted end and
// the caller's port. Empty when the family is not there.
struct Connected {
  // -1 marks an end not opened yet, so the destructor can clean up after a Connect that stopped
  // halfway.
  int accepted = -1, caller = -1, port = 0;
  ~Connected() {
    if (accepted >= 0) ::close(accepted);
    if (caller >= 0) ::close(caller);
  }
};

bool Connect(int family, Connected& c) {
  int listener = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage a{};
  socklen_t len = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&a);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
  }
  // The port in a is still 0, so bind lets the kernel pick a free one; getsockname then writes it
  // back into a for the connect below.
  bool ok = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  if (ok) {
    c.caller = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes the connection into the listen queue, so connect returns before accept4
    // is called and one thread can play both ends.
    ok = ::connect(c.caller, reinterpret_cast<sockaddr*>(&a), len) == 0;
  }
  if (ok) c.accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (ok) {
    sockaddr_storage mine{};
    socklen_t mine_len = sizeof mine;
    ::getsockname(c.caller, reinterpret_cast<sockaddr*>(&mine), &mine_len);
    // The caller's local port is the one the accepted end must report as its peer's.
    c.port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&mine)->sin_port
                                     : reinterpret_cast<sockaddr_in6*>(&mine)->sin6_port);
  }
  if (listener >= 0) ::close(listener);
  return ok && c.accepted >= 0;
}

TEST(PeerAddress, NamesTheFarEndOfAnIpConnection) {
  Connected v4;
  ASSERT_TRUE(Connect(AF_INET, v4));
  EXPECT_EQ(PeerAddress(v4.accepted), "127.0.0.1:" + std::to_string(v4.port));
  EXPECT_EQ(AddressHost(PeerAddress(v4.accepted)), "127.0.0.1");
  Connected v6;
  // A host may have no IPv6 loopback, so a failed connection skips these checks instead of failing
  // the test.
  if (Connect(AF_INET6, v6)) {
    EXPECT_EQ(PeerAddress(v6.accepted), "[::1]:" + std::to_string(v6.port));
    EXPECT_EQ(AddressHost(PeerAddress(v6.accepted)), "::1");
  }
}

TEST(PeerAddress, NothingForWhatIsNoIpConnection) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // A Unix socket does have a peer, so here the address family is what turns it away.
  EXPECT_EQ(PeerAddress(pair[0]), "");
  ::close(pair[0]);
  ::close(pair[1]);
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  // A pipe is no socket at all, so getpeername itself fails.
  EXPECT_EQ(PeerAddress(pipe_ends[0]), "");
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  EXPECT_EQ(PeerAddress(-1), "");
}

}  // namespace
}  // namespace platform
