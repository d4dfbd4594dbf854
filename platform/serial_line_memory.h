// An in-memory serial line for tests: the test plays the caller's side.
// Bytes from the caller can be scripted at times on the machine's tick
// counter, everything the door sent is kept with its time, and the test
// can drop carrier, lower CTS or DSR, or stall the line (the host takes no
// byte, as a modem whose buffer is full).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_line.h"

namespace platform {

class MemoryLine : public SerialLine {
 public:
  using Clock = std::function<std::uint64_t()>;
  struct SentByte {
    std::uint64_t at_ms;
    std::uint8_t value;
    friend bool operator==(const SentByte&, const SentByte&) = default;
  };

  // clock: the machine's tick counter, for the scripted events.
  explicit MemoryLine(Clock clock);

  // --- The caller's side.
  // Bytes that arrive now, or once the tick counter reaches at_ms.
  void Deliver(std::string_view bytes);
  void DeliverAt(std::uint64_t at_ms, std::string_view bytes);
  // A break condition, in order with the bytes.
  void DeliverBreak();
  void SetCarrier(bool on);
  void SetCarrierAt(std::uint64_t at_ms, bool on);
  void SetCts(bool on);
  void SetDsr(bool on);
  void SetRing(bool on);
  // While stalled the line takes no byte.
  void Stall(bool stalled);
  void StallUntil(std::uint64_t at_ms);
  // A slow modem: after each byte the line takes no other for this long
  // (0: no pacing).
  void Pace(std::uint32_t ms_per_byte) { pace_ms_ = ms_per_byte; }
  // The kind of host line it stands for; a modem's tty unless told.
  void SetKind(LineKind kind) { kind_ = kind; }
  // While RTS is low the caller's bytes wait in the line, as a pty or
  // socket line holds them (by default they arrive regardless).
  void HoldInputWhileRtsLow(bool hold) { hold_on_rts_ = hold; }
  // A program on the caller's side: told of every byte the door sends as
  // the line takes it, it may answer (Deliver) or stop (DropScheduled).
  using SentHook = std::function<void(std::uint8_t)>;
  void OnSent(SentHook hook) { on_sent_ = std::move(hook); }
  // Bytes scheduled with DeliverAt that have not arrived yet never will.
  void DropScheduled();

  // Everything the door sent before the line was hung up, in order.
  const std::string& Sent() const { return sent_; }
  const std::vector<SentByte>& SentLog() const { return sent_log_; }
  std::string TakeSent();
  // Bytes delivered and not yet taken by the UART.
  std::size_t Pending() const;
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  bool hung_up() const { return hung_up_; }
  std::uint64_t hung_up_at_ms() const { return hung_up_at_ms_; }
  const LineFormat& format() const { return format_; }
  bool stalled() const;

  // --- SerialLine.
  bool Send(std::uint8_t byte) override;
  std::optional<std::uint8_t> Receive() override;
  bool TakeBreak() override;
  void SetDtr(bool on) override { dtr_ = on; }
  void SetRts(bool on) override { rts_ = on; }
  void SetFormat(const LineFormat& format) override { format_ = format; }
  ModemLines Modem() const override;
  void HangUp() override;
  LineKind Kind() const override { return kind_; }
  void Poll() override;
  std::optional<std::uint32_t> NextDeadlineMs() const override;

 private:
  static constexpr int kBreak = -1;
  struct Event {
    std::uint64_t at_ms;
    std::string bytes;  // delivered, or...
    int carrier = -1;   // ...carrier set to 0 or 1
  };
  void Arrive(std::string_view bytes);

  Clock clock_;
  std::deque<int> arrived_;    // bytes the UART may take; kBreak for a break
  std::vector<Event> events_;  // kept in time order
  std::string sent_;
  std::vector<SentByte> sent_log_;
  ModemLines modem_;
  bool dtr_ = true;  // as the BBS left the line
  bool rts_ = true;
  bool hold_on_rts_ = false;
  bool stalled_ = false;
  std::uint64_t stalled_until_ms_ = 0;
  std::uint32_t pace_ms_ = 0;
  std::uint64_t next_free_ms_ = 0;  // with pacing: when the next byte may go
  bool hung_up_ = false;
  std::uint64_t hung_up_at_ms_ = 0;
  LineFormat format_;
  LineKind kind_ = LineKind::kModemTty;
  SentHook on_sent_;
};

}  // namespace platform
