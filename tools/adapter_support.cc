/*
 * Resolves DOS names to host paths, and starts, signals and waits for host programs. A name goes
 * through a drive map built from the current environment and working directory, and a problem
 * comes back as text to print after the name. A started program's pid is kept in g_child, which
 * the signal handler reads to pass a stop on; waiting for the program clears it. Stops take this
 * route once EndWithTheDoor has installed the handler.
 */
#include "tools/adapter_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/host_programs.h"

extern char** environ;

namespace adapters {
namespace {

platform::DriveMap Drives(const std::string& cwd) {
  return platform::DriveMap::FromEnvironment(ProcessEnvironment(), cwd);
}

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The handler shares just these flags with ordinary code, hence volatile sig_atomic_t. One pid
// fits, so after a second program is started stops go to that one alone.
volatile std::sig_atomic_t g_child = 0;  // the host program running, or 0
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_tidy_up = 0;

// With no child and no tidying up, the default action is put back and the signal raised again, so
// the parent sees a death by that signal. The signal is blocked while its handler runs, so the
// raise takes effect on return.
void PassStopOn(int signal_number) {
  g_stop = signal_number;
  pid_t child = static_cast<pid_t>(g_child);
  if (child > 0) {
    ::kill(child, signal_number);
  } else if (!g_tidy_up) {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  }
}

// Stops held off while a program starts or is reaped, so that none falls
// between the program and what the handler knows of it.
class StopsHeld {
 public:
  StopsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : kStopSignals) sigaddset(&stops, s);
    ::sigprocmask(SIG_BLOCK, &stops, &saved_);
  }
  ~StopsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

void EndWithTheDoor(bool tidy_up) {
  ::signal(SIGPIPE, SIG_IGN);
  g_tidy_up = tidy_up ? 1 : 0;
  struct sigaction action {};
  action.sa_handler = PassStopOn;
  sigemptyset(&action.sa_mask);
  // One stop cannot interrupt the handling of another. Without SA_RESTART a blocked waitpid
  // returns EINTR after a stop, which WaitHostProgram expects.
  for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
  for (int s : kStopSignals) ::sigaction(s, &action, nullptr);
}

int StopRequested() { return g_stop; }

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

std::string WorkingDirectory() {
  std::vector<char> buffer(4096);
  return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string("/");
}

ResolvedName ResolveDosName(std::string_view dos_name) {
  std::string cwd = WorkingDirectory();
  platform::HostPath host = Drives(cwd).ToHost(dos_name, cwd);
  ResolvedName result{host.path, ""};
  // The empty case comes first because the next one reads dos_name[0].
  if (dos_name.empty()) {
    result.problem = "is an empty name";
  } else if (host.drive_invalid) {
    result.problem = std::string("is on drive ") + dos_name[0] + ":, which is not mapped (set LISTARA_DRIVE_" +
                     static_cast<char>(std::toupper(static_cast<unsigned char>(dos_name[0]))) + ")";
  } else if (host.directory_missing) {
    result.problem = "is in a directory that does not exist";
  }
  return result;
}

ResolvedName ResolveExistingFile(std::string_view dos_name) {
  ResolvedName result = ResolveDosName(dos_name);
  if (!result.problem.empty()) return result;
  struct stat st;
  if (::stat(result.host_path.c_str(), &st) != 0) {
    result.problem = errno == ENOENT ? "not found" : std::string("cannot be read: ") + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    result.problem = "is a directory, not a file";
  } else if (!S_ISREG(st.st_mode)) {
    result.problem = "is not a regular file";
  }
  return result;
}

std::string FindHostProgram(std::string_view name) {
  std::string cwd = WorkingDirectory();
  return platform::FindHostProgram(name, platform::HostPathValue(), Drives(cwd), cwd);
}

int ChildResult::ExitCode() const {
  if (start_errno != 0) return 127;
  if (exited) return status;
  // Signal 9 gives 137; the cap keeps the result within the one byte an exit status has.
  return 128 + signal > 255 ? 255 : 128 + signal;
}

std::string ChildResult::Describe() const {
  if (start_errno != 0) return std::string("could not be started: ") + std::strerror(start_errno);
  if (exited) return "ended with status " + std::to_string(status);
  return "was stopped by signal " + std::to_string(signal);
}

StartedProgram StartHostProgram(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd, int stderr_fd) {
  StartedProgram started;
  std::vector<char*> args;
  // The pointers borrow from argv, which must outlive the spawn and hold at least one string,
  // since args[0] is the path run.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  // The door may ignore these; the program gets them as a fresh program would.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  // Ignored signals stay ignored across exec, unlike caught ones, so the SIGPIPE setting of
  // EndWithTheDoor would otherwise reach the program.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  // The spawn happens inside StopsHeld and a child inherits the mask, so without this it would
  // start with stops blocked.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // Text still in our buffer would otherwise come out after the program's own output.
  std::fflush(stdout);
  pid_t pid = -1;
  {
    StopsHeld held;
    started.start_errno = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    // Set before the stops are let through, so one that arrived during the spawn reaches the new
    // program.
    if (started.start_errno == 0) g_child = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started.start_errno == 0) started.pid = pid;
  return started;
}

ChildResult WaitHostProgram(int pid, bool wait) {
  ChildResult result;
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid, &status, wait ? 0 : WNOHANG)) < 0) {
    // A stop interrupts the wait; the handler has passed it on, and the loop goes back to waiting
    // for the program's end.
    if (errno != EINTR) {
      result.start_errno = errno;
      return result;
    }
  }
  // The result keeps its defaults, so look at exited and signal before calling ExitCode, which
  // would give 128 here.
  if (got == 0) return result;  // still running
  if (got == g_child) g_child = 0;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.status = WEXITSTATUS(status);
  } else {
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  }
  return result;
}

ChildResult RunHostProgram(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd) {
  StartedProgram started = StartHostProgram(argv, stdin_fd, stdout_fd);
  if (started.start_errno != 0) {
    ChildResult result;
    result.start_errno = started.start_errno;
    return result;
  }
  return WaitHostProgram(started.pid);
}

void Say(std::string_view program, std::string_view text) {
  std::fwrite(program.data(), 1, program.size(), stdout);
  std::fputs(": ", stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace adapters
