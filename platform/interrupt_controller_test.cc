/*
 * Checks masking, priority and acknowledgement through the ports a program would use, then the
 * claiming and releasing of port ranges. The fixture gives each test a fresh bus with a controller
 * attached, so writes to the bus change what Acknowledge returns. Acknowledge yields 8 plus the
 * IRQ number, which is why IRQ 4 shows up as 0x0C.
 */
#include "platform/interrupt_controller.h"

#include <gtest/gtest.h>

#include "platform/port_bus.h"

namespace platform {
namespace {

class InterruptControllerTest : public ::testing::Test {
 protected:
  PortBus bus;
  InterruptController pic{bus};
};

TEST_F(InterruptControllerTest, StartsWithTheSerialLinesMasked) {
  // 0xB8 has bits 3, 4, 5 and 7 set, and a set bit masks that IRQ.
  EXPECT_EQ(bus.In(0x21), 0xB8);
  pic.SetRequest(4, true);
  EXPECT_EQ(pic.Acknowledge(), std::nullopt);
  bus.Out(0x21, 0xA8);  // unmask IRQ 4
  EXPECT_EQ(pic.Acknowledge(), 0x0C);
}

TEST_F(InterruptControllerTest, InServiceHoldsOffSameAndLowerUntilEndOfInterrupt) {
  bus.Out(0x21, 0x00);
  pic.SetRequest(4, true);
  ASSERT_EQ(pic.Acknowledge(), 0x0C);
  EXPECT_EQ(pic.Acknowledge(), std::nullopt);  // still raised, but in service
  pic.SetRequest(5, true);
  EXPECT_EQ(pic.Acknowledge(), std::nullopt);  // lower priority waits
  pic.SetRequest(3, true);
  EXPECT_EQ(pic.Acknowledge(), 0x0B);  // higher priority nests
  bus.Out(0x20, 0x20);                 // ends IRQ 3, the highest in service
  EXPECT_EQ(pic.in_service(), 0x10);
  pic.SetRequest(3, false);
  bus.Out(0x20, 0x20);
  EXPECT_EQ(pic.in_service(), 0x00);
  EXPECT_EQ(pic.Acknowledge(), 0x0C);  // the level still up: re-armed
}

TEST_F(InterruptControllerTest, LoweredRequestIsNotDelivered) {
  bus.Out(0x21, 0x00);
  pic.SetRequest(3, true);
  pic.SetRequest(3, false);
  EXPECT_EQ(pic.Acknowledge(), std::nullopt);
}

TEST_F(InterruptControllerTest, CommandPortReadsRequestsOrInService) {
  bus.Out(0x21, 0x00);
  pic.SetRequest(3, true);
  pic.SetRequest(4, true);
  ASSERT_EQ(pic.Acknowledge(), 0x0B);
  // 0x18 is bits 3 and 4: IRQ 3 is in service, yet its request bit stays set while the line is
  // raised.
  EXPECT_EQ(bus.In(0x20), 0x18);  // IRR by default
  bus.Out(0x20, 0x0B);            // OCW3: read ISR
  EXPECT_EQ(bus.In(0x20), 0x08);
  bus.Out(0x20, 0x63);  // specific EOI for IRQ 3
  EXPECT_EQ(bus.In(0x20), 0x00);
}

TEST(PortBus, UnclaimedPortReadsFFAndReleasedRangeIsGone) {
  PortBus bus;
  EXPECT_EQ(bus.In(0x3F8), 0xFF);
  std::uint8_t written = 0;
  bus.Claim(0x3F8, 8, [](std::uint16_t port) { return static_cast<std::uint8_t>(port & 7); },
            [&written](std::uint16_t, std::uint8_t v) { written = v; });
  EXPECT_EQ(bus.In(0x3FE), 6);
  bus.Out(0x3F9, 42);
  EXPECT_EQ(written, 42);
  // The claim covers eight ports, 0x3F8 to 0x3FF, so this is the first one beyond it.
  EXPECT_EQ(bus.In(0x400), 0xFF);
  bus.Release(0x3F8);
  EXPECT_EQ(bus.In(0x3FE), 0xFF);
}

}  // namespace
}  // namespace platform
