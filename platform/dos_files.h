// DOS file services on the host.
#pragma once

namespace platform {

class Machine;

class DosFiles {
 public:
  explicit DosFiles(Machine& machine) : machine_(machine) {}

 private:
  [[maybe_unused]] Machine& machine_;
};

}  // namespace platform
