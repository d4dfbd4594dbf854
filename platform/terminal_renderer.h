// Draws the 80x25 text screen in a real terminal through ncurses: the top
// left 80x25 cells of the terminal, code page 437 shown as Unicode, the PC
// attributes as colours (bright colours where the terminal has 16, bold
// otherwise; bit 7 as blink). It keeps a copy of what it drew and sends only
// the cells that changed since, at most every kMinIntervalMs while output
// streams, and at once whenever the program waits.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/console_device.h"
#include "platform/video.h"

struct screen;

namespace platform {

class TerminalRenderer : public ScreenRenderer {
 public:
  static constexpr std::uint64_t kMinIntervalMs = 20;

  // Starts drawing on the terminal at out_fd; nullptr when it cannot be
  // drawn on (unknown TERM, no cursor addressing, no UTF-8 locale).
  static std::unique_ptr<TerminalRenderer> Open(int out_fd);
  ~TerminalRenderer() override;

  void Changed(const Video& video, std::uint64_t bells) override;
  void Render(const Video& video, std::uint64_t bells) override;
  // Leaves the terminal as it was (ncurses' endwin), then writes the last
  // screen's text on the terminal's own screen, so that what the door showed
  // last (a run-time error, say) stays readable.
  void Close() override;

  // The bytes that put the terminal's display back (normal screen, plain
  // attributes, visible cursor): for a last-chance reset from a signal.
  const std::string& ResetSequence() const { return reset_; }

 private:
  TerminalRenderer() = default;
  void DrawCell(int row, int col, std::uint8_t ch, std::uint8_t attr);
  void SetupColours();

  screen* screen_ = nullptr;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  int out_fd_ = -1;
  bool closed_ = false;
  bool drawn_once_ = false;
  bool sixteen_colours_ = false;
  bool colours_ = false;
  std::array<std::uint8_t, Video::kBytes> shown_{};
  int shown_row_ = -1, shown_col_ = -1;
  bool shown_visible_ = true;
  std::uint64_t shown_bells_ = 0;
  std::uint64_t last_render_ms_ = 0;
  std::string reset_;
};

// The curses colour (COLOR_BLACK..COLOR_WHITE, +8 for bright) of a PC colour.
int CursesColour(std::uint8_t pc_colour);

}  // namespace platform
