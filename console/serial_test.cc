/*
 * Runs the serial driver against a simulated machine and checks both the driver's tables and what
 * reaches the line. The fixture calls ComInit, a test then adjusts sizes, buffers or flow options
 * in ComPorts, and only after that opens the port, because ComOpen reads those sizes and buffers.
 * Input goes in through Arrive, which lets the interrupt routine take the bytes; output is read
 * back with Sent. Time passes through the machine's Delay, so timeouts and paced lines are
 * measured in simulated milliseconds.
 */
#include "console/serial.h"

#include <gtest/gtest.h>

#include "platform/interrupt_controller.h"
#include "platform/memory.h"
#include "platform/serial_hardware.h"
#include "platform/serial_line_memory.h"
#include "runtime/system.h"
#include "tests/support/sim_harness.h"

namespace console {
namespace {

using platform::M;
using platform::MemoryLine;

class ComTest : public ::testing::Test {
 protected:
  // The harness member is built before this body runs, so ComInit finds a machine to work on.
  explicit ComTest(platform::SimOptions options = {}) : harness(std::move(options)) { ComInit(); }
  // Closes whatever a test left open while the harness still exists, since members are destroyed
  // after this body.
  ~ComTest() override { ComExit(); }

  platform::SimMachine& m() { return harness.machine(); }
  MemoryLine& line(int port = 1) { return m().line(port); }
  platform::Uart8250& uart(int port = 1) { return *m().serial().uart(port); }

  void Open(std::uint16_t port = 1, std::uint32_t baud = 2400) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(ComOpen(port, baud, 8, 1, 'N')) << "code " << int(ComOpenError);
  }
  // The caller's bytes, taken in by the interrupt routine.
  void Arrive(std::string_view bytes, int port = 1) {
    line(port).Deliver(bytes);
    m().Service();
  }
  std::string ReadAll(std::uint16_t port = 1) {
    std::string got;
    std::uint8_t c;
    while (ComReadChar(port, c)) got += static_cast<char>(c);
    return got;
  }
  // Works out the count from the indices alone, so checking it neither takes a byte nor lets a
  // paused remote resume.
  std::uint16_t RxCount(std::uint16_t port = 1) {
    const ComPort& p = ComPorts[port];
    return static_cast<std::uint16_t>(p.RxHead >= p.RxTail ? p.RxHead - p.RxTail
                                                           : p.RxSize - p.RxTail + p.RxHead);
  }

