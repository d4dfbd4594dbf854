#include "environment/journal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>

#include "platform/cp437.h"
#include "platform/env_lookup.h"
#include "platform/host_failure.h"
#include "runtime/system.h"

namespace environment {
namespace {

// Well within what one write to a pipe delivers whole (PIPE_BUF).
constexpr std::size_t kLineMax = 2000;

enum class Sink : std::uint8_t { kNone, kFile, kStderrFile, kStderrSocket };

struct JournalState {
  Sink sink = Sink::kNone;
  int fd = -1;  // the file, or our own description of stderr (-1: fd 2 itself)
  bool started = false;  // the start line is out: the node is known
  int node = 0;
  JournalWords words;
  bool after_start_told = false;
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
std::string FromHost(std::string_view host) { return platform::HostTextLine(host); }

std::string Number(long long n) { return std::to_string(n); }

std::string ErrorText(int number) {
  const JournalWords& words = State().words;
  return words.error_text ? FromDos(words.error_text(number)) : "(" + Number(number) + ")";
}

std::string AddressText(const runtime::ErrorAddress& at) {
  const JournalWords& words = State().words;
  if (words.address_text) return FromDos(words.address_text(at.segment, at.offset));
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", at.segment, at.offset);
  return text;
}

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
                     (j.started ? Number(j.node) : std::string("-")) + " " + std::string(event) + ": " +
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

void TellAfterStart() {
  JournalState& j = State();
  if (std::exchange(j.after_start_told, true) || j.words.after_start == nullptr) return;
  j.words.after_start();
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
  TellAfterStart();
  std::string status = "exit status " + Number(runtime::ExitCode() & 0xFF);
  Emit("end", j.cause.empty() ? status : j.cause + "; " + status);
  Close(j);
}

}  // namespace

void JournalInit(const JournalWords& words) {
  JournalState& j = State();
  Close(j);
  j = JournalState{};
  j.words = words;
  platform::ForgetHostFailures();
  Open(j);
  j.previous_exit = runtime::ExitProc();
  runtime::SetExitProc(JournalExit);
  j.previous_stop = runtime::StopProc();
  runtime::SetStopProc(JournalStopProc);
}

void JournalEvent(std::string_view event, const ShortText& text) { Emit(event, FromDos(text)); }

void JournalEventText(std::string_view event, const std::string& text) { Emit(event, text); }

bool JournalKept() { return State().sink != Sink::kNone; }

void JournalStart(int node, const std::string& text) {
  JournalState& j = State();
  j.started = true;
  j.node = node;
  if (j.sink == Sink::kNone) return;
  Emit("start", text);
  TellAfterStart();
}

void JournalFailure(const ShortText& what, int dos_code) {
  std::string text = FromDos(what);
  Emit("failure", text + HostPart(dos_code, text));
}

void JournalEndCause(const ShortText& cause, int dos_code) {
  std::string text = FromDos(cause);
  SetCause(text + HostPart(dos_code, text));
}

void JournalEnding(const ShortText& failure, const ShortText& cause, int dos_code) {
  if (!failure.Empty()) JournalFailure(failure, dos_code);
  JournalEndCause(cause, dos_code);
}

void JournalStop(platform::StopReason reason, const ShortText& where) { SetCause(StopCause(reason, where)); }

void JournalEndNow() {
  JournalState& j = State();
  if (j.end_fixed) return;
  j.end_fixed = true;
  if (std::optional<runtime::ErrorAddress> at = runtime::ErrorAddr()) {
    int number = runtime::ExitCode();
    // What failed, with the file and the host's reason where a file's step
    // gave the error, as a failure line like any other; the end names it.
    std::string what = ErrorText(number) + HostPart(number);
    Emit("failure", "run-time error " + Number(number) + ": " + what);
    j.cause = "run-time error " + Number(number) + " at " + AddressText(*at) + ": " + what;
  }
}

std::string HostFailureText(int dos_code) {
  const platform::HostFailure* f = FailureFor(dos_code);
  return f ? Describe(*f) : std::string();
}

}  // namespace environment
