// Real telnet clients as the caller, connected over TCP on the loopback to
// a port the test listens on: Debian's telnet (inetutils, in binary mode),
// busybox's telnet (refuses binary), TinTin++ (refuses binary, sends a
// line at a time) and TinyFugue (refuses to suppress go-ahead, sends its
// Enter as a LF). The test accepts the connection and hands it to the door
// as LISTARA_COM1=telnet:fd:N, keeping its own descriptor as the BBS keeps
// the line.
//
// The client runs on a pty that the test holds: the test is its terminal,
// reading what the client shows and typing keys. For a download the test
// starts lrzsz's receiver behind the client, on a socketpair that it
// relays to the pty, exactly as a terminal program runs its receiver on
// what the telnet client delivers. Once the door has offered to echo and
// to suppress go-ahead, inetutils' and busybox's telnet run in character
// mode and set their pty raw, so bytes pass through them unchanged both
// ways, but for the telnet protocol on the network side.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/remote/remote_fixture.h"
#include "tests/support/line_end.h"
#include "tools/adapter_test_support.h"

namespace remote_testing {

inline constexpr const char* kTelnetClient = "/usr/bin/telnet";
inline constexpr const char* kBusybox = "/usr/bin/busybox";
inline constexpr const char* kTinTin = "/usr/games/tt++";
inline constexpr const char* kTinyFugue = "/usr/bin/tf5";

// How each client is started for a connection to port.
using ClientCommand = std::vector<std::string> (*)(int port);
inline std::vector<std::string> InetutilsBinary(int port) {
  return {kTelnetClient, "-8", "-c", "-E", "127.0.0.1", std::to_string(port)};
}
inline std::vector<std::string> BusyboxTelnet(int port) { return {kBusybox, "telnet", "127.0.0.1", std::to_string(port)}; }
inline std::vector<std::string> TinTin(int port) {
  return {kTinTin, "-G", "-e", "#session door 127.0.0.1 " + std::to_string(port)};
}
inline std::vector<std::string> TinyFugue(int port) { return {kTinyFugue, "-n", "127.0.0.1", std::to_string(port)}; }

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
  // args: inetutils' options before host and port.
  TelnetClient(int port, std::vector<std::string> args) : TelnetClient(Inetutils(port, std::move(args))) {}
  // Any client, by its whole command.
  explicit TelnetClient(std::vector<std::string> argv) {
    std::vector<char*> raw;
    for (std::string& s : argv) raw.push_back(s.data());
    raw.push_back(nullptr);
    char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("HOME=/nonexistent"),
                          const_cast<char*>("TERM=ansi"), const_cast<char*>("LC_ALL=C"), nullptr};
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
  static std::vector<std::string> Inetutils(int port, std::vector<std::string> args) {
    std::vector<std::string> argv = {kTelnetClient};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("127.0.0.1");
    argv.push_back(std::to_string(port));
    return argv;
  }

  pid_t pid_ = -1;
};

// The demo BBS with one more file whose description holds FFh twice (a
// no-break space in code page 437), so that every list carries the byte
// telnet has to escape.
struct TelnetBbs : RemoteBbs {
  TelnetBbs() {
    std::string listing = bbs.root + "/FILES/MAIN/SFFILES.BBS";
    std::string text = testing_support::ReadFile(listing);
    text += bbsfiles::EntryLine("SPACED.TXT", 255, "03-15-94", {"Spaced\xff\xff" "out"}) + "\r\n";
    bbsfiles::WriteHostFile(listing, text);
  }
  std::string Log() const { return testing_support::ReadFile(dir.Join("SF/CALLERS.LOG")); }
};

// One call: the client connects, the test takes the connection and runs
// the door on it with the adapters on PATH. The test keeps its own copy of
// the connection, as the BBS holds the line while the door runs.
template <typename Bbs = TelnetBbs>
struct TelnetCallOn {
  explicit TelnetCallOn(std::vector<std::string> client_args = {"-8", "-c", "-E"}, std::vector<std::string> env = {})
      : client(listener.port(), std::move(client_args)) {
    Start(std::move(env));
  }
  TelnetCallOn(ClientCommand command, std::vector<std::string> env = {}) : client(command(listener.port())) {
    Start(std::move(env));
  }
  ~TelnetCallOn() {
    if (connection >= 0) ::close(connection);
  }
  bool ok() const { return client.ok() && door != nullptr; }

  Bbs bbs;
  Listener listener;
  TelnetClient client;
  int connection = -1;
  std::unique_ptr<testing_support::DoorProcess> door;
  std::string list;

 private:
  void Start(std::vector<std::string> env) {
    connection = listener.Accept();
    if (connection < 0) return;
    testing_support::DoorOptions options = bbs.Door("telnet:fd:" + std::to_string(connection), {connection});
    options.env.push_back("PATH=" LISTARA_BIN_DIR "/adapters:/usr/bin:/bin");
    options.env.insert(options.env.end(), env.begin(), env.end());
    door = std::make_unique<testing_support::DoorProcess>(options);
  }
};

}  // namespace remote_testing
