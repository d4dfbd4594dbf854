#include "platform/uart8250.h"

#include <gtest/gtest.h>

#include "platform/serial_line_memory.h"

namespace platform {
namespace {

class UartTest : public ::testing::Test {
 protected:
  std::uint64_t now = 0;
  MemoryLine line{[this] { return now; }};
  Uart8250 uart{line, [this] { return now; }};

  void Poll() {
    line.Poll();
    uart.Update();
  }
};

TEST_F(UartTest, DivisorLatchSitsUnderLcrBit7) {
  uart.Write(3, 0x80);
  uart.Write(1, 0x00);
  uart.Write(0, 48);
  EXPECT_EQ(uart.Read(0), 48);
  EXPECT_EQ(uart.Read(1), 0);
  uart.Write(3, 0x1B);  // 8 data bits, 1 stop bit, even parity
  EXPECT_EQ(uart.divisor(), 48);
  EXPECT_EQ(uart.Read(1), 0);  // IER again
  EXPECT_EQ(line.format(), (LineFormat{2400, 8, 1, 'E'}));
  EXPECT_TRUE(line.Sent().empty());  // the divisor bytes are not data
}

TEST_F(UartTest, IdentificationInPriorityOrder) {
  uart.Write(1, 0x0F);
  EXPECT_EQ(uart.Read(2), 0x02);  // enabling with THR empty raises it
  EXPECT_EQ(uart.Read(2), 0x01);  // reading IIR cleared it
  line.DeliverBreak();
  line.Deliver("A");
  line.SetCts(false);
  Poll();
  EXPECT_EQ(uart.Read(2), 0x06);  // the break first
  EXPECT_EQ(uart.Read(5) & 0x19, 0x19);  // data ready, framing, break
  EXPECT_EQ(uart.Read(2), 0x04);
  EXPECT_EQ(uart.Read(0), 0x00);  // the break's zero byte
  EXPECT_EQ(uart.Read(2), 0x04);
  EXPECT_EQ(uart.Read(0), 'A');
  uart.Write(0, 'x');
  EXPECT_EQ(uart.Read(2), 0x02);
  EXPECT_EQ(uart.Read(2), 0x00);  // modem status last
  EXPECT_EQ(uart.Read(6), 0x01 | 0x20 | 0x80);  // delta CTS; DSR and carrier up
  EXPECT_EQ(uart.Read(2), 0x01);
  EXPECT_EQ(uart.Read(2) & 0xF8, 0);  // no FIFO bits, ever
}

TEST_F(UartTest, Out2GatesTheInterruptOutput) {
  uart.Write(1, 0x01);
  line.Deliver("A");
  Poll();
  EXPECT_EQ(uart.Read(2), 0x04);
  EXPECT_FALSE(uart.InterruptRequest());
  uart.Write(4, 0x08);
  EXPECT_TRUE(uart.InterruptRequest());
  uart.Read(0);
  EXPECT_FALSE(uart.InterruptRequest());
}

TEST_F(UartTest, ModemControlDrivesTheLineAndALongDtrDropHangsUp) {
  EXPECT_TRUE(line.dtr());
  uart.Write(4, 0x00);
  EXPECT_FALSE(line.dtr());
  EXPECT_FALSE(line.rts());
  now += 10;
  Poll();
  uart.Write(4, 0x0B);  // a short drop: the modem keeps the call
  EXPECT_TRUE(line.dtr());
  now += 1000;
  Poll();
  EXPECT_FALSE(line.hung_up());
  uart.Write(4, 0x02);
  EXPECT_EQ(uart.NextDeadlineMs(), Uart8250::kDtrHangUpMs);
  now += Uart8250::kDtrHangUpMs;
  Poll();
  EXPECT_TRUE(line.hung_up());
  EXPECT_EQ(uart.Read(6) & 0x88, 0x08);  // carrier gone, delta set
}

// DTR dropped with OUT2 still on is the driver pausing the caller, however
// long: the line stays up (the line itself sees DTR low). Once the port is
// let go (OUT2 off too) the hang-up delay starts from then.
TEST_F(UartTest, DtrDroppedWhileTheDriverRunsIsNoHangUp) {
  uart.Write(4, 0x0A);
  EXPECT_FALSE(line.dtr());
  EXPECT_EQ(uart.NextDeadlineMs(), std::nullopt);
  now += 600'000;
  Poll();
  EXPECT_FALSE(line.hung_up());
  uart.Write(4, 0x00);
  EXPECT_EQ(uart.NextDeadlineMs(), Uart8250::kDtrHangUpMs);
  now += Uart8250::kDtrHangUpMs - 1;
  Poll();
  EXPECT_FALSE(line.hung_up());
  now += 1;
  Poll();
  EXPECT_TRUE(line.hung_up());
}

TEST_F(UartTest, AtTheEndOnlyALetGoPortWithDtrDownHangsUp) {
  uart.Write(4, 0x0A);  // paused by DTR, port still driven
  uart.Shutdown(0);
  EXPECT_FALSE(line.hung_up());
  uart.Write(4, 0x00);
  uart.Shutdown(0);
  EXPECT_TRUE(line.hung_up());
}

TEST_F(UartTest, FullLineHoldsTheTransmitterUntilTheByteGoesOut) {
  uart.Write(1, 0x02);
  EXPECT_EQ(uart.Read(2), 0x02);
  line.Stall(true);
  uart.Write(0, 'a');
  EXPECT_TRUE(uart.holding());
  EXPECT_EQ(uart.Read(5) & 0x60, 0);  // THR and shift register full
  EXPECT_EQ(uart.Read(2), 0x01);      // no transmitter-empty interrupt yet
  Poll();
  EXPECT_EQ(uart.Read(2), 0x01);
  line.Stall(false);
  Poll();
  EXPECT_EQ(line.Sent(), "a");
  EXPECT_EQ(uart.Read(5) & 0x60, 0x60);
  EXPECT_EQ(uart.Read(2), 0x02);
}

TEST_F(UartTest, ReceivedBytesWaitInTheLineInsteadOfOverrunning) {
  line.Deliver("abc");
  Poll();
  Poll();
  EXPECT_EQ(uart.Read(5) & 0x03, 0x01);  // data ready, no overrun
  std::string got;
  while (uart.Read(5) & 0x01) got += static_cast<char>(uart.Read(0));
  EXPECT_EQ(got, "abc");
}

// Only a write to offset 7 changes it: the FIFO control register of later
// chips (offset 2, written to turn their FIFO on) is no register of an 8250.
TEST_F(UartTest, ScratchRegisterKeepsItsValue) {
  uart.Write(7, 0x5A);
  EXPECT_EQ(uart.Read(7), 0x5A);
  std::uint8_t iir = uart.Read(2);
  uart.Write(2, 0xC7);
  EXPECT_EQ(uart.Read(7), 0x5A);
  EXPECT_EQ(uart.Read(2), iir) << "no FIFO bits in IIR";
}

}  // namespace
}  // namespace platform
