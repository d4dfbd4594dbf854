#include "platform/video.h"

#include <algorithm>

#include "platform/port_bus.h"

namespace platform {
namespace {

// The status port walks through a fixed beam cycle, one step per read: three
// reads of display time, then a horizontal retrace, and every fourth
// retrace a vertical one. Any wait for a retrace therefore ends in a few
// reads, the same way every run.
constexpr std::uint8_t kBeamCycle[16] = {0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x09};

}  // namespace

Video::Video(PortBus& ports) : ports_(ports) {
  Blank();
  ports_.Claim(
      kStatusPort, 1, [this](std::uint16_t) { return ReadStatus(); },
      [](std::uint16_t, std::uint8_t) {});
}

Video::~Video() { ports_.Release(kStatusPort); }

void Video::SetAdapter(VideoAdapter adapter) {
  adapter_ = adapter;
  SetMode(adapter == VideoAdapter::kMda ? 7 : 3);
}

void Video::SetMode(std::uint8_t mode) {
  mode_ = mode;
  Blank();
  SetCursor(0, 0);
}

void Video::Blank() {
  for (std::size_t i = 0; i < kBytes; i += 2) {
    memory_[i] = ' ';
    memory_[i + 1] = kBlankAttribute;
  }
}

void Video::SetCursor(int row, int col) {
  cursor_row_ = std::clamp(row, 0, kRows - 1);
  cursor_col_ = std::clamp(col, 0, kColumns - 1);
}

std::uint8_t Video::ReadStatus() {
  if (adapter_ == VideoAdapter::kMda) return 0xFF;  // a monochrome card has no port here
  return kBeamCycle[status_reads_++ % 16];
}

void Video::Bios(VideoRegisters& r) {
  switch (r.ah()) {
    case 0x00:
      SetMode(static_cast<std::uint8_t>(r.al() & 0x7F));
      break;
    case 0x01:
      cursor_start_ = r.ch();
      cursor_end_ = r.cl();
      break;
    case 0x02:
      if (r.bh() == 0) SetCursor(r.dh(), r.dl());
      break;
    case 0x03:
      r.dx = static_cast<std::uint16_t>(cursor_row_ << 8 | cursor_col_);
      r.cx = static_cast<std::uint16_t>(cursor_start_ << 8 | cursor_end_);
      break;
    case 0x0F:
      r.ax = static_cast<std::uint16_t>(kColumns << 8 | mode_);
      r.bx = static_cast<std::uint16_t>(r.bx & 0x00FF);  // page 0
      break;
    case 0x12:
      if (r.bl() == 0x10 && IsEgaClass()) {
        r.bx = 0x0003;  // colour, 256 KB
        r.cx = 0x0009;  // no feature bits, switch setting 9
      } else if (r.bl() == 0x32 && IsVgaClass()) {
        r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | 0x12);
      }
      break;
    case 0x1C:
      if (IsVgaClass()) {
        r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | 0x1C);
        r.bx = 0x000C;  // blocks of 64 bytes for the state buffer
      }
      break;
    default:
      break;
  }
}

std::uint8_t Video::Peek(std::uint16_t segment, std::uint16_t offset) const {
  if (segment != Segment() || offset >= kBytes) return 0xFF;
  return memory_[offset];
}

void Video::Poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  if (segment != Segment() || offset >= kBytes) return;
  memory_[offset] = value;
}

}  // namespace platform
