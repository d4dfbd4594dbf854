// A real telnet client as the caller: Debian's telnet (inetutils), in
// binary mode, connected over TCP on the loopback to a port the test
// listens on. The test accepts the connection and hands it to the door as
// LISTARA_COM1=telnet:fd:N, keeping its own descriptor as the BBS keeps
// the line.
//
// The client runs on a pty that the test holds: the test is its terminal,
// reading what the client shows and typing keys. For a download the test
// starts lrzsz's receiver behind the client, on a socketpair that it
// relays to the pty, exactly as a terminal program runs its receiver on
// what the telnet client delivers. Once the door has offered to echo and
// to suppress go-ahead the client runs in character mode and sets its pty
// raw, so bytes pass through it unchanged both ways, but for the telnet
// protocol on the network side.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/remote/remote_fixture.h"
#include "tests/support/line_end.h"
#include "tools/adapter_test_support.h"

namespace remote_testing {

inline constexpr const char* kTelnetClient = "/usr/bin/telnet";

// A TCP listener on the loopback, on a port of the system's choosing.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  // The next connection (without close-on-exec, for the door to inherit);
  // -1 when none came in time.
  int Accept(int timeout_ms = 10000) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, 0);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class TelnetClient : public testing_support::LineEnd {
 public:
  // args: the client's options before host and port.
  TelnetClient(int port, std::vector<std::string> args) {
    std::vector<std::string> argv = {kTelnetClient};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("127.0.0.1");
    argv.push_back(std::to_string(port));
    std::vector<char*> raw;
    for (std::string& s : argv) raw.push_back(s.data());
    raw.push_back(nullptr);
    char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("HOME=/nonexistent"),
                          const_cast<char*>("TERM=ansi"), nullptr};
    winsize size{25, 80, 0, 0};
    int master = -1;
    pid_ = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid_ == 0) {
      ::signal(SIGPIPE, SIG_DFL);
      ::execve(raw[0], raw.data(), envp);
      ::_exit(127);
    }
    if (master >= 0) ::fcntl(master, F_SETFD, FD_CLOEXEC);
    Attach(master);
  }
  ~TelnetClient() {
    Close();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool ok() const { return pid_ > 0 && LineEnd::ok(); }
  // All the client has shown.
  const std::string& screen() const { return seen(); }

  // What the client shows from now on for ms (after the previous match).
  std::string ShownFor(int ms) {
    long long end = NowMs() + ms;
    std::size_t from = seen().size();
    while (NowMs() < end) ReadSome(static_cast<int>(end - NowMs()));
    SkipSeen();
    return seen().substr(from);
  }
  // A command of the client's own (after its escape character ^]), such
  // as "send ayt": the client sends the protocol's bytes for it.
  void Command(std::string_view command) {
    Type("\x1d");
    ASSERT_TRUE(ReadUntil("telnet> ", 3000)) << screen();
    Type(std::string(command) + "\r");
    ASSERT_TRUE(ReadUntil(std::string(command) + "\r\n", 3000)) << screen();
  }

  // lrzsz's receiver behind the client, receiving into dir: its exit
  // status, or -1 when it did not end in time. What the client shows
  // meanwhile is the receiver's and is not kept.
  int Receive(const std::vector<std::string>& receiver, const std::string& dir, std::string& said,
              int timeout_ms = 30000) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    adapters_testing::Child child;
    if (!child.Start(adapters_testing::SpawnOptions{receiver, {}, dir, pair[0], pair[0]})) return -1;
    ::close(pair[0]);
    adapters_testing::Relay relay(pair[1], fd());
    bool ended = adapters_testing::RunLoop({&child}, {&relay}, timeout_ms);
    ::close(pair[1]);
    said = child.output();
    SkipSeen();
    return ended ? child.code() : -1;
  }

  // The caller quits: the client's terminal goes away, and the client
  // with it, closing its connection.
  using LineEnd::Close;

 private:
  pid_t pid_ = -1;
};

}  // namespace remote_testing
