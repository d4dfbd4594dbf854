/*
 * Turns the program's register reads and writes into calls on a SerialLine and feeds the line's
 * bytes and modem state back into the registers. Write passes bytes and settings on at once, while
 * Update retries a refused byte, fetches a received one, samples the modem lines and then applies
 * the hang-up rule. Interrupts are not queued: Identify works out the pending one from the enable
 * and status registers whenever it is asked.
 */
#include "platform/uart8250.h"

namespace platform {

Uart8250::Uart8250(SerialLine& line, Clock clock) : line_(line), clock_(std::move(clock)) {
  SampleModem();
  msr_ &= kMsrLines;  // the lines as found are no change
}

LineFormat Uart8250::format() const {
  LineFormat f;
  // Integer division rounds down, so divisor 12 gives 9600; a divisor of 0 is reported as baud 0
  // instead of being divided by.
  f.baud = divisor_ == 0 ? 0 : kClockHz / divisor_;
  f.data_bits = static_cast<std::uint8_t>(5 + (lcr_ & kLcrDataBits));
  f.stop_bits = (lcr_ & kLcrTwoStopBits) ? 2 : 1;
  static constexpr char kParity[2][2] = {{'O', 'E'}, {'M', 'S'}};  // [stick][even]
  f.parity = (lcr_ & kLcrParity) ? kParity[(lcr_ & kLcrStickParity) != 0][(lcr_ & kLcrEvenParity) != 0] : 'N';
  return f;
}

// Testing acknowledges nothing. An event whose enable bit is off keeps its status, so setting that
// bit later raises its interrupt.
std::uint8_t Uart8250::Identify() const {
  if ((ier_ & kIerLineStatus) && (lsr_ & kLsrErrors)) return kIirLineStatus;
  if ((ier_ & kIerReceived) && (lsr_ & kLsrDataReady)) return kIirReceived;
  if ((ier_ & kIerTransmit) && thre_pending_) return kIirTransmit;
  if ((ier_ & kIerModemStatus) && (msr_ & kMsrDeltas)) return kIirModemStatus;
  return kIirNone;
}

bool Uart8250::InterruptRequest() const { return (mcr_ & kMcrOut2) && Identify() != kIirNone; }

std::uint8_t Uart8250::Read(std::uint8_t offset) {
  switch (offset & kOffsetBits) {
    case kData: {
      if (lcr_ & kLcrDlab) return static_cast<std::uint8_t>(divisor_ & 0xFF);
      std::uint8_t value = rbr_;
      // Data-ready must be cleared first, since TakeReceived does nothing while it is set. The
      // next byte may then replace rbr_ at once, hence the copy in value.
      lsr_ &= static_cast<std::uint8_t>(~kLsrDataReady);
      TakeReceived();
      return value;
    }
    case kInterruptEnable:
      return (lcr_ & kLcrDlab) ? static_cast<std::uint8_t>(divisor_ >> 8) : ier_;
    case kInterruptId: {
      std::uint8_t id = Identify();
      // A read that reports a higher-priority source leaves the transmitter interrupt pending for
      // a later read.
      if (id == kIirTransmit) thre_pending_ = false;
      return id;
    }
    case kLineControl:
      return lcr_;
    case kModemControl:
      return mcr_;
    case kLineStatus: {
      std::uint8_t value = lsr_;
      lsr_ &= static_cast<std::uint8_t>(~kLsrErrors);
      return value;
    }
    case kModemStatus: {
      std::uint8_t value = msr_;
      msr_ &= kMsrLines;
      return value;
    }
    default:
      return scratch_;
  }
}

void Uart8250::Write(std::uint8_t offset, std::uint8_t value) {
  switch (offset & kOffsetBits) {
    case kData:
      if (lcr_ & kLcrDlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
        return;
      }
      thr_ = value;  // a byte still held is overwritten, as on the chip
      thre_pending_ = false;
      // Cleared before the attempt because TrySend sets both bits again when the line accepts the
      // byte.
      lsr_ &= static_cast<std::uint8_t>(~(kLsrThrEmpty | kLsrTxEmpty));
      TrySend();
      return;
    case kInterruptEnable:
      if (lcr_ & kLcrDlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
        return;
      }
      // Enabling the transmitter interrupt with THR empty raises it at once.
      if ((value & kIerTransmit) && !(ier_ & kIerTransmit) && !thr_) thre_pending_ = true;
      ier_ = value & kIerAll;
      return;
    case kLineControl: {
      lcr_ = value;
      // With the latch open the divisor may be only half written, so the format goes out when the
      // latch is closed, and then only if it is the first or differs from the last sent.
      if (!(lcr_ & kLcrDlab)) {
        LineFormat f = format();
        if (!format_sent_ || f != sent_format_) {
          sent_format_ = f;
          format_sent_ = true;
          line_.SetFormat(f);
        }
      }
      return;
    }
    case kModemControl: {
      std::uint8_t old = mcr_;
      mcr_ = value & kMcrBits;
      if ((old ^ mcr_) & kMcrRts) line_.SetRts(mcr_ & kMcrRts);
      if ((old ^ mcr_) & kMcrDtr) {
        line_.SetDtr(mcr_ & kMcrDtr);
        // A new call may begin, so a later drop of DTR can hang up again.
        if (mcr_ & kMcrDtr) hung_up_ = false;
      }
      // The hang-up delay runs from the moment the port is let go with DTR
      // down, however long a pause had DTR down before.
      if (!LetGoWithDtrDown())
        dtr_low_since_.reset();
      else if (!dtr_low_since_)
        dtr_low_since_ = clock_();
      return;
    }
    case kLineStatus:
    case kModemStatus:
      return;  // factory test registers: writes do nothing
    default:
      scratch_ = value;
      return;
  }
}

void Uart8250::TrySend() {
  if (thr_ && line_.Send(*thr_)) {
    thr_.reset();
    lsr_ |= kLsrThrEmpty | kLsrTxEmpty;
    thre_pending_ = true;
  }
}

void Uart8250::TakeReceived() {
  if (lsr_ & kLsrDataReady) return;
  if (line_.TakeBreak()) {
    rbr_ = 0;  // a break is received as a zero byte with a framing error
    lsr_ |= kLsrDataReady | kLsrBreak | kLsrFraming;
    return;
  }
  if (std::optional<std::uint8_t> byte = line_.Receive()) {
    rbr_ = *byte;
    lsr_ |= kLsrDataReady;
  }
}

void Uart8250::SampleModem() {
  ModemLines lines = line_.Modem();
  std::uint8_t now = static_cast<std::uint8_t>((lines.cts ? kMsrCts : 0) | (lines.dsr ? kMsrDsr : 0) |
                                               (lines.ring ? kMsrRing : 0) |
                                               (lines.carrier ? kMsrCarrier : 0));
  std::uint8_t changed = static_cast<std::uint8_t>((msr_ ^ now) & kMsrLines);
  // Deltas add up over samples until the program reads MSR; a line that changes and changes back
  // still shows its delta.
  std::uint8_t deltas = msr_ & kMsrDeltas;
  if (changed & kMsrCts) deltas |= kMsrDeltaCts;
  if (changed & kMsrDsr) deltas |= kMsrDeltaDsr;
  // Ring counts only when it ends, not when it starts.
  if ((changed & kMsrRing) && !lines.ring) deltas |= kMsrTrailingRing;
  if (changed & kMsrCarrier) deltas |= kMsrDeltaCarrier;
  msr_ = static_cast<std::uint8_t>(now | deltas);
}

bool Uart8250::LetGoWithDtrDown() const { return !(mcr_ & kMcrDtr) && !(mcr_ & kMcrOut2); }

std::optional<std::uint64_t> Uart8250::HangUpDueInMs() const {
  if (!dtr_low_since_ || hung_up_ || !LetGoWithDtrDown()) return std::nullopt;
  std::uint64_t low_for = clock_() - *dtr_low_since_;
  // With a byte held the limit is 1050 ms, so after 60 ms 990 remain; once that byte is sent the
  // limit is 50 and the hang-up is due.
  std::uint64_t due = thr_ ? kDtrHangUpMs + kHangUpFlushMs : kDtrHangUpMs;
  return low_for >= due ? 0 : due - low_for;
}

void Uart8250::HangUp() {
  hung_up_ = true;
  dtr_low_since_.reset();
  line_.HangUp();
}

void Uart8250::Update() {
  // Sending comes before the hang-up check, so a byte taken in this pass no longer delays it.
  if (thr_) TrySend();
  TakeReceived();
  SampleModem();
  if (HangUpDueInMs() == 0) {
    HangUp();
    // Sampled again so that modem lines changed by the hang-up show in MSR in the same pass.
    SampleModem();
  }
}

std::optional<std::uint32_t> Uart8250::NextDeadlineMs() const {
  std::optional<std::uint64_t> due = HangUpDueInMs();
  if (!due) return std::nullopt;
  return static_cast<std::uint32_t>(*due);
}

void Uart8250::Shutdown(std::uint32_t max_ms) {
  if (thr_ && !hung_up_ && line_.WaitWritable(max_ms)) TrySend();
  // The hang-up delay is not waited out here.
  if (LetGoWithDtrDown() && !hung_up_) HangUp();
}

}  // namespace platform
