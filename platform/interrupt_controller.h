// The master 8259 interrupt controller at ports 20h and 21h.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

class PortBus;

class InterruptController {
 public:
  explicit InterruptController(PortBus& ports) : ports_(ports) {}
  // The vector of the highest-priority request that may be delivered now,
  // marked in service; nullopt when none.
  std::optional<std::uint8_t> Acknowledge() { return std::nullopt; }

 private:
  [[maybe_unused]] PortBus& ports_;
};

}  // namespace platform
