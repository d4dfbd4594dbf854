/*
 * Waits on a descriptor against a deadline and gathers what arrives. ReadUntil and SeesHangUp turn
 * their timeout into an end time and call ReadSome with what is left of it. ReadSome goes through
 * ReadOnce, which appends to seen_, and sets gone_ when the input has ended. From then on nothing
 * more is read, but text already in seen_ can still be matched.
 */
#include "tests/support/line_end.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace testing_support {

int ConnectTcp(int port, int timeout_ms) {
  long long end = NowMs() + timeout_ms;
  for (;;) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    ::close(s);
    // Checked after the attempt, so even a timeout of 0 tries once.
    if (NowMs() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ReadResult ReadOnce(int fd, std::string& got, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, std::max(timeout_ms, 0)) <= 0) return ReadResult::kNothing;
  char chunk[65536];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n > 0) {
    got.append(chunk, static_cast<std::size_t>(n));
    return ReadResult::kSome;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadResult::kSome;
  return ReadResult::kEnded;
}

bool LineEnd::ReadUntil(std::string_view text, int timeout_ms) {
  long long end = NowMs() + timeout_ms;
  for (;;) {
    // The search covers everything kept since matched_, so a text split between two reads is still
    // found. With "abab" seen, two waits for "ab" leave matched_ at 2, then at 4.
    std::size_t at = seen_.find(text, matched_);
    if (at != std::string::npos) {
      matched_ = at + text.size();
      return true;
    }
    if (NowMs() >= end || !ReadSome(static_cast<int>(end - NowMs()))) {
      // An interrupted poll also makes ReadSome return false; with time left and the line still
      // up, the wait goes on.
      if (!gone_ && NowMs() < end) continue;
      return false;
    }
  }
}

void LineEnd::Press(std::string_view keys) {
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  Type(keys);
}

void LineEnd::Type(std::string_view keys) {
  // On a socket whose far side has gone, send() fails where write() would
  // raise SIGPIPE; a pty takes write().
  ssize_t n = ::send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL);
  if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, keys.data(), keys.size());
  (void)n;
}

bool LineEnd::SeesHangUp(int timeout_ms) {
  long long end = NowMs() + timeout_ms;
  while (!gone_ && NowMs() < end) ReadSome(static_cast<int>(end - NowMs()));
  return gone_;
}

void LineEnd::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LineEnd::ReadSome(int timeout_ms) {
  if (fd_ < 0 || gone_) return false;
  switch (ReadOnce(fd_, seen_, timeout_ms)) {
    case ReadResult::kSome:
      return true;
    case ReadResult::kNothing:
      return false;
    case ReadResult::kEnded:
      break;
  }
  gone_ = true;
  return false;
}

}  // namespace testing_support
