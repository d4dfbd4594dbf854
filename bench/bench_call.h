// Calls for the benchmarks of listara-call: a TCP listener on the
// loopback, on a port of the system's choosing, for the callers to connect
// to (any failure ends the run), and listara-call started on each accepted
// connection, as a systemd socket with Accept=yes starts it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace bench {

struct Listener {
  int fd = -1;
  sockaddr_in address{};
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0)
      std::exit(1);
  }
  // A caller's end, connected.
  int Connect() const {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::exit(1);
    return s;
  }
  int Accept() const { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// listara-call with the connection on its stdin and nowhere to write;
// the connection is the child's alone.
inline pid_t StartListaraCall(const std::string& config, int connection) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(connection, 0);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::string program = std::string(LISTARA_BIN_DIR) + "/listara-call";
    ::execl(program.c_str(), program.c_str(), "--config", config.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(connection);
  return pid;
}

}  // namespace bench
