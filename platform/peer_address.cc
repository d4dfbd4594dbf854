/*
 * Asks the kernel for the far end of a socket and writes it as host and port, and cuts the host
 * back out of such text.
 */
#include "platform/peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace platform {

std::string PeerAddress(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return {};
    return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (peer.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    std::string port = std::to_string(ntohs(in6->sin6_port));
    // An IPv6 socket can show an IPv4 caller as ::ffff:a.b.c.d. The last 4 of the 16 bytes are the
    // IPv4 address, so the caller reads the same on either kind of socket.
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      in_addr v4;
      std::memcpy(&v4, in6->sin6_addr.s6_addr + 12, sizeof v4);
      if (::inet_ntop(AF_INET, &v4, text, sizeof text) == nullptr) return {};
      return std::string(text) + ":" + port;
    }
    if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) return {};
    return "[" + std::string(text) + "]:" + port;
  }
  return {};
}

std::string AddressHost(const std::string& address) {
  if (!address.empty() && address.front() == '[') {
    std::size_t close = address.find(']');
    // In "[::1]:9" the bracket closes at 4, so 3 characters from 1 give "::1".
    return close == std::string::npos ? address : address.substr(1, close - 1);
  }
  // Without a colon rfind gives npos, and the whole text comes back.
  return address.substr(0, address.rfind(':'));
}

}  // namespace platform
