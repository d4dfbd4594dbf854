/*
 * Drives Video through its three outside views: the INT 10h register calls, memory at
 * segment:offset and the status port read over a PortBus. One parameterized test runs the
 * detection calls against each adapter; the plain tests then cover segment choice, screen bounds,
 * cursor state and the retrace cycle. Each test builds its own bus and Video, so no mode, cursor
 * or read count carries over.
 */
#include "platform/video.h"

#include <gtest/gtest.h>

#include "platform/port_bus.h"

namespace platform {
namespace {

// One adapter with the answers expected of it; the name becomes the suffix of the test's name.
struct DetectionCase {
  const char* name;
  VideoAdapter adapter;
  bool vga_state_call;   // AX=1C00h answers 1Ch
  bool vga_addressing;   // AX=1200h BL=32h answers 12h
  bool ega_information;  // AH=12h BL=10h changes CX
};

class VideoDetection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(VideoDetection, AnswersTheThreeCallsAsItsAdapterWould) {
  const DetectionCase& c = GetParam();
  // The bus must be declared before the Video, whose destructor releases the status port on it.
  PortBus ports;
  Video video(ports);
  video.SetAdapter(c.adapter);

  VideoRegisters state{.ax = 0x1C00, .cx = 7};
  video.Bios(state);
  EXPECT_EQ(state.al() == 0x1C, c.vga_state_call);

  VideoRegisters addressing{.ax = 0x1200, .bx = 0x32};
  video.Bios(addressing);
  EXPECT_EQ(addressing.al() == 0x12, c.vga_addressing);

  // CX starts at FFFFh as a marker: an EGA or VGA overwrites it with 0009h, while the other
  // adapters leave the registers alone.
  VideoRegisters info{.ax = 0x1200, .bx = 0x10, .cx = 0xFFFF};
  video.Bios(info);
  EXPECT_EQ(info.cx != 0xFFFF, c.ega_information);
}

INSTANTIATE_TEST_SUITE_P(Adapters, VideoDetection,
                         ::testing::Values(DetectionCase{"Vga", VideoAdapter::kVga, true, true, true},
                                           DetectionCase{"Ega", VideoAdapter::kEga, false, false, true},
                                           DetectionCase{"Cga", VideoAdapter::kCga, false, false, false},
                                           DetectionCase{"Mda", VideoAdapter::kMda, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Video, ModeDecidesTheSegmentTheMemoryIsSeenAt) {
  PortBus ports;
  Video video(ports);
  VideoRegisters mode{.ax = 0x0F00};
  video.Bios(mode);
  EXPECT_EQ(mode.al(), 3);
  EXPECT_EQ(mode.ah(), 80);

  video.Poke(0xB800, 0, 'A');
  EXPECT_EQ(video.Peek(0xB800, 0), 'A');
  video.Poke(0xB000, 2, 'B');  // not this mode's memory: goes nowhere
  EXPECT_EQ(video.memory()[2], ' ');

  video.SetAdapter(VideoAdapter::kMda);
  VideoRegisters mono{.ax = 0x0F00};
  video.Bios(mono);
  EXPECT_EQ(mono.al(), 7);
  EXPECT_EQ(video.Segment(), 0xB000);
  EXPECT_EQ(video.Peek(0xB800, 0), 0xFF);
  EXPECT_EQ(video.Peek(0xB000, 0), ' ');  // the mode set blanked the screen
}

TEST(Video, OffsetsPastTheScreenHitNoCell) {
  PortBus ports;
  Video video(ports);
  // 80 x 25 x 2 = 4000 bytes, so 3999 is the last valid offset, the attribute of the bottom right
  // cell.
  video.Poke(0xB800, 3999, 0x1E);
  EXPECT_EQ(video.memory()[3999], 0x1E);
  video.Poke(0xB800, 4000, 'X');
  video.Poke(0xB800, 0xFFFE, 'X');
  EXPECT_EQ(video.Peek(0xB800, 4000), 0xFF);
  EXPECT_EQ(video.Peek(0xB800, 0xFFFE), 0xFF);
}

TEST(Video, CursorPositionAndShapeThroughTheBios) {
  PortBus ports;
  Video video(ports);
  VideoRegisters set{.ax = 0x0200, .dx = 0x0A05};  // row 10, column 5
  video.Bios(set);
  // The start line goes in CH; 20h there sets bit 5, which hides the cursor.
  VideoRegisters shape{.ax = 0x0100, .cx = 0x2000};  // hidden
  video.Bios(shape);
  VideoRegisters get{.ax = 0x0300};
  video.Bios(get);
  EXPECT_EQ(get.dh(), 10);
  EXPECT_EQ(get.dl(), 5);
  EXPECT_EQ(get.cx, 0x2000);
  EXPECT_FALSE(video.CursorVisible());
  // 3060h asks for row 48, column 96, which SetCursor clamps to 24 and 79.
  VideoRegisters far{.ax = 0x0200, .dx = 0x3060};  // off the screen: kept at the edge
  video.Bios(far);
  EXPECT_EQ(video.cursor_row(), 24);
  EXPECT_EQ(video.cursor_col(), 79);
}

TEST(Video, StatusPortCyclesThroughRetracesOnTheBus) {
  PortBus ports;
  Video video(ports);
  int horizontal = 0, vertical = 0;
  // 32 reads are two passes through the 16-step cycle, each with three horizontal retraces and one
  // vertical.
  for (int i = 0; i < 32; ++i) {
    std::uint8_t status = ports.In(Video::kStatusPort);
    // The vertical bit has to be tested first, since the vertical step reads 09h and so carries
    // the retrace bit too.
    if (status & Video::kStatusVertical) ++vertical;
    else if (status & Video::kStatusRetrace) ++horizontal;
  }
  EXPECT_EQ(vertical, 2);
  EXPECT_EQ(horizontal, 6);
  EXPECT_EQ(video.status_reads(), 32u);
  video.SetAdapter(VideoAdapter::kMda);
  EXPECT_EQ(ports.In(Video::kStatusPort), 0xFF);
}

}  // namespace
}  // namespace platform
