// The 8250 UART's register model, without FIFO: receive buffer and transmit
// holding register, interrupt enable and identification, line and modem
// control, line and modem status, the divisor latch under LCR bit 7, and
// the scratch register. What is behind the line is a SerialLine.
//
// Interrupt identification in priority order: line status 6 (an error or
// break in LSR), received data 4, transmitter empty 2 (cleared by reading
// IIR while it shows 2, or by writing THR), modem status 0 (a delta bit in
// MSR; cleared by reading MSR); 1 when nothing is pending. The IRQ output
// is the pending state gated by OUT2 (MCR bit 3).
//
// A byte written to THR goes to the line at once; when the line refuses it
// the byte stays in THR (LSR bit 5 clear) and the transmitter-empty
// interrupt comes only once the line took it. A received byte stays in the
// line until the receive buffer is free, so nothing is overrun.
//
// DTR and RTS follow MCR at once. A line is hung up only when DTR stays low
// for kDtrHangUpMs with OUT2 off too, as a modem ignores a shorter drop
// (the driver's open clears MCR for a moment before it raises DTR again),
// and not before the byte still in THR has gone out, unless the line has
// not taken it for kHangUpFlushMs more. OUT2 off means the driver has let
// the port go (a close, the end): a driver that drops DTR with OUT2 on is
// pausing the caller, which a line without a modem of its own (a pty, a
// socket) must never take as the end of the call. A tty's modem sees DTR
// itself and decides on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/serial_line.h"
#include "platform/uart_registers.h"

namespace platform {

// The register map's names are the model's own: Uart8250::kLineStatus.
class Uart8250 : public UartRegisters {
 public:
  using Clock = std::function<std::uint64_t()>;

  static constexpr std::uint32_t kDtrHangUpMs = 50;
  static constexpr std::uint32_t kHangUpFlushMs = 1000;
  // As the BBS hands the line over: DTR and RTS up, interrupts off.
  static constexpr std::uint8_t kStartMcr = kMcrDtr | kMcrRts;

  // clock: the machine's tick counter (for the DTR hang-up delay).
  Uart8250(SerialLine& line, Clock clock);

  std::uint8_t Read(std::uint8_t offset);
  void Write(std::uint8_t offset, std::uint8_t value);
  // Moves bytes and modem lines between the line and the registers; runs on
  // every Service after the line's own Poll.
  void Update();
  // The level of the UART's interrupt output.
  bool InterruptRequest() const;
  // Milliseconds until the DTR hang-up delay runs out, while it runs.
  std::optional<std::uint32_t> NextDeadlineMs() const;
  // At the end of the machine: lets a byte still held in THR go out if the
  // host takes it within max_ms, and finishes a DTR drop as a hang-up.
  void Shutdown(std::uint32_t max_ms);

  // For tests and the host's diagnostics.
  std::uint16_t divisor() const { return divisor_; }
  std::uint8_t ier() const { return ier_; }
  std::uint8_t lcr() const { return lcr_; }
  std::uint8_t mcr() const { return mcr_; }
  bool holding() const { return thr_.has_value(); }
  LineFormat format() const;

 private:
  std::uint8_t Identify() const;
  // DTR and OUT2 both off: the driver let the port go and dropped the call.
  bool LetGoWithDtrDown() const;
  // The hang-up rule: milliseconds until the line is hung up (0: now), while
  // the port is let go with DTR down and the call is not hung up yet.
  std::optional<std::uint64_t> HangUpDueInMs() const;
  void HangUp();
  void TakeReceived();
  void SampleModem();
  void TrySend();

  SerialLine& line_;
  Clock clock_;
  std::uint8_t rbr_ = 0;
  std::optional<std::uint8_t> thr_;  // a byte the line has not taken yet
  std::uint8_t ier_ = 0;
  std::uint8_t lcr_ = kLcr8N1;
  std::uint8_t mcr_ = kStartMcr;
  std::uint8_t lsr_ = kLsrThrEmpty | kLsrTxEmpty;
  std::uint8_t msr_ = 0;
  std::uint8_t scratch_ = 0;
  std::uint16_t divisor_ = 12;  // 9600 baud, as the BIOS sets it up
  bool thre_pending_ = false;
  LineFormat sent_format_;
  bool format_sent_ = false;
  std::optional<std::uint64_t> dtr_low_since_;  // since when let go with DTR down
  bool hung_up_ = false;
};

}  // namespace platform
