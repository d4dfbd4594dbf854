// The 8250 UART's register map: the offsets from a port's base address and
// the bits of each register. The door's serial driver writes by it and the
// machine's model of the chip reads by it, so the two cannot name a bit
// differently.
#pragma once

#include <cstdint>

namespace platform {

struct UartRegisters {
  // Offsets from the base address.
  static constexpr std::uint8_t kData = 0;             // RBR read, THR written
  static constexpr std::uint8_t kInterruptEnable = 1;  // IER
  static constexpr std::uint8_t kInterruptId = 2;      // IIR, read
  static constexpr std::uint8_t kFifoControl = 2;      // written: a later chip's FIFO; an 8250 has none
  static constexpr std::uint8_t kLineControl = 3;
  static constexpr std::uint8_t kModemControl = 4;
  static constexpr std::uint8_t kLineStatus = 5;
  static constexpr std::uint8_t kModemStatus = 6;
  static constexpr std::uint8_t kScratch = 7;
  // The divisor latch, in place of the data register and IER while LCR
  // bit 7 (DLAB) is set.
  static constexpr std::uint8_t kDivisorLow = 0, kDivisorHigh = 1;
  // The chip decodes three address lines: offset 8 is offset 0 again.
  static constexpr std::uint8_t kOffsetBits = 0x07;

  // Line control: data bits less 5, stop bits, parity, the divisor latch.
  static constexpr std::uint8_t kLcrDataBits = 0x03, kLcrTwoStopBits = 0x04, kLcrParity = 0x08,
                                kLcrEvenParity = 0x10, kLcrStickParity = 0x20, kLcrDlab = 0x80;
  // As the BIOS leaves it: 8 data bits, 1 stop bit, no parity.
  static constexpr std::uint8_t kLcr8N1 = kLcrDataBits;

  static constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08,
                                kMcrLoop = 0x10;
  // The bits the chip keeps; the rest read 0.
  static constexpr std::uint8_t kMcrBits = kMcrDtr | kMcrRts | kMcrOut1 | kMcrOut2 | kMcrLoop;

  static constexpr std::uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrParity = 0x04,
                                kLsrFraming = 0x08, kLsrBreak = 0x10, kLsrThrEmpty = 0x20,
                                kLsrTxEmpty = 0x40;
  // The conditions that raise the line-status interrupt; reading LSR clears them.
  static constexpr std::uint8_t kLsrErrors = kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak;

  static constexpr std::uint8_t kMsrDeltaCts = 0x01, kMsrDeltaDsr = 0x02, kMsrTrailingRing = 0x04,
                                kMsrDeltaCarrier = 0x08, kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRing = 0x40,
                                kMsrCarrier = 0x80;
  // The low half tells what changed since the last read, the high half the
  // lines as they are.
  static constexpr std::uint8_t kMsrDeltas = 0x0F, kMsrLines = 0xF0;

  static constexpr std::uint8_t kIerReceived = 0x01, kIerTransmit = 0x02, kIerLineStatus = 0x04,
                                kIerModemStatus = 0x08;
  static constexpr std::uint8_t kIerAll = kIerReceived | kIerTransmit | kIerLineStatus | kIerModemStatus;

  // Interrupt identification, whole values in priority order.
  static constexpr std::uint8_t kIirNone = 0x01, kIirLineStatus = 0x06, kIirReceived = 0x04,
                                kIirTransmit = 0x02, kIirModemStatus = 0x00;
  // Always clear on an 8250, which has no FIFO; an address with no UART
  // reads FFh.
  static constexpr std::uint8_t kIirUnusedBits = 0xF8;

  // The dividend of the baud-rate divisor: the chip's clock over 16.
  static constexpr std::uint32_t kClockHz = 115200;
};

}  // namespace platform
