#include "platform/program_exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console_device.h"
#include "platform/dos_errors.h"
#include "platform/dos_path.h"
#include "platform/host_failure.h"
#include "platform/line_setting.h"
#include "platform/machine.h"
#include "platform/serial_hardware.h"

extern char** environ;

namespace platform {
namespace {

// How long a program asked to end may take before it is killed.
constexpr std::uint64_t kEndGraceMs = 1000;
// How often the end of the program is looked for while it writes nothing.
constexpr int kExitCheckMs = 50;
constexpr int kExitCheckClosedMs = 10;
constexpr int kReadsPerLook = 64;

std::uint16_t ExitWord(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint16_t>(WEXITSTATUS(status) & 0xFF);
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGINT ? 0x100 : 0x200;
  return 0x200;
}

// The program's output goes to the screen as a terminal would show it:
// a bare line feed also returns the carriage.
void ShowOutput(Machine& machine, const char* data, std::size_t size, bool& after_cr) {
  std::string shown;
  shown.reserve(size + size / 8);
  for (std::size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (c == '\n' && !after_cr) shown += '\r';
    shown += c;
    after_cr = c == '\r';
  }
  machine.console().Write(shown);
}

// The terminal the door runs in the foreground of, if any.
int ForegroundTerminal() {
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0 && ::tcgetpgrp(tty) != ::getpgrp()) {
    ::close(tty);
    tty = -1;
  }
  return tty;
}

// Gives the terminal's foreground to a process group, as a shell gives it to
// a job. The one asking may be in the background by then, so SIGTTOU is
// held off while it asks.
void GiveForeground(int tty, pid_t group) {
  sigset_t ttou, saved;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &saved);
  ::tcsetpgrp(tty, group);
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// Shows the program's output until the program has ended, and gives its
// wait status. The door waits as long as the program runs; only a stop asked
// of the door (a hang-up, a request to terminate) ends it early: its process
// group is asked to end, and killed when it has not after a grace period.
// Once the program itself has ended, what it left in the pipe is shown and
// the wait is over, even if something it started still holds the pipe.
int WaitShowingOutput(Machine& machine, pid_t pid, int output) {
  ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK);
  bool after_cr = false;
  bool output_open = true;
  char buffer[4096];
  // At most a few hundred kilobytes at a time: a program that floods the
  // screen must not keep the door from seeing it end, or a stop.
  auto show = [&]() {
    for (int reads = 0; reads < kReadsPerLook; ++reads) {
      ssize_t n = ::read(output, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) output_open = false;
      if (n <= 0) return;
      ShowOutput(machine, buffer, static_cast<std::size_t>(n), after_cr);
      machine.FlushOutput();
    }
  };
  int status = 0;
  bool asked_to_end = false, killed = false;
  std::uint64_t asked_at = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) break;
    if (Machine::PendingStop() != StopReason::kNone) {
      std::uint64_t now = machine.Ticks();
      if (!asked_to_end) {
        ::kill(-pid, SIGTERM);
        asked_to_end = true;
        asked_at = now;
      } else if (!killed && now - asked_at >= kEndGraceMs) {
        ::kill(-pid, SIGKILL);
        killed = true;
      }
    }
    // Output wakes the wait, and so does a signal; the end of the program
    // itself is looked for every few milliseconds.
    pollfd p{output, POLLIN, 0};
    int ready = ::poll(&p, output_open ? 1 : 0, output_open ? kExitCheckMs : kExitCheckClosedMs);
    if (ready > 0) show();
  }
  if (output_open) show();
  return status;
}

// The program's environment: the door's own, with what each line hands
// over in place of any such setting the door was given.
std::vector<std::string> ProgramEnvironment(Machine& machine) {
  std::vector<std::string> handed = machine.serial().HandOver();
  std::vector<std::string> environment;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry = *e;
    bool replaced = false;
    for (int port = 1; port <= SerialHardware::kPorts && !replaced; ++port)
      replaced = entry.starts_with(TelnetStateSetting(port) + "=");
    if (!replaced) environment.emplace_back(entry);
  }
  environment.insert(environment.end(), handed.begin(), handed.end());
  return environment;
}

}  // namespace

std::vector<std::string> ProgramExec::SplitTail(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && tail[i] == ' ') ++i;
    std::size_t start = i;
    while (i < tail.size() && tail[i] != ' ') ++i;
    if (i > start) words.emplace_back(tail.substr(start, i - start));
  }
  return words;
}

