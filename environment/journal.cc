#include "environment/journal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>

#include "console/serial.h"
#include "console/session_clock.h"
#include "environment/door_info.h"
#include "environment/switch_table.h"
#include "environment/switches.h"
#include "environment/text_utils.h"
#include "hostdata/io_errors.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/env_lookup.h"
#include "platform/host_failure.h"
#include "platform/peer_address.h"
#include "platform/serial_hardware.h"
#include "platform/serial_line_host.h"
#include "runtime/command_tail.h"
#include "runtime/system.h"
#include "session/clock_text.h"
#include "session/program_runner.h"

namespace environment {
namespace {

// Well within what one write to a pipe delivers whole (PIPE_BUF).
constexpr std::size_t kLineMax = 2000;

enum class Sink : std::uint8_t { kNone, kFile, kStderrFile, kStderrSocket };

struct JournalState {
  Sink sink = Sink::kNone;
  int fd = -1;  // the file, or our own description of stderr (-1: fd 2 itself)
  bool started = false;  // the start line is out: the node is known
  bool switches_told = false;
  bool end_fixed = false;
  std::string cause;
  runtime::ExitProcedure previous_exit = nullptr;
  runtime::StopProcedure previous_stop = nullptr;
};

JournalState& State() {
  static JournalState state;
  return state;
}

// --- Text: the door's code page 437 and the host's bytes both end as UTF-8
// on one line without control characters or colour codes.

std::string FromDos(const ShortText& text) { return platform::DosTextLine(text.View()); }
std::string FromDos(const std::string& text) { return platform::DosTextLine(text); }
std::string FromHost(std::string_view host) { return platform::HostTextLine(host); }

std::string Quoted(std::string text) { return "\"" + text + "\""; }

std::string Number(long long n) { return std::to_string(n); }

std::string Describe(const platform::HostFailure& f) { return FromHost(platform::DescribeHostFailure(f)); }

const platform::HostFailure* FailureFor(int dos_code) {
  if (dos_code == kNewestFailure) return platform::LastHostFailure();
  if (dos_code <= 0 || dos_code > 0xFFFF) return nullptr;
  return platform::LastHostFailure(static_cast<std::uint16_t>(dos_code));
}

// ": <what the host said>", or nothing; without the name when the text
// before it has named it already.
std::string HostPart(int dos_code, std::string_view said = {}) {
  const platform::HostFailure* f = FailureFor(dos_code);
  if (f == nullptr) return {};
  platform::HostFailure shown = *f;
  if (!shown.name.empty() && said.find(shown.name) != std::string_view::npos) shown.name.clear();
  return ": " + Describe(shown);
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
  return "signal " + Number(number);
}

// --- Where the lines go.

void Open(JournalState& j) {
  std::optional<std::string_view> setting;
  if (platform::HaveMachine()) setting = platform::LookUpEnv(platform::M().Environment(), "LISTARA_JOURNAL");
  if (setting) {
    std::string path(*setting);
    if (path.empty()) return;
    // Non-blocking: a FIFO with no reader is no journal, not a door that waits.
    j.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (j.fd >= 0) j.sink = Sink::kFile;
    return;
  }
  if (!platform::HaveMachine() || !platform::M().StderrForSysop()) return;
  struct stat st;
  if (::fstat(2, &st) != 0) return;
  if (S_ISSOCK(st.st_mode)) {
    j.sink = Sink::kStderrSocket;  // sent with MSG_DONTWAIT
    return;
  }
  j.sink = Sink::kStderrFile;
  // A pipe or a terminal gets a description of our own that never blocks;
  // the one we were given is shared with whoever gave it and stays as it is.
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))
    j.fd = ::open("/proc/self/fd/2", O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

void Close(JournalState& j) {
  if (j.fd >= 0) ::close(j.fd);
  j.fd = -1;
  j.sink = Sink::kNone;
}

std::string TimeStamp() {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  ::localtime_r(&now.tv_sec, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

void Write(JournalState& j, const std::string& line) {
  switch (j.sink) {
    case Sink::kNone:
      return;
    case Sink::kFile: {
      ssize_t ignored = ::write(j.fd, line.data(), line.size());
      (void)ignored;
      return;
    }
    case Sink::kStderrSocket: {
      ssize_t ignored = ::send(2, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      (void)ignored;
      return;
    }
    case Sink::kStderrFile: {
      int fd = j.fd >= 0 ? j.fd : 2;
      if (j.fd < 0) {
        // The shared description may block: write only when there is room.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return;
      }
      ssize_t ignored = ::write(fd, line.data(), line.size());
      (void)ignored;
      return;
    }
  }
}

void Emit(std::string_view event, const std::string& text) {
  JournalState& j = State();
  if (j.sink == Sink::kNone) return;
  std::string line = TimeStamp() + " listara[" + Number(::getpid()) + "] node " +
                     (j.started ? Number(Door().NodeNumber) : std::string("-")) + " " + std::string(event) + ": " +
                     text;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.size() > kLineMax) {
    std::size_t cut = kLineMax;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    line.resize(cut);
    line += "...";
  }
  line += '\n';
  // On a stream shared with the screen's bytes, what the screen was given
  // first comes first.
  if (j.sink != Sink::kFile && platform::HaveMachine()) platform::M().FlushOutput();
  Write(j, line);
}

void TellSwitches() {
  JournalState& j = State();
  if (j.switches_told) return;
  j.switches_told = true;
  for (const SwitchRemark& r : SwitchRemarks(CmdLine(), runtime::ParamStr(1).View()))
    Emit("warning", "switch " + Quoted(FromDos(r.word)) + ": " + FromDos(r.remark));
}

void SetCause(std::string cause) {
  JournalState& j = State();
  if (j.end_fixed || !j.cause.empty()) return;
  j.cause = std::move(cause);
}

std::string StopCause(platform::StopReason reason, const ShortText& where) {
  std::string place = FromDos(where);
  switch (reason) {
    case platform::StopReason::kHangUp:
      return where.Empty() ? "SIGHUP: the terminal or the line hung up" : "carrier lost (SIGHUP)" + place;
    case platform::StopReason::kInterrupt:
      return "SIGINT" + place;
    case platform::StopReason::kTerminate:
    case platform::StopReason::kNone:
      break;
  }
  return "SIGTERM" + place;
}

void JournalStopProc(platform::StopReason reason) {
  JournalStop(reason, {});
  if (runtime::StopProcedure previous = State().previous_stop) previous(reason);
}

// The last exit procedure of all: the end line.
void JournalExit() {
  JournalState& j = State();
  runtime::SetExitProc(j.previous_exit);
  runtime::SetStopProc(j.previous_stop);
  JournalEndNow();
  TellSwitches();
  std::string status = "exit status " + Number(runtime::ExitCode() & 0xFF);
  Emit("end", j.cause.empty() ? status : j.cause + "; " + status);
  Close(j);
}

}  // namespace

void JournalInit() {
  JournalState& j = State();
  Close(j);
  j = JournalState{};
  platform::ForgetHostFailures();
  Open(j);
  j.previous_exit = runtime::ExitProc();
  runtime::SetExitProc(JournalExit);
  j.previous_stop = runtime::StopProc();
  runtime::SetStopProc(JournalStopProc);
}

void JournalEvent(std::string_view event, const ShortText& text) { Emit(event, FromDos(text)); }

void JournalStart() {
  JournalState& j = State();
  j.started = true;
  if (j.sink == Sink::kNone) return;
  const DoorInfo& door = Door();
  std::string text = "caller " + Quoted(FromDos(door.UserName)) + " (level " + Number(door.SecurityLevel) + "), ";
  if (door.PortNumber == 0) {
    text += "local session";
  } else {
    // The line as the machine read it when it opened the ports.
    std::string setting = platform::PortSetting(door.PortNumber);
    std::optional<std::string_view> line = platform::PortLineValue(platform::M().Environment(), door.PortNumber);
    std::string named = line ? FromHost(setting + "=" + std::string(*line)) : setting + " not set";
    text += "COM" + Number(door.PortNumber) + " (" + named + ") at " + Number(door.BaudRate) + " baud";
    // A caller on a socket: where from.
    platform::LineSpec spec = platform::ParseLineSpec(line.value_or(""));
    if (spec.kind == platform::LineSpec::Kind::kDescriptor)
      if (std::string from = platform::PeerAddress(spec.fd); !from.empty()) text += " from " + from;
  }
  text += ", " + Number(console::MinutesLeft()) + " minutes left, drop file " + FromDos(DropFileName()) + " (" +
          FromHost(platform::M().files().Resolve(DropFileName().View()).path) + ")";
  Emit("start", text);
  TellSwitches();
}

void JournalFailure(const ShortText& what, int dos_code) {
  std::string text = FromDos(what);
  Emit("failure", text + HostPart(dos_code, text));
}

void JournalPortFailure(std::uint8_t port, int open_error) {
  if (State().sink == Sink::kNone) return;
  std::string text = "COM" + Number(port) + " did not open: Port open error: " + Number(open_error) + " (" +
                     console::ComOpenErrorText(open_error) + ")";
  if (open_error == 8 && platform::HaveMachine())
    if (const platform::HostFailure* why = platform::M().serial().LineFailure(port)) text += ": " + Describe(*why);
  Emit("failure", text);
  SetCause("COM" + Number(port) + " did not open (Port open error: " + Number(open_error) + ")");
}

void JournalProgram(const ShortText& name, const ShortText& found, const ShortText& tail,
                    const platform::ExecResult& result) {
  if (State().sink == Sink::kNone) return;
  platform::DosFiles& files = platform::M().files();
  if (found.Empty()) {
    Emit("failure", FromDos(name) + " not found: " + session::ProgramNotFoundText(name));
    return;
  }
  std::string program = FromDos(found) + " (" + FromHost(files.Resolve(found.View()).path) + ")";
  if (result.exit_word == 0 && result.dos_error != 0) {
    Emit("failure", FromDos(name) + " did not start: " + program + ": " + FromDos(hostdata::IoErrorText(result.dos_error)) +
                        HostPart(result.dos_error));
    return;
  }
  std::string how = result.signal != 0 ? "ended by " + SignalName(result.signal) + ", completion code "
                                       : "exit code ";
  Emit("program", program + " " + Quoted(FromDos(environment::TrimChar('B', ' ', tail))) + ": " + how +
                      Number(result.exit_word));
}

void JournalEndCause(const ShortText& cause, int dos_code) {
  std::string text = FromDos(cause);
  SetCause(text + HostPart(dos_code, text));
}

void JournalStop(platform::StopReason reason, const ShortText& where) { SetCause(StopCause(reason, where)); }

void JournalEndNow() {
  JournalState& j = State();
  if (j.end_fixed) return;
  j.end_fixed = true;
  if (std::optional<runtime::ErrorAddress> at = runtime::ErrorAddr()) {
    int number = runtime::ExitCode();
    j.cause = "run-time error " + Number(number) + " at " + FromDos(session::HexAddress(at->segment, at->offset)) +
              ": " + FromDos(hostdata::IoErrorText(number)) + HostPart(number);
  }
}

std::string HostFailureText(int dos_code) {
  const platform::HostFailure* f = FailureFor(dos_code);
  return f ? Describe(*f) : std::string();
}

}  // namespace environment
