// The language run time's program lifecycle: the exit-procedure chain, halt
// with an exit code, and run-time errors with their number and address.
//
// A unit hooks the chain by remembering the current head (ExitProc) and
// storing its own procedure; when its procedure runs it puts the remembered
// one back, so the chain unwinds newest first. Halt and RunError may be
// raised from anywhere: they unwind the C++ stack to Run, which then walks
// the chain exactly as the DOS run time did. A halt raised inside an exit
// procedure ends that procedure and the walk goes on with the next one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/machine.h"

namespace runtime {

using ExitProcedure = void (*)();

struct ErrorAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend bool operator==(const ErrorAddress&, const ErrorAddress&) = default;
};

ExitProcedure ExitProc();
void SetExitProc(ExitProcedure procedure);

// The code given to the last halt, or the number of the run-time error.
int ExitCode();
// Set only after a run-time error; an orderly halt leaves it empty.
std::optional<ErrorAddress> ErrorAddr();

[[noreturn]] void Halt(int exit_code = 0);
// Where a run-time error was raised; the compiler fills it in at the call.
struct CodeLocation {
  const char* file;
  int line;
  static constexpr CodeLocation Here(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return {file, line};
  }
};

[[noreturn]] void RunError(int error_number, CodeLocation where = CodeLocation::Here());

// Runs a whole program: fresh run-time state, the program, then the exit
// chain. Returns the process exit code (the low 8 bits of ExitCode). When a
// run-time error ended the program, "Runtime error N at SSSS:OOOO." is
// written to the program's standard output after the chain, as DOS did.
int Run(const std::function<void()>& program);

// Runs step; when it halts, the halt ends only the step: the exit code and
// error address go back to what they were, and false is returned. For an
// exit procedure whose own messages may end the program (a caller who
// drops while a report is written) but whose clean-up must still happen.
bool CompleteUnlessHalted(const std::function<void()>& step);

// Runs step; a run-time error raised in it ends only the step: the exit
// code and error address go back to what they were, and false is
// returned. Any other end (a halt: a stop, a lost carrier) goes on up as
// it came. For a step whose failure has a fallback of its own.
bool CompleteUnlessRunError(const std::function<void()>& step);

// True while Run is on the stack (a halt outside it would have nowhere to go).
bool Running();

// What a stop asked for by the operating system does (a hang-up, a request
// to terminate; see platform::Machine::RequestStop). Run starts every
// program with the default, an orderly halt with exit code 0; a unit may put
// its own procedure in place, remembering the one it replaces. A stop that
// comes while the exit procedures run ends no procedure: the program is
// ending already, and a second end would cut its exit procedures short.
// It is only remembered, so that a wait for a key among them (a report's
// "Press any key") need not hold the end up.
using StopProcedure = void (*)(platform::StopReason reason);
StopProcedure StopProc();
void SetStopProc(StopProcedure procedure);
void HaltForStop(platform::StopReason reason);  // the default
// True once a stop has been asked for while the exit procedures run.
bool StoppedWhileEnding();
// Ends the step of an exit procedure that is running (the innermost
// CompleteUnlessHalted, else the exit procedure itself) and leaves the
// exit code and the error address as they are. Only while the exit
// procedures run; otherwise it is an orderly halt with the current code.
[[noreturn]] void EndExitStep();

// The exception that carries a halt up the stack. Deliberately not derived
// from std::exception: nothing may swallow it by accident.
struct ProgramEnd final {};

}  // namespace runtime