  testing_support::SimHarness harness;
};

TEST_F(ComTest, InitGivesEveryPortItsDefaults) {
  for (std::uint16_t port = 1; port <= 4; ++port) {
    const ComPort& p = ComPorts[port];
    EXPECT_FALSE(p.IsOpen);
    EXPECT_EQ(p.BaseAddress, ComBaseTable[port]);
    EXPECT_EQ(p.IrqLine, ComIrqTable[port]);
    EXPECT_EQ(p.VectorNo, ComVectorTable[port]);
    EXPECT_EQ(p.RxSize, 2048);
    EXPECT_EQ(p.TxSize, 2048);
    EXPECT_TRUE(p.RtsFlow);
    EXPECT_TRUE(p.KeepFlowChars);
    EXPECT_FALSE(p.SendXonXoff);
    EXPECT_EQ(IrqShares[port].LastStart, 1);
    EXPECT_EQ(IrqShares[port].PortCount, 0);
  }
  EXPECT_EQ(runtime::ExitProc(), ComExit);
}

// The divisor is 115200 / baud, so 9600 gives 12. The line control value adds up the options: 8
// data bits give 03h and even parity 18h, together 1Bh. The lower-case letters show that parity is
// accepted in either case.
TEST_F(ComTest, OpenWritesDivisorAndLineControl) {
  struct Case {
    std::uint32_t baud;
    std::uint16_t data, stop;
    char parity;
    std::uint16_t divisor;
    std::uint8_t lcr;
  };
  const Case cases[] = {
      {2400, 8, 1, 'N', 48, 0x03},   {38400, 8, 1, 'N', 3, 0x03},  {115200, 8, 1, 'N', 1, 0x03},
      {50, 8, 1, 'N', 2304, 0x03},   {19200, 8, 1, 'e', 6, 0x1B},  {9600, 8, 1, 'o', 12, 0x0B},
      {9600, 8, 1, '1', 12, 0x2B},   {9600, 8, 1, '0', 12, 0x3B},  {9600, 7, 2, 'E', 12, 0x1E},
      {300, 5, 1, 'n', 384, 0x00},
  };
  for (const Case& c : cases) {
    // From the second round on the port is still open, so each case also goes through the close
    // that precedes a reopen.
    ASSERT_TRUE(ComOpen(1, c.baud, c.data, c.stop, c.parity)) << c.baud;
    EXPECT_EQ(uart().divisor(), c.divisor) << c.baud;
    EXPECT_EQ(uart().lcr(), c.lcr) << c.baud << " " << c.parity;
    EXPECT_EQ(uart().mcr(), 0x0B);
    EXPECT_EQ(uart().ier(), 0x0F);
    EXPECT_EQ(line().format().baud, c.baud == 50 ? 50u : 115200u / c.divisor);
  }
}

// Each row breaks one rule, except the row with several wrong values, which must report the first
// one checked, the speed. Whatever the code, the port has to end up closed with no buffer
// attached.
TEST_F(ComTest, OpenChecksInOrderAndLeavesThePortClosed) {
  struct Case {
    const char* what;
    std::uint16_t port;
    std::uint32_t baud;
    std::uint16_t data, stop;
    char parity;
    std::uint16_t rx, tx;
    std::uint8_t code;
  };
  const Case cases[] = {
      {"port 0", 0, 2400, 8, 1, 'N', 2048, 2048, 1},
      {"port 5", 5, 2400, 8, 1, 'N', 2048, 2048, 1},
      {"49 baud", 1, 49, 8, 1, 'N', 2048, 2048, 2},
      {"115201 baud", 1, 115201, 8, 1, 'N', 2048, 2048, 2},
      {"speed before data bits", 1, 49, 9, 3, 'X', 1, 1, 2},
      {"4 data bits", 1, 2400, 4, 1, 'N', 2048, 2048, 3},
      {"9 data bits", 1, 2400, 9, 1, 'N', 2048, 2048, 3},
      {"0 stop bits", 1, 2400, 8, 0, 'N', 2048, 2048, 4},
      {"3 stop bits", 1, 2400, 8, 3, 'N', 2048, 2048, 4},
      {"parity X", 1, 2400, 8, 1, 'X', 2048, 2048, 5},
      {"parity m", 1, 2400, 8, 1, 'm', 2048, 2048, 5},
      {"receive buffer 1", 1, 2400, 8, 1, 'N', 1, 2048, 6},
      {"transmit buffer 32768", 1, 2400, 8, 1, 'N', 2048, 32768, 6},
      {"neither buffer fits", 1, 2400, 8, 1, 'N', 32767, 32767, 7},
      {"each fits, not both", 1, 2400, 8, 1, 'N', 8000, 8000, 7},
  };
  for (const Case& c : cases) {
    // Puts the sizes changed by the previous row back to their defaults.
    ComInit();
    // A row with a bad port number has no record of its own, so port 1 is checked in its place.
    std::uint16_t p = c.port >= 1 && c.port <= 4 ? c.port : 1;
    ComPorts[p].RxSize = c.rx;
    ComPorts[p].TxSize = c.tx;
    EXPECT_FALSE(ComOpen(c.port, c.baud, c.data, c.stop, c.parity)) << c.what;
    EXPECT_EQ(ComOpenError, c.code) << c.what;
    EXPECT_FALSE(ComPorts[p].IsOpen) << c.what;
    EXPECT_EQ(ComPorts[p].RxBuffer, nullptr) << c.what;
    EXPECT_EQ(ComPorts[p].TxBuffer, nullptr) << c.what;
    // Code 1 returns before a register is written, so the UART is examined only from code 2 on.
    if (c.code >= 2 && m().serial().uart(p) != nullptr) {
      EXPECT_EQ(uart(p).ier(), 0) << c.what;
      EXPECT_EQ(uart(p).mcr(), 0) << c.what;  // DTR and RTS low after a failed open
    }
  }
  ComInit();
  EXPECT_TRUE(ComOpen(1, 2400, 8, 1, 'N'));  // a good open after all that
  EXPECT_EQ(ComOpenError, 0);
}

class ComWithoutCom2Test : public ComTest {
 protected:
  // The second entry is COM2, the only line taken away.
  ComWithoutCom2Test() : ComTest(platform::SimOptions{.serial_lines = {true, false, true, true}}) {}
};

TEST_F(ComWithoutCom2Test, PortWithNoLineGivesCode8) {
  EXPECT_FALSE(ComOpen(2, 2400, 8, 1, 'N'));
  EXPECT_EQ(ComOpenError, 8);
  EXPECT_FALSE(ComPorts[2].IsOpen);
  EXPECT_EQ(ComPorts[2].RxBuffer, nullptr);
  EXPECT_EQ(ComPorts[2].TxBuffer, nullptr);
  // The probe fails before a slot is claimed, so the vector is never touched.
  EXPECT_EQ(M().GetVector(0x0B), nullptr);
  EXPECT_TRUE(ComOpen(1, 2400, 8, 1, 'N'));
}

TEST_F(ComTest, NoFreeSlotGivesCode9WithThePortClosedAndItsBuffersReleased) {
  // Fills all four slots with a vector that no port uses, so the port finds neither a slot to join
  // nor a free one.
  for (std::uint8_t k = 1; k <= 4; ++k) {
    IrqShares[k].PortCount = 1;
    IrqShares[k].VectorNo = 0x0D;
  }
  platform::InterruptHandler before = m().GetVector(0x0C);
  std::uint8_t caller_buffer[64];
  // One buffer comes from the caller and the other from the heap, to show that the cleanup tells
  // them apart.
  ComPorts[1].TxBuffer = caller_buffer;
  ComPorts[1].TxSize = sizeof caller_buffer;
  EXPECT_FALSE(ComOpen(1, 2400, 8, 1, 'N'));
  EXPECT_EQ(ComOpenError, 9);
  EXPECT_FALSE(ComPorts[1].IsOpen);
  EXPECT_EQ(ComPorts[1].RxBuffer, nullptr);
  EXPECT_EQ(ComPorts[1].TxBuffer, caller_buffer);  // not ours to release
  EXPECT_EQ(m().GetVector(0x0C), before);
  EXPECT_TRUE(m().pic().mask() & 0x10);
  // Takes back the made-up entries so that the open at the end can find a slot.
  for (std::uint8_t k = 1; k <= 4; ++k) IrqShares[k].PortCount = 0;
  ComPorts[1].TxBuffer = nullptr;
  // The heap is whole again: the largest pair still fits.
  ComPorts[1].RxSize = 7000;
  ComPorts[1].TxSize = 7000;
  EXPECT_TRUE(ComOpen(1, 2400, 8, 1, 'N'));
}

TEST_F(ComTest, CallerSuppliedBuffersAreUsedAndNotFreed) {
  std::uint8_t rx[8], tx[8];
  ComPorts[1].RxBuffer = rx;
  ComPorts[1].RxSize = sizeof rx;
  ComPorts[1].TxBuffer = tx;
  ComPorts[1].TxSize = sizeof tx;
  Open();
  Arrive("abc");
  // A fresh open starts both indices at 0, so the bytes lie at the start of the caller's array.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rx), 3), "abc");
  ComClose(1);
  EXPECT_EQ(ComPorts[1].RxBuffer, rx);
  EXPECT_EQ(ComPorts[1].TxBuffer, tx);
}

TEST_F(ComTest, BuffersComeFromTheProgramHeapAndGoBackAtClose) {
  platform::ProgramHeap& heap = m().heap();
  std::size_t whole = heap.MaxAvail();
  ComPorts[1].RxSize = 4000;
  ComPorts[1].TxSize = 2000;
  Open();
  EXPECT_EQ(heap.MemAvail(), whole - 6000);
  ComCloseKeepLine(1);
  EXPECT_EQ(heap.MaxAvail(), whole);

  // Something else holds most of the heap: both buffers no longer fit.
  void* held = heap.Allocate(whole - 5000);
  ASSERT_NE(held, nullptr);
  // The two rings need 4000 + 2000 = 6000 bytes and only 5000 are free. The receive ring alone
  // would fit, so the failure comes from the transmit ring.
  EXPECT_FALSE(ComOpen(1, 2400, 8, 1, 'N'));
  EXPECT_EQ(ComOpenError, 7);
  EXPECT_EQ(heap.MaxAvail(), 5000u);  // nothing kept by the failed open
  // Now 4000 + 1000 uses up exactly the 5000 bytes left.
  ComPorts[1].TxSize = 1000;
  Open();
  heap.Free(held, whole - 5000);
}

TEST_F(ComTest, BytesGoOutAndComeInInOrder) {
  Open();
  for (char c : std::string("Hello, caller")) ASSERT_TRUE(ComSendChar(1, static_cast<std::uint8_t>(c)));
  EXPECT_EQ(line().Sent(), "Hello, caller");
  EXPECT_EQ(ComTxCount(1), 0);
  Arrive("1q\r");
  EXPECT_EQ(ReadAll(), "1q\r");
  std::uint8_t c = 0;
  EXPECT_FALSE(ComReadChar(1, c));
}

TEST_F(ComTest, ReceiveBufferOfNBytesHoldsNMinus1) {
  ComPorts[1].RxSize = 16;
  Open();
  // Sixteen bytes meet a ring with room for 15, so the F is lost. RTS drops at the 13th byte,
  // above 16 - 4 = 12, but this line keeps delivering.
  Arrive("0123456789ABCDEF");
  EXPECT_EQ(ComPorts[1].LineStatus, RxOverflowStatus);
  EXPECT_EQ(ReadAll(), "0123456789ABCDE");
}

TEST_F(ComTest, XoffAtThe3001stUnreadByteAndXonBelow2000) {
  ComPorts[1].RxSize = 4000;
  ComPorts[1].SendXonXoff = true;
  Open();
  // 3000 unread bytes are exactly the limit, 4000 - 4000 / 4, and the pause needs more than that.
  Arrive(std::string(3000, 'a'));
  EXPECT_EQ(line().Sent(), "");
  EXPECT_TRUE(line().rts());
  Arrive("b");
  EXPECT_EQ(line().Sent(), "\x13");
  EXPECT_FALSE(line().rts());  // RtsFlow is on by default
  EXPECT_FALSE(ComPorts[1].RemoteMaySend);
  Arrive(std::string(500, 'c'));  // a caller that goes on regardless
  EXPECT_EQ(line().Sent(), "\x13");  // one XOFF only
  // 3501 bytes are waiting: 1501 reads bring them to 2000, and one more to 1999, the first count
  // below half of 4000.
  std::uint8_t c;
  while (RxCount() > 2000) ASSERT_TRUE(ComReadChar(1, c));
  EXPECT_EQ(line().Sent(), "\x13");  // 2000 left is not fewer than 2000
  ASSERT_TRUE(ComReadChar(1, c));
  EXPECT_EQ(RxCount(), 1999);
  EXPECT_EQ(line().Sent(), "\x13\x11");
  EXPECT_TRUE(line().rts());
  EXPECT_TRUE(ComPorts[1].RemoteMaySend);
}

TEST_F(ComTest, FlowCharsNotKeptNeverReachTheBuffer) {
  for (bool honour : {false, true}) {
    ComInit();
    ComPorts[1].KeepFlowChars = false;
    ComPorts[1].HonourXonXoff = honour;
    Open();
    // The literal is split because a hexadecimal escape takes in every hex digit after it: the b
    // and c would otherwise become part of the number.
    Arrive("a\x13" "b\x11" "c\x13\x13");
    EXPECT_EQ(ReadAll(), "abc") << honour;
    // The last flow character is XOFF, so the flag stays set, but only when the driver was told to
    // honour it.
    EXPECT_EQ(ComPorts[1].XoffReceived, honour);
    // Closed here because the ComInit of the next round would forget the buffers without releasing
    // them.
    ComClose(1);
  }
}

TEST_F(ComTest, FlowCharsKeptAreData) {
  // The defaults keep flow characters and do not act on them, so both simply come out of the ring.
  Open();
  Arrive("\x13\x11");
  EXPECT_EQ(ReadAll(), "\x13\x11");
}

TEST_F(ComTest, XoffFromTheRemoteHoldsQueuedOutputAndXonSendsItInOrder) {
  ComPorts[1].HonourXonXoff = true;
  ComPorts[1].KeepFlowChars = false;
  Open();
  ComSendChar(1, 'a');
  ComSendChar(1, 'b');
  Arrive("\x13");
  EXPECT_FALSE(ComPorts[1].TransmitEnabled);
  for (char c : std::string("cdef")) ASSERT_TRUE(ComSendChar(1, static_cast<std::uint8_t>(c)));
  // Gives a byte that slipped past the hold time to show up on the line.
  m().Delay(100);
  EXPECT_EQ(line().Sent(), "ab");
  EXPECT_EQ(ComTxCount(1), 4);
  Arrive("\x11");
  EXPECT_EQ(line().Sent(), "abcdef");
  EXPECT_EQ(ComTxCount(1), 0);
  // The queue has run dry after the XON, so this byte must go straight out again.
  ComSendChar(1, 'g');
  EXPECT_EQ(line().Sent(), "abcdefg");
}

TEST_F(ComTest, PauseSendsXoffAheadOfQueuedOutput) {
  ComPorts[1].RxSize = 8;
  ComPorts[1].SendXonXoff = true;
  Open();
  line().Stall(true);
  // The w goes straight into the transmitter and the other three wait in the ring.
  for (char c : std::string("wxyz")) ComSendChar(1, static_cast<std::uint8_t>(c));
  // The limit for 8 bytes is 8 - 2 = 6, so the seventh byte asks for XOFF. The transmitter is
  // busy, so XOFF waits as the pending control byte and goes out before x.
  Arrive("1234567");  // past three quarters of 8
  line().Stall(false);
  m().Delay(1);
  EXPECT_EQ(line().Sent(), "w\x13xyz");  // w was already in the transmitter
}

TEST_F(ComTest, CtsHoldStopsOutputUntilCtsReturns) {
  ComPorts[1].HoldOnCts = true;
  // CTS is low before the open, so no change of line announces it; ComOpen has to notice it from
  // the status it reads.
  line().SetCts(false);
  Open();
  EXPECT_TRUE(ComPorts[1].CtsHold);
  EXPECT_FALSE(ComPorts[1].TransmitEnabled);
  // The transmitter is idle here, yet the byte has to be queued because output is held.
  ComSendChar(1, 'a');
  m().Delay(10);
  EXPECT_EQ(line().Sent(), "");
  // The modem status interrupt clears the hold and sends the waiting byte; no further send call is
  // needed.
  line().SetCts(true);
  m().Delay(1);
  EXPECT_EQ(line().Sent(), "a");
  line().SetCts(false);
  m().Delay(1);
  ComSendChar(1, 'b');
  m().Delay(10);
  EXPECT_EQ(line().Sent(), "a");
  line().SetCts(true);
  m().Delay(1);
  EXPECT_EQ(line().Sent(), "ab");
}

TEST_F(ComTest, CarrierLossShowsInModemStatus) {
  Open();
  // Offset 6 is the modem status register, and bit 80h the carrier.
  EXPECT_TRUE(M().In(ComPorts[1].BaseAddress + 6) & 0x80);
  line().SetCarrierAt(1500, false);
  // Runs past the 1500 ms mark, so the change interrupt has updated ModemStatus by itself.
  m().Delay(2000);
  EXPECT_FALSE(ComPorts[1].ModemStatus & 0x80);
  EXPECT_FALSE(M().In(ComPorts[1].BaseAddress + 6) & 0x80);
}

TEST_F(ComTest, BreakIsRecordedWithoutFramingErrorAndItsByteDiscarded) {
  Open();
  line().DeliverBreak();
  // An ordinary byte after the break shows that only the break's own byte is thrown away.
  Arrive("z");
  // 18h covers the break bit, 10h, and the framing bit, 08h; only the first may remain.
  EXPECT_EQ(ComPorts[1].LineStatus & 0x18, 0x10);
  EXPECT_EQ(ReadAll(), "z");
}

TEST_F(ComTest, PurgeEmptiesInputAndLetsTheRemoteSendAgain) {
  ComPorts[1].RxSize = 100;
  ComPorts[1].SendXonXoff = true;
  Open();
  // A ring of 100 pauses above 75, so 80 bytes are enough for a single XOFF.
  Arrive(std::string(80, 'x'));
  EXPECT_EQ(line().Sent(), "\x13");
  ComPurgeInput(1);
  EXPECT_EQ(ReadAll(), "");
  // XON follows the purge itself; the reads after it found nothing.
  EXPECT_EQ(line().Sent(), "\x13\x11");
}

TEST_F(ComTest, Ports1And3ShareVector0C) {
  // Static, so that the lambda can count without a capture; with one it would not convert to a
  // plain function pointer.
  static int old_calls = 0;
  platform::InterruptHandler old = [] { ++old_calls; };
  m().SetVector(0x0C, old);
  Open(1);
  Open(3);
  EXPECT_EQ(IrqShares[1].PortCount, 2);
  EXPECT_EQ(IrqShares[1].VectorNo, 0x0C);
  EXPECT_EQ(IrqShares[1].Ports[1], 1);
  EXPECT_EQ(IrqShares[1].Ports[2], 3);
  EXPECT_EQ(IrqShares[2].PortCount, 0);
  EXPECT_EQ(ComPorts[3].ShareIndex, 1);
  EXPECT_EQ(m().GetVector(0x0C), ComHandler1);
  EXPECT_FALSE(m().pic().mask() & 0x10);

  // Each interrupt starts one position further on, and serves both ports.
  // (Opening port 3 already ran one, for its transmitter-empty state.)
  ASSERT_EQ(IrqShares[1].LastStart, 2);
  std::vector<std::uint16_t> starts;
  for (int i = 0; i < 4; ++i) {
    line(1).Deliver("1");
    line(3).Deliver("3");
    m().Service();
    starts.push_back(IrqShares[1].LastStart);
  }
  // The start was 2 and there are two ports, so the next step to 3 wraps to 1, and from there it
  // alternates.
  EXPECT_EQ(starts, (std::vector<std::uint16_t>{1, 2, 1, 2}));
  EXPECT_EQ(ReadAll(1), "1111");
  EXPECT_EQ(ReadAll(3), "3333");

  ComClose(1);
  EXPECT_EQ(IrqShares[1].PortCount, 1);
  // Port 3 moved from position 2 into the gap that port 1 left, and the handler stays for it.
  EXPECT_EQ(IrqShares[1].Ports[1], 3);
  EXPECT_EQ(m().GetVector(0x0C), ComHandler1);
  EXPECT_FALSE(m().pic().mask() & 0x10);
  Arrive("still", 3);
  EXPECT_EQ(ReadAll(3), "still");
  ComClose(3);
  EXPECT_EQ(IrqShares[1].PortCount, 0);
  EXPECT_EQ(m().GetVector(0x0C), old);
  EXPECT_TRUE(m().pic().mask() & 0x10);
  // The driver replaces the old handler without passing interrupts on to it.
  EXPECT_EQ(old_calls, 0);
}

TEST_F(ComTest, Ports2And4TakeTheirOwnSlotOnVector0B) {
  Open(1);
  Open(2);
  Open(4);
  EXPECT_EQ(ComPorts[2].ShareIndex, 2);
  EXPECT_EQ(ComPorts[4].ShareIndex, 2);
  EXPECT_EQ(m().GetVector(0x0B), ComHandler2);
  EXPECT_EQ(m().pic().mask() & 0x18, 0);
  Arrive("two", 2);
  Arrive("four", 4);
  EXPECT_EQ(ReadAll(2), "two");
  EXPECT_EQ(ReadAll(4), "four");
}

TEST_F(ComTest, CloseKeepLineLeavesDtrOnCloseDropsIt) {
  struct Case {
    bool keep;
    bool dtr;
    std::uint8_t mcr;
  };
  for (Case c : {Case{true, true, 0x0B}, Case{false, false, 0x00}}) {
    // Starts each case with fresh records and hooks ComExit again, which the previous round had
    // unhooked.
    ComInit();
    Open();
    ComSendChar(1, 'x');
    if (c.keep)
      ComCloseKeepLine(1);
    else
      ComClose(1);
    EXPECT_FALSE(ComPorts[1].IsOpen);
    EXPECT_EQ(ComPorts[1].RxBuffer, nullptr);
    EXPECT_EQ(uart().ier(), 0);
    EXPECT_EQ(uart().mcr(), c.mcr);
    EXPECT_EQ(line().dtr(), c.dtr);
    EXPECT_TRUE(m().pic().mask() & 0x10);
    // Leaves the modem time to react to DTR before its state is checked.
    m().Delay(100);
    EXPECT_EQ(line().hung_up(), !c.keep);  // the modem lets the call go
    ComExit();  // finds the port closed: DTR stays as it is
    EXPECT_EQ(line().dtr(), c.dtr);
  }
}

TEST_F(ComTest, CloseDrainsQueuedOutputFirst) {
  ComPorts[1].TxSize = 64;
  Open();
  line().Pace(800);  // a slow modem: under the 1000 ms stall limit per byte
  std::string text = "slow but steady";
  for (char c : text) ASSERT_TRUE(ComSendChar(1, static_cast<std::uint8_t>(c)));
  // The expected drain for 15 characters is 13 x 800 = 10400 ms, far beyond ComTimeout. It
  // completes because every byte that leaves the ring starts the count again.
  ComClose(1);
  // The buffer is empty once the last byte is in the transmitter.
  EXPECT_EQ(m().Ticks(), 800u * (text.size() - 2));
  EXPECT_NE(ComPorts[1].LineStatus, TxTimeoutStatus);
  EXPECT_FALSE(line().dtr());
  m().Delay(2000);
  // That last byte still reaches the caller before the modem lets go.
  EXPECT_EQ(line().Sent(), text);
  ASSERT_TRUE(line().hung_up());
  EXPECT_LE(line().SentLog().back().at_ms, line().hung_up_at_ms());
}

TEST_F(ComTest, StalledTransmitterGivesUpAfter1000ms) {
  ComPorts[1].TxSize = 8;
  Open();
  line().Stall(true);
  // The first byte goes straight to the transmitter and the other seven fill the ring of 8.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(ComSendChar(1, static_cast<std::uint8_t>('0' + i)));  // 1 + 7
  EXPECT_EQ(ComTxCount(1), 7);
  std::uint64_t before = m().Ticks();
  EXPECT_FALSE(ComSendChar(1, '8'));
  EXPECT_EQ(m().Ticks() - before, 1000u);
  EXPECT_EQ(ComPorts[1].LineStatus, TxTimeoutStatus);

  // Cleared so that the value found after the close must come from the close itself.
  ComPorts[1].LineStatus = 0;
  before = m().Ticks();
  ComClose(1);
  EXPECT_EQ(m().Ticks() - before, 1000u);
  EXPECT_EQ(ComPorts[1].LineStatus, TxTimeoutStatus);
  EXPECT_FALSE(ComPorts[1].IsOpen);
  EXPECT_EQ(line().Sent(), "");
}

TEST_F(ComTest, SendWaitsForRoomWhileTheLineDrains) {
  ComPorts[1].TxSize = 4;
  Open();
  line().Pace(10);
  // A ring of 4 holds three bytes, so the later sends have to wait inside ComSendChar until the
  // line has taken one.
  for (char c : std::string("abcdefgh")) ASSERT_TRUE(ComSendChar(1, static_cast<std::uint8_t>(c)));
  while (ComTxCount(1) > 0) m().Delay(1);
  // A count of 0 means only that the ring is empty; the last byte still needs time to leave the
  // UART.
  m().Delay(20);
  EXPECT_EQ(line().Sent(), "abcdefgh");
}

TEST_F(ComTest, DtrFlowPausesTheRemoteByDroppingDtr) {
  ComPorts[1].RxSize = 40;
  ComPorts[1].DtrFlow = true;
  ComPorts[1].RtsFlow = false;
  Open();
  // With 40 bytes the limit is 30, so the 31st drops DTR; reading down to 19, below half, raises
  // it again.
  Arrive(std::string(31, 'd'));
  EXPECT_FALSE(line().dtr());
  EXPECT_TRUE(line().rts());
  m().Delay(60'000);  // however long the door is busy, a pause is no hang-up
  EXPECT_FALSE(line().hung_up());
  std::uint8_t c;
  while (RxCount() >= 20) ComReadChar(1, c);
  EXPECT_TRUE(line().dtr());
}

// A line that holds the caller's bytes while RTS is low (a pty, a socket)
// hands them over in bursts as fast as the buffer takes them: every pause
// and resume keeps up with them, and none is lost however many come.
TEST_F(ComTest, ABurstThroughRtsFlowLosesNothing) {
  // The pause comes at 31 bytes and the ring holds 39, which leaves room for 8 that still arrive
  // after RTS has dropped.
  ComPorts[1].RxSize = 40;
  Open();
  line().HoldInputWhileRtsLow(true);
  std::string burst;
  for (int i = 0; i < 2000; ++i) burst.push_back(static_cast<char>('a' + i % 26));
  Arrive(burst);
  std::string got;
  std::uint8_t c;
  while (got.size() < burst.size()) {
    ASSERT_LE(RxCount(), 39) << "after " << got.size();
    ASSERT_TRUE(ComReadChar(1, c)) << "after " << got.size();
    got.push_back(static_cast<char>(c));
    // Lets the interrupt routine take what the line releases once a read has raised RTS.
    m().Service();
  }
  EXPECT_EQ(got, burst);
  // The value 2 is the one the driver sets when a byte finds the ring full.
  EXPECT_NE(ComPorts[1].LineStatus, 2);
  EXPECT_TRUE(line().rts());
}

TEST_F(ComTest, ReopeningAnOpenPortClosesItFirst) {
  Open(1, 2400);
  ComSendChar(1, 'a');
  Open(1, 9600);
  EXPECT_EQ(uart().divisor(), 12);
  // The port is listed once: the close took it off the slot before the second open added it.
  EXPECT_EQ(IrqShares[1].PortCount, 1);
  EXPECT_TRUE(line().dtr());
  m().Delay(200);
  EXPECT_FALSE(line().hung_up());  // the drop in between was too short for the modem
}

TEST_F(ComTest, ClosedPortNeitherSendsNorReads) {
  std::uint8_t c = 0;
  EXPECT_FALSE(ComSendChar(1, 'a'));
  EXPECT_FALSE(ComReadChar(1, c));
  EXPECT_FALSE(ComSendChar(7, 'a'));
  EXPECT_EQ(ComTxCount(7), 0);
  // Numbers outside 1 to 4 must be ignored without touching the tables.
  ComClose(0);
  ComPurgeInput(9);
  EXPECT_EQ(line().Sent(), "");
}

TEST_F(ComTest, InterruptsDisabledHoldTheRoutineOff) {
  Open();
  M().DisableInterrupts();
  line().Deliver("late");
  // The bytes are there but the routine may not run, so the receive head has not moved.
  m().Service();
  EXPECT_EQ(ComPorts[1].RxHead, 0);
  M().EnableInterrupts();
  EXPECT_EQ(ReadAll(), "late");
}

TEST(ComExitTest, ExitChainClosesOpenPortsAndDropsDtr) {
  testing_support::SimHarness harness;
  // Nothing in here closes port 1; that is left to the exit procedure hooked by ComInit, which is
  // why this test does without the fixture.
  int code = harness.Run([] {
    ComInit();
    ASSERT_TRUE(ComOpen(1, 19200, 8, 1, 'N'));
    ASSERT_TRUE(ComOpen(2, 19200, 8, 1, 'N'));
    ComCloseKeepLine(2);
    ComSendChar(1, 'x');
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(ComPorts[1].IsOpen);
  EXPECT_FALSE(harness.machine().line(1).dtr());
  EXPECT_TRUE(harness.machine().line(2).dtr());  // released before the exit: left up
  EXPECT_EQ(harness.machine().line(1).Sent(), "x");
  // No handler was installed before, so closing puts the empty vector back.
  EXPECT_EQ(harness.machine().GetVector(0x0C), nullptr);
}

}  // namespace
}  // namespace console
