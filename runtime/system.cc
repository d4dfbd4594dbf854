#include "runtime/system.h"

#include <cstdio>
#include <new>
#include <string_view>

#include "runtime/console_io.h"
#include "runtime/crt.h"
#include "runtime/files.h"

namespace runtime {
namespace {

struct SystemState {
  ExitProcedure exit_proc = nullptr;
  int exit_code = 0;
  std::optional<ErrorAddress> error_addr;
  int run_depth = 0;
  StopProcedure stop_proc = HaltForStop;
  bool ending = false;  // the exit procedures are running
  bool stopped_while_ending = false;
};

SystemState& State() {
  static SystemState state;
  return state;
}

// A stable code location for the address: a hash of the source file name
// as the segment and the line as the offset.
ErrorAddress AddressOf(const CodeLocation& where) {
  std::string_view file = where.file;
  std::size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return {static_cast<std::uint16_t>(hash ^ (hash >> 16)), static_cast<std::uint16_t>(where.line)};
}

// The machine's stop hook while a program runs.
void OnStop(platform::StopReason reason) {
  SystemState& s = State();
  if (s.run_depth == 0) return;
  if (s.ending) {
    s.stopped_while_ending = true;
    return;
  }
  if (s.stop_proc == nullptr) return;
  s.stop_proc(reason);
}

void WalkExitChain() {
  SystemState& s = State();
  s.ending = true;
  while (s.exit_proc != nullptr) {
    ExitProcedure procedure = s.exit_proc;
    s.exit_proc = nullptr;
    try {
      procedure();
    } catch (const ProgramEnd&) {
      // A halt inside an exit procedure: the walk goes on with whatever the
      // chain holds now.
    } catch (const std::bad_alloc&) {
      s.exit_code = 203;
    }
  }
}

char HexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

}  // namespace

ExitProcedure ExitProc() { return State().exit_proc; }
void SetExitProc(ExitProcedure procedure) { State().exit_proc = procedure; }
int ExitCode() { return State().exit_code; }
std::optional<ErrorAddress> ErrorAddr() { return State().error_addr; }
bool Running() { return State().run_depth > 0; }
StopProcedure StopProc() { return State().stop_proc; }
void SetStopProc(StopProcedure procedure) { State().stop_proc = procedure; }
void HaltForStop(platform::StopReason reason) {
  (void)reason;
  Halt(0);
}

bool StoppedWhileEnding() { return State().stopped_while_ending; }

void EndExitStep() {
  if (!State().ending) Halt(State().exit_code);
  throw ProgramEnd{};
}

void Halt(int exit_code) {
  State().exit_code = exit_code;
  State().error_addr.reset();
  throw ProgramEnd{};
}

void RunError(int error_number, CodeLocation where) {
  State().exit_code = error_number;
  State().error_addr = AddressOf(where);
  throw ProgramEnd{};
}

namespace {
// Runs a step that may end the program; an end it is allowed to swallow
// leaves the exit code and error address as they were before the step.
bool CompleteGuarded(const std::function<void()>& step, bool halts_pass_through) {
  SystemState& s = State();
  int code = s.exit_code;
  std::optional<ErrorAddress> address = s.error_addr;
  try {
    step();
    return true;
  } catch (const ProgramEnd&) {
    // a halt clears the address; a run-time error sets it
    if (halts_pass_through && !s.error_addr) throw;
    s.exit_code = code;
    s.error_addr = address;
    return false;
  }
}
}  // namespace

bool CompleteUnlessHalted(const std::function<void()>& step) {
  return CompleteGuarded(step, false);
}

bool CompleteUnlessRunError(const std::function<void()>& step) {
  return CompleteGuarded(step, true);
}

int Run(const std::function<void()>& program) {
  SystemState& s = State();
  s.exit_proc = nullptr;
  s.exit_code = 0;
  s.error_addr.reset();
  s.stop_proc = HaltForStop;
  s.ending = false;
  s.stopped_while_ending = false;
  ResetFileState();
  ResetCrtState();
  struct DepthGuard {
    int& depth;
    platform::StopHook previous_hook = nullptr;
    explicit DepthGuard(int& d) : depth(d) {
      ++depth;
      if (platform::HaveMachine()) {
        previous_hook = platform::M().GetStopHook();
        platform::M().SetStopHook(OnStop);
      }
    }
    ~DepthGuard() {
      --depth;
      if (platform::HaveMachine()) platform::M().SetStopHook(previous_hook);
    }
  } guard(s.run_depth);
  try {
    program();
    s.exit_code = 0;
    s.error_addr.reset();
  } catch (const ProgramEnd&) {
  } catch (const std::bad_alloc&) {
    s.exit_code = 203;
    s.error_addr = ErrorAddress{};
  }
  WalkExitChain();
  if (s.error_addr) {
    char line[64];
    const ErrorAddress& a = *s.error_addr;
    std::snprintf(line, sizeof line, "Runtime error %d at %c%c%c%c:%c%c%c%c.", s.exit_code,
                  HexDigit(a.segment >> 12), HexDigit(a.segment >> 8), HexDigit(a.segment >> 4),
                  HexDigit(a.segment), HexDigit(a.offset >> 12), HexDigit(a.offset >> 8),
                  HexDigit(a.offset >> 4), HexDigit(a.offset));
    try {
      WriteLn(line);
    } catch (const ProgramEnd&) {
    }
  }
  return s.exit_code & 0xFF;
}

}  // namespace runtime