ExecResult ProgramExec::Run(std::string_view dos_path, std::string_view command_tail) {
  machine_.FlushOutput();
  HostPath host = machine_.drives().ToHost(dos_path, machine_.HostCwd());
  auto failed = [&](std::uint16_t code, int error, const char* reason = "") {
    NoteHostFailure({code, std::string(dos_path), host.path, error, reason});
    return ExecResult{code, 0};
  };
  if (host.drive_invalid) return failed(15, 0, "its drive is not mapped");
  if (host.directory_missing) return failed(3, ENOENT);

  std::vector<std::string> words = SplitTail(command_tail);
  std::vector<char*> argv;
  argv.push_back(host.path.data());
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int output[2];
  int report[2];  // tells the parent why exec failed
  if (::pipe2(output, O_CLOEXEC) != 0) return failed(DosErrorFromErrno(errno), errno, "no pipe for its output");
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(output[0]);
    ::close(output[1]);
    return failed(DosErrorFromErrno(e), e, "no pipe for its output");
  }
  std::string cwd = machine_.HostCwd();
  std::vector<std::string> environment = ProgramEnvironment(machine_);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // The program gets a process group of its own, so that a stop reaches
  // whatever it starts too; in the foreground of the door's terminal, if the
  // door has it, so that a program that uses the terminal is not stopped.
  int tty = ForegroundTerminal();
  pid_t door = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    for (int fd : {output[0], output[1], report[0], report[1], tty})
      if (fd >= 0) ::close(fd);
    return failed(e == ENOMEM || e == EAGAIN ? std::uint16_t{8} : DosErrorFromErrno(e), e, "fork failed");
  }
  if (pid == 0) {
    // The program gets stdin, stdout and stderr and nothing else of ours:
    // every descriptor the door opens is close-on-exec, this one too (the
    // copy dup2 makes is not).
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, 0);
    ::dup2(output[1], 1);
    ::dup2(output[1], 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    // The program ends with the door: a door that is killed outright sends
    // it, by way of the kernel, what a door that stops sends it (SIGTERM),
    // so that nothing of the session outlives it. A door gone before this
    // line runs the program not at all.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != door) ::_exit(127);
    ::setpgid(0, 0);
    if (tty >= 0) GiveForeground(tty, ::getpid());
    if (::chdir(cwd.c_str()) != 0) {
      int report_words[2] = {errno, 1};
      ssize_t ignored = ::write(report[1], report_words, sizeof report_words);
      (void)ignored;
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    int report_words[2] = {errno, 0};
    ssize_t ignored = ::write(report[1], report_words, sizeof report_words);
    (void)ignored;
    ::_exit(127);
  }
  ::close(output[1]);
  ::close(report[1]);
  ::setpgid(pid, pid);  // as the child does: no race on which goes first
  // Meanwhile the door is in the background and still shows the program's
  // output on the terminal: SIGTTOU is held off until it has the terminal
  // back.
  sigset_t ttou, saved_mask;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &saved_mask);
  if (tty >= 0) ::tcsetpgrp(tty, pid);

  int status = WaitShowingOutput(machine_, pid, output[0]);
  machine_.TakeHostBack();
  ::close(output[0]);
  if (tty >= 0) {
    ::tcsetpgrp(tty, ::getpgrp());
    ::close(tty);
  }
  ::sigprocmask(SIG_SETMASK, &saved_mask, nullptr);

  // The child's errno, and whether it was the change of directory that failed.
  int report_words[2] = {0, 0};
  ssize_t got;
  while ((got = ::read(report[0], report_words, sizeof report_words)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == sizeof report_words) {
    int e = report_words[0];
    std::uint16_t code = e == ENOEXEC ? 11 : e == ENOMEM ? 8 : DosErrorFromErrno(e);
    if (report_words[1] != 0) {
      NoteHostFailure({code, std::string(dos_path), cwd, e, "the program's working directory"});
      return {code, 0};
    }
    return failed(code, e);
  }
  return {0, ExitWord(status), WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

std::string SignalName(int number) {
  struct Name {
    int number;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},   {SIGTRAP, "SIGTRAP"},
      {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"}, {SIGSEGV, "SIGSEGV"},
      {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
      {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},
  };
  for (const Name& n : kNames)
    if (n.number == number) return n.name;
  return "signal " + std::to_string(number);
}

}  // namespace platform
