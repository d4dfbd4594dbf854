#include "tools/line_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/progress_filter.h"

namespace adapters {
namespace {

// Bytes held for a side that is slow to take them; past this the other side
// is read no more, so that back-pressure reaches it.
constexpr std::size_t kHoldLimit = 64 * 1024;
constexpr int kPollMs = 100;
constexpr int kReapPollMs = 2;
// After a hang-up the program is asked to stop after this, then made to.
constexpr std::int64_t kHangUpGraceMs = 10'000;
constexpr std::int64_t kKillGraceMs = 2'000;
// A line that takes no more after the program has ended is given up on.
constexpr std::int64_t kDrainLimitMs = 30'000;

std::int64_t NowMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool Retry(ssize_t n) { return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR); }

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (!Retry(n)) {
      return;  // the screen is gone; the transfer goes on
    }
  }
}

// The program's stderr, read from a pipe and passed on to ours thinned out.
class Errors {
 public:
  Errors() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_ = ends[0];
    write_ = ends[1];
  }
  ~Errors() {
    CloseWriteEnd();
    if (read_ >= 0) ::close(read_);
  }
  Errors(const Errors&) = delete;
  Errors& operator=(const Errors&) = delete;

  // The program's stderr: the pipe, or ours when there is none.
  int program_end() const { return write_; }
  // Once the program has it.
  void CloseWriteEnd() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }
  // -1 once the program's side has closed.
  int fd() const { return read_; }
  void Read() {
    char chunk[4096];
    for (;;) {
      ssize_t n = ::read(read_, chunk, sizeof chunk);
      if (n > 0) {
        WriteAll(2, filter_.Feed(std::string_view(chunk, static_cast<std::size_t>(n)), static_cast<std::uint64_t>(NowMs())));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || !Retry(n)) Finish();
      return;
    }
  }
  // What is held goes out; nothing more is read.
  void Finish() {
    if (read_ < 0) return;
    WriteAll(2, filter_.Finish());
    ::close(read_);
    read_ = -1;
  }

 private:
  int read_ = -1;
  int write_ = -1;
  ProgressFilter filter_;
};

}  // namespace

