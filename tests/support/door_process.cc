/*
 * Forks and execs a program with pipes on its stdin and stdout, then drives it by text. WaitFor
 * and Finish both take output in through ReadSome, which appends to output_, and WaitFor moves
 * matched_ past each match, so the same text is not found twice. ended_ means that pid_ has been
 * reaped; from then on no signal may go to that number.
 */
#include "tests/support/door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/line_end.h"

namespace testing_support {

std::string ListaraBinary() { return std::string(LISTARA_BIN_DIR) + "/listara"; }

DoorProcess::DoorProcess(DoorOptions options) {
  if (options.binary.empty()) options.binary = ListaraBinary();
  if (options.user) options.binary = ReachableCopy(options.binary);
  int to_child[2], from_child[2];
  // Close-on-exec keeps these ends out of other programs the test starts, where a stray write end
  // would hold back end-of-file. The copies dup2 makes on 0 and 1 lack the flag, so the door keeps
  // those.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");

  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/tmp", "LANG=C.UTF-8"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  // A setting of the test's takes the place of the same one here: a
  // program the door runs reads only the first.
  for (const std::string& mine : options.env) {
    // The name keeps its '=', so "LANG=" replaces "LANG=C.UTF-8" but would leave "LANGUAGE=en"
    // alone.
    std::string name = mine.substr(0, mine.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    env.push_back(mine);
  }
  bool journal_named = std::any_of(options.env.begin(), options.env.end(),
                                   [](const std::string& e) { return e.starts_with("LISTARA_JOURNAL="); });
  if (options.quiet_journal && !journal_named) env.push_back("LISTARA_JOURNAL=");
  std::vector<std::string> argv_words = {options.binary};
  argv_words.insert(argv_words.end(), options.args.begin(), options.args.end());

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    if (options.stderr_fd >= 0) ::dup2(options.stderr_fd, 2);
    for (int fd : options.inherit_fds) ::fcntl(fd, F_SETFD, 0);
    if (options.file_size_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Codes 125, 126 and 127 tell Finish's caller which step failed: the user, the directory or
    // the exec. The chdir comes after the change of user, so that user must be able to enter cwd.
    if (options.user && !BecomeUser(*options.user)) ::_exit(125);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv, envp;
    for (std::string& w : argv_words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
}

DoorProcess::~DoorProcess() {
  if (!ended_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
}

// True means the output may still bring more, even when nothing came in time; at end-of-file or a
// read error it closes out_ and gives false.
bool DoorProcess::ReadSome(int timeout_ms) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  int rc = ::poll(&p, 1, timeout_ms);
  if (rc <= 0) return rc == 0 || errno == EINTR;
  char buffer[8192];
  ssize_t n = ::read(out_, buffer, sizeof buffer);
  if (n <= 0) {
    ::close(out_);
    out_ = -1;
    return false;
  }
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool DoorProcess::WaitFor(std::string_view text, int timeout_ms) {
  long long deadline = NowMs() + timeout_ms;
  for (;;) {
    std::size_t at = output_.find(text, matched_);
    if (at != std::string::npos) {
      matched_ = at + text.size();
      return true;
    }
    long long left = deadline - NowMs();
    if (left <= 0) return false;
    // Waits in slices of at most 100 ms. ReadSome is also false when poll itself fails, so out_
    // shows whether the output really ended.
    if (!ReadSome(static_cast<int>(std::min<long long>(left, 100))) && out_ < 0) {
      at = output_.find(text, matched_);
      if (at == std::string::npos) return false;
    }
  }
}

void DoorProcess::Send(std::string_view keys) {
  if (in_ < 0) return;
  std::size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = ::write(in_, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void DoorProcess::CloseInput() {
  if (in_ >= 0) ::close(in_);
  // The -1 turns a later Send into a no-op and keeps the destructor from closing the descriptor
  // again.
  in_ = -1;
}

void DoorProcess::Signal(int signal_number) {
  if (!ended_) ::kill(pid_, signal_number);
}

int DoorProcess::Finish(int timeout_ms) {
  long long deadline = NowMs() + timeout_ms;
  while (!ended_) {
    rusage usage{};
    // wait4 rather than waitpid, as it also gives this one child's peak memory.
    pid_t done = ::wait4(pid_, &status_, WNOHANG, &usage);
    if (done == pid_) {
      ended_ = true;
      peak_kb_ = usage.ru_maxrss;
      break;
    }
    if (NowMs() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      ended_ = true;
      while (ReadSome(0)) {
      }
      return -1;
    }
    // Reading while waiting keeps the door from blocking on a full pipe; after end-of-file the
    // short sleep stops this loop from spinning.
    if (!ReadSome(20)) ::usleep(2000);
  }
  // The pipe can still hold text after the door was reaped, and Output() should include it.
  while (ReadSome(0)) {
  }
  // Exit code 3 gives 3, and death by SIGKILL (9) gives 137.
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

}  // namespace testing_support
