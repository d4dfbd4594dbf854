// The caller's address on a connection: the IP and port of the far end of
// a TCP socket, for the journal and for telling callers apart.
#pragma once

#include <string>

namespace platform {

// "192.0.2.7:40312", "[2001:db8::7]:40312" (an IPv4 caller on an IPv6
// socket as IPv4); empty when fd is no connected IP socket.
std::string PeerAddress(int fd);
// The IP part alone: "192.0.2.7", "2001:db8::7".
std::string AddressHost(const std::string& address);

}  // namespace platform