ChildResult RunOverRelay(const std::vector<std::string>& argv, int line_fd, platform::TelnetCodec* telnet) {
  ChildResult result;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    result.start_errno = errno;
    return result;
  }
  Errors errors;
  StartedProgram started = StartHostProgram(argv, pair[1], pair[1], errors.program_end());
  ::close(pair[1]);
  errors.CloseWriteEnd();
  int program = pair[0];
  if (started.start_errno != 0) {
    ::close(program);
    result.start_errno = started.start_errno;
    return result;
  }
  int line_flags = ::fcntl(line_fd, F_GETFL);
  if (line_flags >= 0) ::fcntl(line_fd, F_SETFL, line_flags | O_NONBLOCK);
  ::fcntl(program, F_SETFL, ::fcntl(program, F_GETFL) | O_NONBLOCK);

  std::string to_line, to_program;
  bool line_up = true;
  bool program_open = true;  // its end may still give bytes
  std::optional<ChildResult> ended;
  std::int64_t ended_at = 0, lost_at = 0;
  bool asked_to_stop = false;
  // As much a call as the kernel's socket buffers hold: on a fast line a
  // transfer costs a call per buffer, not per 4 KB.
  std::vector<char> buffer(64 * 1024);
  char* chunk = buffer.data();
  const std::size_t chunk_size = buffer.size();

  auto lose_line = [&] {
    line_up = false;
    lost_at = NowMs();
    to_line.clear();
    to_program.clear();
    ::shutdown(program, SHUT_RDWR);  // it reads end of file, its writes fail
  };

  for (;;) {
    if (!ended) {
      ChildResult r = WaitHostProgram(started.pid, false);
      if (r.exited || r.signal != 0 || r.start_errno != 0) {
        ended = r;
        ended_at = NowMs();
      }
    }
    if (ended && !program_open && (to_line.empty() || !line_up)) break;
    if (ended && NowMs() - ended_at > kDrainLimitMs) break;
    if (!line_up && !ended) {
      std::int64_t since = NowMs() - lost_at;
      if (since > kHangUpGraceMs + kKillGraceMs) {
        ::kill(started.pid, SIGKILL);
      } else if (since > kHangUpGraceMs && !asked_to_stop) {
        ::kill(started.pid, SIGTERM);
        asked_to_stop = true;
      }
    }

    pollfd fds[3];
    nfds_t count = 0;
    int line_slot = -1, program_slot = -1, errors_slot = -1;
    if (line_up) {
      short events = static_cast<short>((to_program.size() < kHoldLimit ? POLLIN : 0) | (to_line.empty() ? 0 : POLLOUT));
      line_slot = static_cast<int>(count);
      fds[count++] = pollfd{line_fd, events, 0};
    }
    if (program_open) {
      short events = static_cast<short>((to_line.size() < kHoldLimit ? POLLIN : 0) | (to_program.empty() ? 0 : POLLOUT));
      program_slot = static_cast<int>(count);
      fds[count++] = pollfd{program, events, 0};
    }
    if (errors.fd() >= 0) {
      errors_slot = static_cast<int>(count);
      fds[count++] = pollfd{errors.fd(), POLLIN, 0};
    }
    // Once its end has closed the program is about to be reaped: look soon.
    int timeout_ms = !program_open && !ended ? kReapPollMs : kPollMs;
    if (::poll(fds, count, timeout_ms) < 0 && errno != EINTR) break;

    if (line_slot >= 0 && fds[line_slot].revents) {
      short revents = fds[line_slot].revents;
      if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        ssize_t n = ::read(line_fd, chunk, chunk_size);
        if (n > 0) {
          std::string_view bytes(chunk, static_cast<std::size_t>(n));
          if (telnet) {
            telnet->FromPeer(bytes, to_program, to_line);
          } else {
            to_program.append(bytes);
          }
        } else if (!Retry(n) || (revents & (POLLHUP | POLLERR | POLLNVAL))) {
          lose_line();  // end of file, or EIO from a pty whose caller has gone
        }
      }
      if (line_up && (revents & POLLOUT) && !to_line.empty()) {
        ssize_t n = ::write(line_fd, to_line.data(), to_line.size());
        if (n > 0) {
          to_line.erase(0, static_cast<std::size_t>(n));
        } else if (!Retry(n)) {
          lose_line();
        }
      }
    }
    if (errors_slot >= 0 && fds[errors_slot].revents) errors.Read();
    if (program_slot >= 0 && fds[program_slot].revents) {
      short revents = fds[program_slot].revents;
      if (revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::recv(program, chunk, chunk_size, 0);
        if (n > 0) {
          std::string_view bytes(chunk, static_cast<std::size_t>(n));
          if (line_up && telnet) {
            telnet->ToPeer(bytes, to_line);
          } else if (line_up) {
            to_line.append(bytes);
          }
        } else if (!Retry(n)) {
          program_open = false;  // it has ended, or closed its side
          to_program.clear();
          // The door goes on after it: a CR at its very end gets its NUL.
          if (line_up && telnet) telnet->HandOver(to_line);
        }
      }
      if (program_open && (revents & POLLOUT) && !to_program.empty()) {
        ssize_t n = ::send(program, to_program.data(), to_program.size(), MSG_NOSIGNAL);
        if (n > 0) {
          to_program.erase(0, static_cast<std::size_t>(n));
        } else if (!Retry(n)) {
          to_program.clear();
        }
      }
    }
  }

  if (line_up) ::tcdrain(line_fd);
  if (line_flags >= 0) ::fcntl(line_fd, F_SETFL, line_flags);
  ::close(program);
  if (!ended) {
    ::kill(started.pid, SIGKILL);
    ended = WaitHostProgram(started.pid);
  }
  // What it said last (the pipe may be held by something it started).
  if (errors.fd() >= 0) errors.Read();
  errors.Finish();
  return *ended;
}

ChildResult RunOnLine(const std::vector<std::string>& argv, int line_fd) {
  Errors errors;
  StartedProgram started = StartHostProgram(argv, line_fd, line_fd, errors.program_end());
  errors.CloseWriteEnd();
  if (started.start_errno != 0) {
    ChildResult result;
    result.start_errno = started.start_errno;
    return result;
  }
  std::optional<ChildResult> ended;
  while (!ended) {
    ChildResult r = WaitHostProgram(started.pid, false);
    if (r.exited || r.signal != 0 || r.start_errno != 0) {
      ended = r;
      break;
    }
    pollfd p{errors.fd(), POLLIN, 0};
    // Its end is looked for every few milliseconds once it has nothing to say.
    if (::poll(&p, errors.fd() >= 0 ? 1 : 0, errors.fd() >= 0 ? kPollMs : kReapPollMs) > 0) errors.Read();
  }
  if (errors.fd() >= 0) errors.Read();
  errors.Finish();
  return *ended;
}

}  // namespace adapters
