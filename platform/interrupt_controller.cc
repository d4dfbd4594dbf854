/*
 * Devices set and clear bits in the request register, the program sets the mask and sends commands
 * through the two ports, and Acknowledge weighs both against the lines in service to pick a
 * vector. A line acknowledged stays in service, holding back itself and the lower priorities,
 * until an end of interrupt clears it.
 */
#include "platform/interrupt_controller.h"

#include "platform/port_bus.h"

namespace platform {
namespace {

// Priority order on the master controller: IRQ 0 first.
int HighestBit(std::uint8_t bits) {
  for (int irq = 0; irq < 8; ++irq)
    if (bits & (1u << irq)) return irq;
  return -1;
}

}  // namespace

InterruptController::InterruptController(PortBus& ports) : ports_(ports) {
  ports_.Claim(
      kCommandPort, 2,
      [this](std::uint16_t port) { return port == kCommandPort ? ReadCommand() : mask_; },
      [this](std::uint16_t port, std::uint8_t value) {
        if (port == kCommandPort)
          WriteCommand(value);
        else
          mask_ = value;
      });
}

// The bus handlers capture this object, so they must go before it does.
InterruptController::~InterruptController() { ports_.Release(kCommandPort); }

void InterruptController::SetRequest(std::uint8_t irq, bool raised) {
  if (irq > 7) return;
  auto bit = static_cast<std::uint8_t>(1u << irq);
  requests_ = static_cast<std::uint8_t>(raised ? requests_ | bit : requests_ & ~bit);
}

std::optional<std::uint8_t> InterruptController::Acknowledge() {
  // With requests 18h and mask A8h only IRQ 4 is left, giving vector 0Ch. IRQ 1 in service would
  // hold it back; IRQ 6 would not.
  int irq = HighestBit(static_cast<std::uint8_t>(requests_ & ~mask_));
  if (irq < 0) return std::nullopt;
  int busy = HighestBit(in_service_);
  if (busy >= 0 && busy <= irq) return std::nullopt;  // same or higher priority in service
  // The request bit is left alone: it falls only when the device lowers its line.
  in_service_ = static_cast<std::uint8_t>(in_service_ | (1u << irq));
  return static_cast<std::uint8_t>(kVectorBase + irq);
}

void InterruptController::EndOfInterrupt() {
  // With nested handlers the innermost has the highest priority: 50h in service becomes 40h.
  int irq = HighestBit(in_service_);
  if (irq >= 0) in_service_ = static_cast<std::uint8_t>(in_service_ & ~(1u << irq));
}

std::uint8_t InterruptController::ReadCommand() const { return read_in_service_ ? in_service_ : requests_; }

void InterruptController::WriteCommand(std::uint8_t value) {
  if (value & 0x10) {  // ICW1: re-initialisation; the BIOS set-up stands
    in_service_ = 0;
    return;
  }
  if (value & 0x08) {  // OCW3: which register port 20h reads
    // 0Bh selects the in-service register and 0Ah the requests; without bit 1 the earlier choice
    // stays.
    if (value & 0x02) read_in_service_ = (value & 0x01) != 0;
    return;
  }
  // OCW2: non-specific (20h) or specific (60h + line) end of interrupt.
  if ((value & 0xE0) == 0x20)
    EndOfInterrupt();
  else if ((value & 0xE0) == 0x60)
    in_service_ = static_cast<std::uint8_t>(in_service_ & ~(1u << (value & 7)));
}

}  // namespace platform
