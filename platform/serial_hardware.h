// The serial ports COM1 to COM4 and the host lines behind them.
#pragma once

namespace platform {

class Machine;

class SerialHardware {
 public:
  explicit SerialHardware(Machine& machine) : machine_(machine) {}

 private:
  [[maybe_unused]] Machine& machine_;
};

}  // namespace platform
