// DOS EXEC on the host: the program is run with the host's exec and no
// shell, its argv the found path followed by the command tail split on
// blanks, in the DOS current directory, with the door's environment and,
// for each telnet line, where its options stand (LISTARA_COMn_TELNET), so
// that a program that takes the line over goes on with it from there. What it writes to stdout and
// stderr is shown on the local screen. The door makes no other platform
// call while the program runs, so it never reads the caller's line behind
// the program's back. A start that fails notes the host path and errno
// behind its DOS code (host_failure.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Machine;

struct ExecResult {
  // The DOS error of the start (2 not found, 5 access denied, 8 not enough
  // memory, 11 bad format, ...); 0 when the program ran.
  std::uint16_t dos_error = 0;
  // The DOS exit code word: low byte the program's return code, high byte
  // how it ended (0 normally, 1 by Ctrl-C, 2 by a critical error).
  std::uint16_t exit_word = 0;
  // The host signal that ended the program (0 when it exited).
  int signal = 0;
};

// A host signal by its name: "SIGTERM", "signal 40" for one without.
std::string SignalName(int number);

class ProgramExec {
 public:
  explicit ProgramExec(Machine& machine) : machine_(machine) {}
  ExecResult Run(std::string_view dos_path, std::string_view command_tail);

  // The words a command tail becomes.
  static std::vector<std::string> SplitTail(std::string_view tail);

 private:
  Machine& machine_;
};

}  // namespace platform
