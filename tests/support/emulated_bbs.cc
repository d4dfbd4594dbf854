#include "tests/support/emulated_bbs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testing_support {

std::string BbsGreeting(int node) { return "Welcome to the stand-in BBS, node " + std::to_string(node) + ".\r\n"; }
std::string BbsBackText(int node) { return "Back at the stand-in BBS, node " + std::to_string(node) + ".\r\n"; }

bool EmulatedBbs::WaitForRecord(std::size_t count, int timeout_ms) const {
  long long end = NowMs() + timeout_ms;
  while (Record().size() < count) {
    if (NowMs() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

namespace {

int Connect(int port, int timeout_ms) {
  long long end = NowMs() + timeout_ms;
  for (;;) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    ::close(s);
    if (NowMs() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

EmulatorLink::EmulatorLink(int port, int timeout_ms) { Attach(Connect(port, timeout_ms)); }

bool EmulatorLink::DrainUntilQuiet(int quiet_ms, int max_ms) {
  long long end = NowMs() + max_ms;
  while (NowMs() < end) {
    if (!ReadSome(quiet_ms)) return !SeesHangUp(0);
  }
  return false;
}

}  // namespace testing_support
