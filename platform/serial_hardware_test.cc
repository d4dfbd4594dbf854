#include "platform/serial_hardware.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/interrupt_controller.h"
#include "platform/serial_line_memory.h"
#include "platform/sim_machine.h"

namespace platform {
namespace {

// A bare handler for IRQ 4: takes every received byte of COM1, notes when
// it ran, and acknowledges at the controller.
struct Com1Probe {
  // Static because the handler is installed as a plain function with no object to carry its
  // results.
  static inline std::string received;
  static inline std::vector<std::uint64_t> runs;
  static inline bool send_eoi = true;
  static void Handler() {
    runs.push_back(M().Ticks());
    while (M().In(0x3FD) & 0x01) received += static_cast<char>(M().In(0x3F8));
    if (send_eoi) M().Out(0x20, 0x20);
  }
  static void Reset() {
    received.clear();
    runs.clear();
    send_eoi = true;
  }
};

class SerialHardwareTest : public ::testing::Test {
 protected:
  SerialHardwareTest() : m(SimOptions{.serial_lines = {true, false, true, true}}) {
    SetMachine(&m);
    Com1Probe::Reset();
  }
  // Runs before the member m is destroyed, so the global machine pointer never dangles.
  ~SerialHardwareTest() override { SetMachine(nullptr); }

  // COM1 interrupting on received data, IRQ 4 unmasked, the probe installed.
  void ArmCom1() {
    m.SetVector(0x0C, Com1Probe::Handler);
    // Bit 4 (0x10) of the mask register is IRQ 4; reading first keeps the other lines' masks.
    // Vector 0x0C is 8 + 4.
    m.Out(0x21, m.In(0x21) & ~0x10);
    m.Out(0x3F9, 0x01);
    // 0x0B sets DTR, RTS and OUT2; on a PC, OUT2 gates the UART's interrupt onto the bus.
    m.Out(0x3FC, 0x0B);
  }

  SimMachine m;
};

TEST_F(SerialHardwareTest, UartsSitAtTheirBaseAddressesAndAMissingOneReadsFF) {
  EXPECT_EQ(m.In(0x3FA), 0x01);  // COM1: nothing pending
  EXPECT_EQ(m.In(0x3EA), 0x01);  // COM3
  EXPECT_EQ(m.In(0x2EA), 0x01);  // COM4
  for (std::uint16_t port = 0x2F8; port < 0x300; ++port) EXPECT_EQ(m.In(port), 0xFF) << port;
  EXPECT_EQ(m.serial().uart(2), nullptr);
  EXPECT_THROW(m.line(2), std::out_of_range);
}

TEST_F(SerialHardwareTest, ReceivedByteRunsTheVectorInsideAPlatformCall) {
  ArmCom1();
  m.line(1).Deliver("hi");
  EXPECT_TRUE(Com1Probe::received.empty());  // nothing happens between calls
  m.Service();
  EXPECT_EQ(Com1Probe::received, "hi");
  // One run takes both bytes, because the handler reads until the data-ready bit clears.
  EXPECT_EQ(Com1Probe::runs.size(), 1u);
}

TEST_F(SerialHardwareTest, DisabledInterruptsHoldDeliveryOff) {
  ArmCom1();
  m.DisableInterrupts();
  m.line(1).Deliver("x");
  m.Delay(5);
  EXPECT_TRUE(Com1Probe::received.empty());
  m.EnableInterrupts();
  // Enabling interrupts delivers the held byte itself; no Service call is needed.
  EXPECT_EQ(Com1Probe::received, "x");
}

TEST_F(SerialHardwareTest, WithoutEndOfInterruptTheLineStaysInService) {
  ArmCom1();
  Com1Probe::send_eoi = false;
  m.line(1).Deliver("a");
  m.Service();
  m.line(1).Deliver("b");
  m.Service();
  EXPECT_EQ(Com1Probe::received, "a");
  m.Out(0x20, 0x20);  // re-arms: the pending byte comes at once
  EXPECT_EQ(Com1Probe::received, "ab");
}

TEST_F(SerialHardwareTest, MaskedLineWaitsForItsUnmasking) {
  ArmCom1();
  m.Out(0x21, m.In(0x21) | 0x10);
  m.line(1).Deliver("q");
  m.Service();
  EXPECT_TRUE(Com1Probe::received.empty());
  m.Out(0x21, m.In(0x21) & ~0x10);
  EXPECT_EQ(Com1Probe::received, "q");
}

TEST_F(SerialHardwareTest, ScriptedBytesArriveAtTheirTimeWhileTheProgramWaits) {
  ArmCom1();
  m.line(1).DeliverAt(500, "k");
  m.Delay(2000);
  EXPECT_EQ(Com1Probe::received, "k");
  ASSERT_EQ(Com1Probe::runs.size(), 1u);
  // The handler runs at tick 500, in the middle of the wait, and the wait still ends at 2000.
  EXPECT_EQ(Com1Probe::runs[0], 500u);
  EXPECT_EQ(m.Ticks(), 2000u);
}

TEST_F(SerialHardwareTest, PendingRequestWithoutAHandlerIsAcknowledged) {
  m.Out(0x21, m.In(0x21) & ~0x10);
  m.Out(0x3F9, 0x01);
  // OUT2 alone, with DTR and RTS low.
  m.Out(0x3FC, 0x08);
  m.line(1).Deliver("z");
  m.Service();
  EXPECT_EQ(m.pic().in_service(), 0);
  ArmCom1();  // a handler installed later still gets the byte
  m.Service();
  EXPECT_EQ(Com1Probe::received, "z");
}

TEST(SerialHardwareEnvironment, LinesComeFromListaraComVariables) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  SimMachine m(SimOptions{.environment = {"LISTARA_COM1=fd:" + std::to_string(sv[1]),
                                          "LISTARA_COM2=/nonexistent/ttyS1", "LISTARA_COM3=",
                                          "LISTARA_COM4=fd:987"},
                          .serial_lines = {false, false, false, false}});
  EXPECT_NE(m.serial().uart(1), nullptr);
  EXPECT_EQ(m.In(0x3FA), 0x01);
  for (std::uint16_t base : {0x2F8, 0x3E8, 0x2E8}) EXPECT_EQ(m.In(base + 2), 0xFF) << base;
  m.Out(0x3F8, 'A');
  m.FlushOutput();  // a socket's line gathers the byte until the machine waits
  char got = 0;
  ASSERT_EQ(::read(sv[0], &got, 1), 1);
  EXPECT_EQ(got, 'A');
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(CallerCharset, OnlyUtf8SpelledOutAsksForIt) {
  for (const char* yes : {"UTF-8", "utf-8", "Utf8", "UTF8"}) EXPECT_TRUE(CallerCharsetIsUtf8(yes)) << yes;
  // Matching is exact apart from case and the hyphen: a trailing space is enough to refuse.
  for (const char* no : {"", "CP437", "cp437", "UTF-16", "UTF-8 ", "latin1"}) EXPECT_FALSE(CallerCharsetIsUtf8(no)) << no;
}

}  // namespace
}  // namespace platform
