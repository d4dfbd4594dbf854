/*
 * Starts the door as a child process with a fixed set of descriptors and its own environment, then
 * waits for it while passing stop signals on. HoldStopSignals has to run first: it blocks the
 * signals and saves the old mask, which StartDoor gives back to the child and without which
 * WaitForDoor falls back to polling. StartDoor learns through a pipe whether the exec worked, so a
 * pid it returns belongs to a door that is really running its program.
 */
#include "call/door_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "platform/node_lock.h"
#include "platform/program_exec.h"

extern char** environ;

namespace call {
namespace {

sigset_t g_before;  // the mask listara-call was started with, for the door
// Set only once the mask has been changed; until then g_before holds nothing to restore.
bool g_held = false;

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGCHLD}) sigaddset(&set, s);
  return set;
}

// Sends the errno to the parent, which is blocked reading the pipe. _exit skips the exit handlers
// and stdio buffers copied from the parent, which would otherwise run or be written twice.
[[noreturn]] void ChildFails(int report, int error, int code) {
  ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  ::_exit(code);
}

// In the child: the descriptors the door gets, and none other but keep
// (the report pipe, which closes on exec).
void PlaceDescriptors(const DoorLaunch& l, int keep) {
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // First out of the way of the places they go to, then into them.
  int sources[5] = {null, l.screen >= 0 ? l.screen : null, l.error_output >= 0 ? l.error_output : null, l.connection,
                    l.lock};
  int high[5];
  for (int i = 0; i < 5; ++i) {
    // Copies at 16 and above cannot be overwritten while 0 to 4 are filled. If the connection were
    // descriptor 1, say, placing the screen directly would destroy it. The copies close on exec,
    // but those dup2 makes do not.
    high[i] = sources[i] < 0 ? -1 : ::fcntl(sources[i], F_DUPFD_CLOEXEC, 16);
    if (sources[i] >= 0 && high[i] < 0) ChildFails(keep, errno, 126);
  }
  for (int i = 0; i < 5; ++i) {
    if (high[i] < 0) {
      ::close(i);
    } else if (::dup2(high[i], i) < 0) {
      ChildFails(keep, errno, 126);
    }
  }
  // The keep descriptor is 1000 or higher, so both ranges are well formed. Where close_range
  // fails, the loop closes descriptors one by one up to 4095.
  if (::close_range(5, static_cast<unsigned>(keep) - 1, 0) != 0 ||
      ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) != 0) {
    for (int fd = 5; fd < 4096; ++fd)
      if (fd != keep) ::close(fd);
  }
}

// The '=' must follow directly, so LISTARA_COM1 does not match an entry for LISTARA_COM1_TELNET.
bool NamesSetting(const std::string& entry, std::string_view name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

}  // namespace

std::vector<std::string> DoorEnvironment(const Settings& s, bool with_lock) {
  // Inherited entries with these names are dropped even when nothing replaces them, such as the
  // lock when with_lock is false.
  static constexpr std::string_view kOurs[] = {"LISTARA_DRIVE_C", "LISTARA_COM1", "LISTARA_COM1_TELNET",
                                               "LISTARA_NODE_LOCK", "PATH"};
  std::vector<std::string> env;
  std::string path = "/usr/bin:/bin";
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (NamesSetting(entry, "PATH")) path = entry.substr(5);
    bool ours = false;
    for (std::string_view name : kOurs) ours = ours || NamesSetting(entry, name);
    for (const std::string& line : s.door_environment)
      ours = ours || NamesSetting(entry, line.substr(0, line.find('=')));
    if (!ours) env.push_back(entry);
  }
  env.insert(env.end(), s.door_environment.begin(), s.door_environment.end());
  env.push_back("LISTARA_DRIVE_C=" + s.bbs);
  env.push_back(std::string("LISTARA_COM1=") + (s.line == LineMode::kTelnet ? "telnet:" : "") + "fd:" +
                std::to_string(kDoorConnectionFd));
  if (with_lock) env.push_back(std::string(platform::kNodeLockSetting) + "=fd:" + std::to_string(kDoorLockFd));
  // With adapters in /usr/libexec/listara and no PATH inherited, this gives
  // /usr/libexec/listara:/usr/bin:/bin.
  env.push_back("PATH=" + s.adapters + ":" + path);
  return env;
}

