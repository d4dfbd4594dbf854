// What is behind a UART: the host line that carries the caller's bytes.
// The UART (uart8250.h) holds the registers; a line only moves bytes and
// reports the modem lines. Three kinds: a tty or pty device, an inherited
// descriptor (serial_line_host.h), and an in-memory line for tests
// (serial_line_memory.h).
//
// A line never blocks. Poll() (via the machine's Service) moves what the
// host has ready into the line; Receive() and Modem() only read what Poll
// found, so a register read costs no system call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace platform {

// The modem's outputs as the UART's modem-status register shows them.
struct ModemLines {
  bool cts = true;
  bool dsr = true;
  bool ring = false;
  bool carrier = true;
  friend bool operator==(const ModemLines&, const ModemLines&) = default;
};

// What kind of host line is behind a UART. Only a modem's tty and a pty
// (which may lead to a modem emulator) take the modem's command bytes; a
// socket has no modem behind it.
enum class LineKind : std::uint8_t {
  kModemTty,  // a tty with modem-control lines
  kPty,       // a pty, or another tty without them
  kSocket,
};

// Speed and framing from the divisor latch and the line-control register.
struct LineFormat {
  std::uint32_t baud = 0;  // 0: the divisor latch holds 0
  std::uint8_t data_bits = 8;
  std::uint8_t stop_bits = 1;
  char parity = 'N';  // 'N', 'O', 'E', 'M' (mark), 'S' (space)
  friend bool operator==(const LineFormat&, const LineFormat&) = default;
};

// Bytes a line holds between one side and the other, first in, first out.
// Taking moves a cursor, and the bytes are let go once the last is taken,
// so a byte taken costs no copy of those behind it; a buffer that is never
// quite emptied moves what waits to the front once more has been taken
// than waits.
class LineBuffer {
 public:
  bool Empty() const { return next_ == bytes_.size(); }
  std::size_t Size() const { return bytes_.size() - next_; }
  // What waits, in order.
  std::string_view Waiting() const { return std::string_view(bytes_).substr(next_); }
  std::uint8_t Front() const { return static_cast<std::uint8_t>(bytes_[next_]); }
  std::uint8_t Take() {
    std::uint8_t byte = Front();
    Drop(1);
    return byte;
  }
  // Takes count bytes off the front, all that wait at most.
  void Drop(std::size_t count) {
    next_ += std::min(count, Size());
    if (next_ == bytes_.size()) {
      bytes_.clear();
      next_ = 0;
    } else if (next_ >= kCompactAt && next_ > Size()) {
      bytes_.erase(0, next_);
      next_ = 0;
    }
  }
  void Append(std::string_view bytes) { bytes_.append(bytes); }
  void Append(char byte) { bytes_.push_back(byte); }
  // The text new bytes are appended to, for a coder that appends in place
  // (the ones taken may still stand before those that wait).
  std::string& Tail() { return bytes_; }

 private:
  static constexpr std::size_t kCompactAt = 4096;
  std::string bytes_;
  std::size_t next_ = 0;
};

// Poll, AddWaitDescriptors and NextDeadlineMs come from Device; the serial
// hardware forwards them, the machine never sees a line directly.
class SerialLine : public Device {
 public:
  // Offers one byte to the host. False when the host cannot take it now:
  // the UART keeps it in its transmit register and offers it again.
  virtual bool Send(std::uint8_t byte) = 0;
  // The next byte that has arrived, if any.
  virtual std::optional<std::uint8_t> Receive() = 0;
  // True (once) when a break condition comes before the next byte.
  virtual bool TakeBreak() { return false; }
  virtual void SetDtr(bool on) = 0;
  virtual void SetRts(bool on) = 0;
  virtual void SetFormat(const LineFormat& format) { (void)format; }
  virtual ModemLines Modem() const = 0;
  // DTR has stayed low long enough for a modem to take it as a hang-up.
  virtual void HangUp() = 0;
  // Waits up to max_ms for room for one more byte; for the last byte held
  // in the UART when the machine goes away.
  virtual bool WaitWritable(std::uint32_t max_ms) {
    (void)max_ms;
    return false;
  }
  virtual LineKind Kind() const = 0;
  // The line carries the telnet protocol (the UART sees the decoded bytes).
  virtual bool CarriesTelnet() const { return false; }
  // The door has sent all it had and waits for the caller: a telnet line
  // tells a caller that waits for go-ahead.
  virtual void PromptWaits() {}
  // Another program takes the line for a while: what the line still owes
  // the caller goes out, and the text another program needs to go on with
  // the line's protocol where it stands (empty: nothing to hand over).
  virtual std::string HandOver() { return {}; }
};

}  // namespace platform
