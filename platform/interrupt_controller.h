// The master 8259 interrupt controller at ports 20h and 21h: eight request
// lines (IRQ 0 to 7 on vectors 08h to 0Fh), the mask register, the
// in-service register and the end-of-interrupt command.
//
// Requests are level-sensitive here: a line counts as requesting for as
// long as its device holds it up. The PC's controller latches edges, which
// loses an interrupt when a device's output never falls between two
// requests; a driver that serves its device until it reports nothing more
// (as every serial driver must) behaves the same under both, and the level
// model re-arms the line at the end-of-interrupt as the machine model says.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

class PortBus;

class InterruptController {
 public:
  static constexpr std::uint16_t kCommandPort = 0x20;
  static constexpr std::uint16_t kMaskPort = 0x21;
  static constexpr std::uint8_t kVectorBase = 0x08;
  static constexpr std::uint8_t kEndOfInterrupt = 0x20;
  // What a PC BIOS leaves masked: IRQ 3, 4, 5 and 7 (the serial ports, LPT2
  // and LPT1); the timer, keyboard, cascade and floppy lines are open.
  static constexpr std::uint8_t kStartMask = 0xB8;

  // Claims ports 20h and 21h on the bus.
  explicit InterruptController(PortBus& ports);
  ~InterruptController();
  InterruptController(const InterruptController&) = delete;
  InterruptController& operator=(const InterruptController&) = delete;

  // The level of one request line, as the device drives it.
  void SetRequest(std::uint8_t irq, bool raised);

  // The vector of the highest-priority request that may be delivered now
  // (raised, unmasked, and above everything in service), marked in service;
  // nullopt when none.
  std::optional<std::uint8_t> Acknowledge();
  // A non-specific end of interrupt: the highest-priority line in service
  // is done. Also what port 20h does with 20h.
  void EndOfInterrupt();

  std::uint8_t mask() const { return mask_; }
  std::uint8_t in_service() const { return in_service_; }
  std::uint8_t requests() const { return requests_; }

 private:
  std::uint8_t ReadCommand() const;
  void WriteCommand(std::uint8_t value);

  PortBus& ports_;
  std::uint8_t mask_ = kStartMask;
  std::uint8_t in_service_ = 0;
  std::uint8_t requests_ = 0;
  bool read_in_service_ = false;  // OCW3: port 20h reads ISR instead of IRR
};

}  // namespace platform
