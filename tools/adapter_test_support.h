// For the adapters' tests: the built adapters, child processes started
// with a chosen environment, directory and descriptors, and one loop that
// drains their output, relays bytes between descriptors and reaps them, with
// a deadline so that a stuck transfer fails the test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/other_user.h"

extern char** environ;

namespace adapters_testing {

inline std::string AdapterPath(std::string_view name) {
  return std::string(LISTARA_BIN_DIR "/adapters/") + std::string(name);
}

struct SpawnOptions {
  std::vector<std::string> argv;
  // NAME=VALUE entries put over the test's environment, from which the
  // door's own LISTARA_ settings are dropped first.
  std::vector<std::string> env;
  std::string cwd;
  int stdin_fd = -1;   // -1: /dev/null, as the door gives its programs
  int stdout_fd = -1;  // -1: captured in `output`, with stderr
  int inherit_fd = -1; // kept open in the child at its own number
  // Run as this user (a test run by root), from a copy of the program that
  // user can reach (other_user.h).
  std::optional<testing_support::OtherUser> user;
};

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  bool Start(const SpawnOptions& options) {
    std::vector<std::string> env_strings;
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry = *e;
      if (entry.rfind("LISTARA_", 0) == 0) continue;
      bool replaced = false;
      for (const std::string& mine : options.env)
        if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
      if (!replaced) env_strings.emplace_back(entry);
    }
    for (const std::string& mine : options.env) env_strings.push_back(mine);
    std::vector<char*> env, argv;
    for (std::string& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> args = options.argv;
    if (options.user && !args.empty()) args[0] = testing_support::ReachableCopy(args[0]);
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      // Only async-signal-safe calls from here on.
      if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
      int in = options.stdin_fd >= 0 ? options.stdin_fd : ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(options.stdout_fd >= 0 ? options.stdout_fd : pipe_fds[1], 1);
      ::dup2(pipe_fds[1], 2);
      if (options.inherit_fd >= 0) ::fcntl(options.inherit_fd, F_SETFD, 0);
      ::signal(SIGPIPE, SIG_DFL);
      if (options.user && !testing_support::BecomeUser(*options.user)) ::_exit(125);
      ::execve(argv[0], argv.data(), env.data());
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    out_ = pipe_fds[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    pid_ = pid;
    return true;
  }

  bool running() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // The exit status, 128 + the signal that ended it, or -1 while it runs.
  int code() const { return code_; }
  bool timed_out() const { return timed_out_; }
  const std::string& output() const { return output_; }
  int output_fd() const { return out_; }

  void ReadOutput() {
    if (out_ < 0) return;
    char chunk[4096];
    for (;;) {
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n > 0) {
        output_.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) {
        ::close(out_);
        out_ = -1;
      }
      return;
    }
  }

  void Reap() {
    if (pid_ <= 0) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return;
    pid_ = -1;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void KillForTimeout() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    timed_out_ = true;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int code_ = -1;
  bool timed_out_ = false;
  std::string output_;
};

// Copies bytes both ways between two descriptors without ever blocking.
class Relay {
 public:
  Relay(int a, int b) : a_(a), b_(b) {
    for (int fd : {a, b}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  void AddTo(std::vector<pollfd>& fds) const {
    fds.push_back({a_, static_cast<short>(POLLIN | (to_a_.empty() ? 0 : POLLOUT)), 0});
    fds.push_back({b_, static_cast<short>(POLLIN | (to_b_.empty() ? 0 : POLLOUT)), 0});
  }
  void Service() {
    Move(a_, to_b_);
    Move(b_, to_a_);
    Flush(b_, to_b_);
    Flush(a_, to_a_);
  }

 private:
  static void Move(int from, std::string& pending) {
    char chunk[8192];
    ssize_t n;
    while (pending.size() < (1 << 20) && (n = ::read(from, chunk, sizeof chunk)) > 0)
      pending.append(chunk, static_cast<std::size_t>(n));
  }
  static void Flush(int to, std::string& pending) {
    while (!pending.empty()) {
      ssize_t n = ::send(to, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == ENOTSOCK) n = ::write(to, pending.data(), pending.size());
      if (n <= 0) return;
      pending.erase(0, static_cast<std::size_t>(n));
    }
  }
  int a_, b_;
  std::string to_a_, to_b_;
};

// Runs until `done` says so (by default: every child has ended and said
// all it had to say), serving the children and relays. After timeout_ms
// the children still running are killed and marked timed out; false then.
inline bool RunLoop(const std::vector<Child*>& children, const std::vector<Relay*>& relays, int timeout_ms,
                    const std::function<bool()>& done = nullptr) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto all_ended = [&] {
    for (Child* c : children)
      if (c->running() || c->output_fd() >= 0) return false;
    return true;
  };
  for (;;) {
    for (Child* c : children) {
      c->ReadOutput();
      c->Reap();
    }
    for (Relay* r : relays) r->Service();
    if (done ? done() : all_ended()) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      for (Child* c : children) c->KillForTimeout();
      for (int i = 0; i < 100; ++i) {
        for (Child* c : children) {
          c->ReadOutput();
          c->Reap();
        }
        if (all_ended()) break;
        ::usleep(10'000);
      }
      return false;
    }
    std::vector<pollfd> fds;
    for (Child* c : children)
      if (c->output_fd() >= 0) fds.push_back({c->output_fd(), POLLIN, 0});
    for (Relay* r : relays) r->AddTo(fds);
    ::poll(fds.data(), fds.size(), 10);
  }
}

}  // namespace adapters_testing
