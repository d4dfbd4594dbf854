// DOS EXEC: running an outside program with a command tail.
#pragma once

namespace platform {

class Machine;

class ProgramExec {
 public:
  explicit ProgramExec(Machine& machine) : machine_(machine) {}

 private:
  [[maybe_unused]] Machine& machine_;
};

}  // namespace platform
