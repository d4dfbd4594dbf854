// For the tests of the installed door: this build installed into a
// temporary prefix, processes started with an environment made from nothing
// (so that only the installed files are in reach), a caller on a socket, a
// pty whose master the test relays to that socket, and the recipes and
// complaint texts of the installed sysop's guide.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/line_end.h"
#include "tests/support/sim_harness.h"

namespace install_testing {

using testing_support::TempDir;

using testing_support::NowMs;

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool IsExecutable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// A host program on the test's own PATH; empty when there is none.
inline std::string FindProgram(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? "." : dir) + "/" + std::string(name);
    if (IsExecutable(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

// The environment a process of these tests starts with: nothing of the
// developer's but the sanitizers' settings, then `mine`.
inline std::vector<std::string> BaseEnvironment(const std::vector<std::string>& mine) {
  std::vector<std::string> env = {"HOME=/tmp", "LANG=C.UTF-8"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  env.insert(env.end(), mine.begin(), mine.end());
  return env;
}

struct ProcessOptions {
  std::vector<std::string> argv;  // argv[0] is a path
  std::vector<std::string> env;   // NAME=VALUE over BaseEnvironment
  std::string cwd;
  bool keys = false;              // stdin a pipe for Send; otherwise /dev/null
  std::vector<int> inherit;       // descriptors the process keeps
  int stdin_fd = -1;              // stdin itself (a connection, as inetd gives it); overrides keys
  bool all_standard = false;      // stdin_fd on stdout and stderr too, as inetd gives it
};

// A process in a process group of its own, with stdout and stderr in one
// pipe. Ending it ends the whole group: a recipe's loops and bridges too.
class Process {
 public:
  explicit Process(ProcessOptions options) {
    std::vector<std::string> env_strings = BaseEnvironment(options.env);
    std::vector<char*> env, argv;
    for (std::string& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    for (std::string& s : options.argv) argv.push_back(s.data());
    argv.push_back(nullptr);
    int out[2], in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (options.keys && ::pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
      int stdin_fd = options.stdin_fd >= 0 ? options.stdin_fd : options.keys ? in[0] : ::open("/dev/null", O_RDONLY);
      ::dup2(stdin_fd, 0);
      ::dup2(options.all_standard ? stdin_fd : out[1], 1);
      ::dup2(options.all_standard ? stdin_fd : out[1], 2);
      for (int fd : options.inherit) ::fcntl(fd, F_SETFD, 0);
      ::signal(SIGPIPE, SIG_DFL);
      ::execve(argv[0], argv.data(), env.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);  // either side may get there first
    ::close(out[1]);
    out_ = out[0];
    if (options.keys) {
      ::close(in[0]);
      in_ = in[1];
    }
  }
  ~Process() {
    End();
    if (out_ >= 0) ::close(out_);
    if (in_ >= 0) ::close(in_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& Output() const { return output_; }

  // Reads until text has appeared after the previous match; false when the
  // time is up or the output ended first.
  bool WaitFor(std::string_view text, int timeout_ms = 15000) {
    long long end = NowMs() + timeout_ms;
    for (;;) {
      std::size_t at = output_.find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      long long left = end - NowMs();
      if (left <= 0 || !ReadSome(static_cast<int>(std::min(left, 100LL)))) {
        if (out_ >= 0 && left > 0) continue;
        return output_.find(text, matched_) != std::string::npos;
      }
    }
  }
  void Send(std::string_view keys) {
    if (in_ >= 0) {
      ssize_t n = ::write(in_, keys.data(), keys.size());
      (void)n;
    }
  }
  // The exit status (128 + n for a signal), or -1 when the time ran out
  // and the group was killed.
  int Finish(int timeout_ms = 15000) {
    long long end = NowMs() + timeout_ms;
    while (code_ < 0 && pid_ > 0) {
      Reap(false);
      if (code_ >= 0) break;
      if (NowMs() > end) {
        End();
        return -1;
      }
      ReadSome(20);
    }
    while (ReadSome(0)) {
    }
    return code_;
  }
  // Ends the group now (SIGKILL), reaps the process and keeps its output.
  // Only while the leader is not reaped yet: until then the group's number
  // is certainly still ours.
  void End() {
    if (pid_ > 0 && code_ < 0) {
      ::kill(-pid_, SIGKILL);
      Reap(true);
    }
    while (ReadSome(0)) {
    }
  }

 private:
  bool ReadSome(int timeout_ms) {
    if (out_ < 0) return false;
    testing_support::ReadResult read = testing_support::ReadOnce(out_, output_, timeout_ms);
    if (read == testing_support::ReadResult::kEnded) {
      ::close(out_);
      out_ = -1;
    }
    return read == testing_support::ReadResult::kSome;
  }
  void Reap(bool wait) {
    int status = 0;
    if (::waitpid(pid_, &status, wait ? 0 : WNOHANG) != pid_) return;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  int code_ = -1;
  std::string output_;
  std::size_t matched_ = 0;
};

// Runs a program to its end: its status and all it said.
struct Ran {
  int code = -1;
  std::string output;
};
inline Ran RunToEnd(ProcessOptions options, int timeout_ms = 60000) {
  Process p(std::move(options));
  Ran ran;
  ran.code = p.Finish(timeout_ms);
  ran.output = p.Output();
  return ran;
}

// This build installed under a temporary prefix with `cmake --install`.
class InstalledPrefix {
 public:
  InstalledPrefix() {
    install_ = RunToEnd({{LISTARA_CMAKE_COMMAND, "--install", LISTARA_BIN_DIR, "--prefix", dir_.path()},
                         {"PATH=/usr/bin:/bin"}});
  }
  bool ok() const { return install_.code == 0; }
  const std::string& install_output() const { return install_.output; }
  std::string path() const { return dir_.path(); }
  std::string bin(std::string_view name) const { return dir_.Join("bin/" + std::string(name)); }
  std::string libexec() const { return dir_.Join("libexec/listara"); }
  std::string doc(std::string_view name) const { return dir_.Join("share/doc/listara/" + std::string(name)); }
  // The installed door's PATH: the adapters, the installed programs, the host's.
  std::string PathSetting() const { return "PATH=" + libexec() + ":" + dir_.Join("bin") + ":/usr/bin:/bin"; }

 private:
  TempDir dir_;
  Ran install_;
};

// The caller's end of a line: a socket (TCP, or one end of a socketpair).
class Caller : public testing_support::LineEnd {
 public:
  explicit Caller(int fd = -1) : LineEnd(fd) {}

  // lrzsz's rz on this line, receiving into `dir`: its status, or -1 when
  // it did not end in time.
  int ReceiveWithRz(const std::string& dir, int timeout_ms = 20000) {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::dup2(fd(), 0);
      ::dup2(fd(), 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::signal(SIGPIPE, SIG_DFL);
      char* const argv[] = {const_cast<char*>("/usr/bin/rz"), nullptr};
      char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
      ::execve(argv[0], argv, envp);
      ::_exit(127);
    }
    if (pid < 0) return -1;
    long long end = NowMs() + timeout_ms;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
      if (NowMs() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      ::usleep(10'000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void HangUp() { Close(); }
};

// A pty as a modem's line or a bridge's pty would be: the door gets the
// slave's path; the test holds the slave open as the BBS would, and relays
// the master to a socket whose other end is the caller. lrzsz's receivers
// clear their input after each acknowledgement, which on a pty master
// loses the sender's next block; behind a socket they lose nothing.
class PtyLine {
 public:
  PtyLine() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_path_ = ::ptsname(master_);
    bbs_end_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    caller_ = std::make_unique<Caller>(sv[0]);
    relay_end_ = sv[1];
    for (int fd : {master_, relay_end_}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    relay_ = std::thread([this] { Relay(); });
  }
  ~PtyLine() {
    stop_ = true;
    if (relay_.joinable()) relay_.join();
    caller_.reset();
    for (int fd : {master_, bbs_end_, relay_end_})
      if (fd >= 0) ::close(fd);
  }
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  bool ok() const { return caller_ && bbs_end_ >= 0; }
  const std::string& slave_path() const { return slave_path_; }
  Caller& caller() { return *caller_; }

 private:
  void Relay() {
    std::string to_caller, to_door;
    while (!stop_) {
      pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (to_door.empty() ? 0 : POLLOUT)), 0},
                       {relay_end_, static_cast<short>(POLLIN | (to_caller.empty() ? 0 : POLLOUT)), 0}};
      if (::poll(fds, 2, 10) < 0 && errno != EINTR) break;
      if (Move(master_, to_caller) || Move(relay_end_, to_door)) {
        // A side that is gone: let the other see it and stop.
        ::shutdown(relay_end_, SHUT_RDWR);
        break;
      }
      Flush(relay_end_, to_caller);
      Flush(master_, to_door);
    }
  }
  // Appends what can be read now; true when `from` is gone.
  static bool Move(int from, std::string& pending) {
    char chunk[8192];
    while (pending.size() < (1 << 20)) {
      ssize_t n = ::read(from, chunk, sizeof chunk);
      if (n > 0) {
        pending.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      return n == 0 || (errno != EAGAIN && errno != EINTR);
    }
    return false;
  }
  static void Flush(int to, std::string& pending) {
    while (!pending.empty()) {
      ssize_t n = ::write(to, pending.data(), pending.size());
      if (n <= 0) return;
      pending.erase(0, static_cast<std::size_t>(n));
    }
  }

  int master_ = -1;
  int bbs_end_ = -1;
  int relay_end_ = -1;
  std::string slave_path_;
  std::unique_ptr<Caller> caller_;
  std::atomic<bool> stop_{false};
  std::thread relay_;
};

// The first of `count` consecutive TCP ports that nothing listens on just now.
inline int FreeTcpPorts(int count = 1) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(probe);
      continue;
    }
    int base = ntohs(a.sin_port);
    ::close(probe);
    bool all_free = base + count < 65536;
    for (int i = 0; all_free && i < count; ++i) {
      int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in b = a;
      b.sin_addr.s_addr = htonl(INADDR_ANY);
      b.sin_port = htons(static_cast<std::uint16_t>(base + i));
      all_free = ::bind(s, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
      ::close(s);
    }
    if (all_free) return base;
  }
  return -1;
}

// A connection to a bridge on the loopback, tried until it listens.
using testing_support::ConnectTcp;

// The guide's recipes and complaint texts, found by their markers:
//   <!-- recipe: NAME -->      followed by a ```sh block
//   <!-- complaint: NAME -->   followed by a ```text block
inline std::string GuideBlock(const std::string& guide, std::string_view kind, std::string_view name) {
  std::string marker = "<!-- " + std::string(kind) + ": " + std::string(name) + " -->\n```";
  std::size_t at = guide.find(marker);
  if (at == std::string::npos) return "";
  std::size_t body = guide.find('\n', at + marker.size());
  std::size_t end = guide.find("\n```\n", body);
  if (body == std::string::npos || end == std::string::npos) return "";
  return guide.substr(body + 1, end - body);
}

// Writes a recipe to a file; `executable` for one the guide says to save as a command.
inline std::string SaveRecipe(const TempDir& dir, const std::string& name, const std::string& text,
                              bool executable = false) {
  dir.Write(name, text);
  std::string path = dir.Join(name);
  if (executable) ::chmod(path.c_str(), 0755);
  return path;
}

// A drop file's line (counted from 1) replaced, CR LF kept.
inline std::string WithDropLine(const std::string& drop, int line, std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (int n = 1; start < drop.size(); ++n) {
    std::size_t end = drop.find("\r\n", start);
    if (end == std::string::npos) end = drop.size();
    out += n == line ? std::string(text) : drop.substr(start, end - start);
    out += "\r\n";
    start = end + 2;
  }
  return out;
}

// The lines of a zip member, read with unzip; empty when unzip fails.
inline std::string ZipMember(const std::string& zip, const std::string& member) {
  Ran ran = RunToEnd({{"/usr/bin/unzip", "-p", zip, member}, {"PATH=/usr/bin:/bin"}});
  return ran.code == 0 ? ran.output : "";
}

}  // namespace install_testing