// Call it once: a second call would save the blocked mask as the one to restore.
void HoldStopSignals() {
  sigset_t set = StopSignals();
  if (::sigprocmask(SIG_BLOCK, &set, &g_before) == 0) g_held = true;
}

pid_t StartDoor(const DoorLaunch& launch, int& exec_error) {
  exec_error = 0;
  std::vector<std::string> argv_strings = {launch.door};
  argv_strings.insert(argv_strings.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv, envp;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = launch.env;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int report[2];
  // Both ends close on exec. A successful exec therefore shows as end of file, a failed one as a
  // whole int.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    exec_error = errno;
    return -1;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    // A blocked mask survives exec, so without this the door would never receive the SIGTERM
    // passed on to it.
    if (g_held) ::sigprocmask(SIG_SETMASK, &g_before, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(launch.dir.c_str()) != 0) ChildFails(report[1], errno, 126);
    // Moves the pipe clear of the places filled next. It needs a descriptor limit above 1000, or
    // the start fails here.
    int keep = ::fcntl(report[1], F_DUPFD_CLOEXEC, 1000);
    if (keep < 0) ChildFails(report[1], errno, 126);
    PlaceDescriptors(launch, keep);
    ::execve(argv[0], argv.data(), envp.data());
    ChildFails(keep, errno, 127);
  }
  ::close(report[1]);
  if (pid < 0) {
    exec_error = errno;
    ::close(report[0]);
    return -1;
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // The child has failed and is exiting, so it is reaped here and leaves no zombie.
  if (n == static_cast<ssize_t>(sizeof error)) {
    exec_error = error;
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

int StopSignalDescriptor() {
  // A signalfd delivers only signals that are blocked; others still take their usual action.
  sigset_t set = StopSignals();
  return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

int TakeStopSignal(int descriptor) {
  signalfd_siginfo info;
  ssize_t n = ::read(descriptor, &info, sizeof info);
  return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

DoorEnd WaitForDoor(pid_t door, int connection, const StopNote& note, const DoorWatch& watch) {
  DoorEnd end;
  long long started = NowMs();
  int signals = g_held ? StopSignalDescriptor() : -1;
  bool watching = watch.fd >= 0;
  for (;;) {
    int status = 0;
    // Checked before each poll. A door that ends in between leaves SIGCHLD pending, which wakes
    // the poll at once.
    pid_t done = ::waitpid(door, &status, WNOHANG);
    if (done == door || (done < 0 && errno == ECHILD)) {
      if (done == door && WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
      if (done == door && WIFSIGNALED(status)) end.signal = WTERMSIG(status);
      break;
    }
    // Without the signals held (or their descriptor) a look every 20 ms.
    pollfd p[2] = {{signals, POLLIN, 0}, {watching ? watch.fd : -1, POLLIN, 0}};
    if (::poll(p, 2, signals >= 0 ? -1 : 20) < 0 && errno != EINTR) ::usleep(20'000);
    // Once readable returns false the descriptor is no longer polled; it may be closed by then, or
    // report a hang-up endlessly.
    if (watching && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) watching = watch.readable();
    if (signals < 0 || !(p[0].revents & POLLIN)) continue;
    int s = TakeStopSignal(signals);
    if (s == 0 || s == SIGCHLD) continue;
    if (s == SIGTERM && ConnectionGone(connection)) {
      note("SIGTERM after the caller hung up: the door ends on the lost carrier");
      continue;
    }
    ::kill(door, s);
    end.passed_on = s;
    note(platform::SignalName(s) + ": passed on to the door, process " + std::to_string(door));
  }
  if (signals >= 0) ::close(signals);
  end.ms = NowMs() - started;
  return end;
}

// A caller who has closed only the sending side counts as gone too. With descriptor -1 poll
// reports nothing, so the answer is false.
bool ConnectionGone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace call
