// Text-mode video: 4000 bytes of video memory (80x25 cells, character then
// attribute), the BIOS video services the door calls (INT 10h: mode, cursor
// shape and position, the EGA/VGA detection calls) and the CGA status port
// 3DAh. The adapter and the mode can be changed, so that a test can stand in
// for a monochrome card (mode 7) or a CGA without EGA.
//
// The memory is seen at one segment only: B000h in mode 7, B800h in every
// other mode. Offsets past the 4000 bytes, or in the other segment, read
// FFh and take no writes, as an empty bus would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

class PortBus;

enum class VideoAdapter : std::uint8_t { kVga, kEga, kCga, kMda };

// The registers of one INT 10h call, in and out.
struct VideoRegisters {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
  std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
  std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
  std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
};

class Video {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr std::size_t kBytes = kColumns * kRows * 2;
  static constexpr std::uint16_t kColourSegment = 0xB800;
  static constexpr std::uint16_t kMonoSegment = 0xB000;
  static constexpr std::uint16_t kStatusPort = 0x3DA;
  static constexpr std::uint8_t kStatusRetrace = 0x01;   // horizontal or vertical
  static constexpr std::uint8_t kStatusVertical = 0x08;  // vertical retrace
  static constexpr std::uint8_t kBlankAttribute = 0x07;

  // Claims the CGA status port on the bus.
  explicit Video(PortBus& ports);
  ~Video();
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  // --- What the simulated machine can change (a VGA in mode 3 by default).
  // Choosing an adapter also sets its usual mode (7 for MDA, else 3).
  void SetAdapter(VideoAdapter adapter);
  VideoAdapter adapter() const { return adapter_; }
  // Sets the mode as BIOS service 00h does: the screen is blanked and the
  // cursor goes home.
  void SetMode(std::uint8_t mode);
  std::uint8_t mode() const { return mode_; }
  // The segment at which the memory is seen in the current mode.
  std::uint16_t Segment() const { return mode_ == 7 ? kMonoSegment : kColourSegment; }

  // --- INT 10h. Services 00h, 01h, 02h, 03h, 0Fh, 12h (BL 10h and 32h)
  // and 1Ch; any other call returns the registers unchanged.
  void Bios(VideoRegisters& regs);

  // --- Memory, as the CPU sees it at segment:offset.
  std::uint8_t Peek(std::uint16_t segment, std::uint16_t offset) const;
  void Poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);

  // --- The console's and the renderer's view: the cells themselves.
  std::array<std::uint8_t, kBytes>& memory() { return memory_; }
  const std::array<std::uint8_t, kBytes>& memory() const { return memory_; }
  // Cursor position of page 0, counted from 0 (the BIOS data area's view).
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  void SetCursor(int row, int col);
  std::uint8_t cursor_start() const { return cursor_start_; }
  std::uint8_t cursor_end() const { return cursor_end_; }
  // Bit 5 of the start line hides the cursor, as on the PC.
  bool CursorVisible() const { return (cursor_start_ & 0x20) == 0; }

  // How often the status port has been read (the retrace waits).
  std::uint64_t status_reads() const { return status_reads_; }

 private:
  std::uint8_t ReadStatus();
  void Blank();
  bool IsVgaClass() const { return adapter_ == VideoAdapter::kVga; }
  bool IsEgaClass() const { return adapter_ == VideoAdapter::kVga || adapter_ == VideoAdapter::kEga; }

  PortBus& ports_;
  VideoAdapter adapter_ = VideoAdapter::kVga;
  std::uint8_t mode_ = 3;
  std::array<std::uint8_t, kBytes> memory_{};
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  std::uint8_t cursor_start_ = 6;
  std::uint8_t cursor_end_ = 7;
  std::uint64_t status_reads_ = 0;
};

}  // namespace platform
