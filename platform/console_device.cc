/*
 * Passes the console's bytes to a sink and, once video memory is attached, also applies them to
 * the screen. Write sends them through the ANSI driver, which turns parser events into ScreenState
 * calls, while WriteOutput handles four control characters itself and shows the rest. Both work on
 * the same ScreenState and so share one cursor, but each has its own colour attribute. After a
 * write the optional renderer is told that the screen may have changed; Flush makes it draw at
 * once.
 */
#include "platform/console_device.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ansi_parser.h"
#include "platform/screen_state.h"
#include "platform/video.h"

namespace platform {

// Up to 4095 bytes can still be waiting here, and would be lost without this.
FdConsoleSink::~FdConsoleSink() { Flush(); }

void FdConsoleSink::Write(std::string_view bytes) {
  pending_.append(bytes);
  // Small writes are gathered into one system call: 4000 held bytes and 100 new ones make 4100,
  // and all of them go out.
  if (pending_.size() >= 4096) Flush();
}

void FdConsoleSink::Flush() {
  std::size_t done = 0;
  // write may take less than it was offered. If it accepts 3000 of 5000 bytes, the next turn
  // offers the 2000 that start at offset 3000.
  while (done < pending_.size()) {
    ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    // A signal interrupted the call before anything was written, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a closed stdout loses the screen copy, nothing more
    done += static_cast<std::size_t>(n);
  }
  // Also reached after an error: bytes that could not be written are dropped, so they do not pile
  // up in memory.
  pending_.clear();
}

// The ANSI console driver: what the parser's sequences do to the screen.
// It knows the commands of a DOS ANSI driver (cursor moves, save and
// restore, erase, SGR colours, the wrap mode); any other sequence is
// dropped without effect, and so is one with an intermediate byte.
class ConsoleDevice::AnsiDriver : public AnsiHandler {
 public:
  explicit AnsiDriver(ScreenState& screen) : screen_(screen) {}

  void Feed(std::string_view bytes) { parser_.Feed(bytes, *this); }
  std::uint8_t attribute() const { return Attribute(); }

  // The attribute is worked out for each character, so a colour sequence affects the text after it
  // and not what is already shown.
  void Print(std::uint8_t ch) override { screen_.Put(ch, Attribute()); }

  void Execute(std::uint8_t control) override {
    switch (control) {
      case 0x07: screen_.Bell(); break;
      case 0x08: screen_.Backspace(); break;
      case 0x09: screen_.Tab(Attribute()); break;
      case 0x0A: screen_.LineFeed(Attribute()); break;
      case 0x0D: screen_.CarriageReturn(); break;
      default: break;
    }
  }

  void Dispatch(const CsiSequence& s) override {
    if (s.has_intermediate) return;
    struct Command {
      char final;
      void (AnsiDriver::*run)(const CsiSequence&);
    };
    static constexpr Command kCommands[] = {
        {'A', &AnsiDriver::CursorUp},     {'B', &AnsiDriver::CursorDown},
        {'C', &AnsiDriver::CursorForward}, {'D', &AnsiDriver::CursorBack},
        {'H', &AnsiDriver::CursorTo},     {'f', &AnsiDriver::CursorTo},
        {'J', &AnsiDriver::EraseDisplay}, {'K', &AnsiDriver::EraseLine},
        {'m', &AnsiDriver::Graphics},     {'s', &AnsiDriver::SaveCursor},
        {'u', &AnsiDriver::RestoreCursor}, {'h', &AnsiDriver::SetMode},
        {'l', &AnsiDriver::ResetMode},
    };
    for (const Command& c : kCommands) {
      if (c.final != s.final) continue;
      // Only the mode commands take a private marker (ESC[=7h, ESC[?7l).
      bool is_mode = s.final == 'h' || s.final == 'l';
      // With ESC[?2J the 'J' is found but the marker rules it out, so nothing is erased.
      if (s.marker != 0 && !(is_mode && (s.marker == '=' || s.marker == '?'))) return;
      (this->*c.run)(s);
      return;
    }
    // Device status reports (ESC[6n) and everything unknown: no effect.
  }

 private:
  // A missing count and an explicit 0 both move by one.
  static int Count(const CsiSequence& s) { return std::max(1, s.Param(0, 1)); }
  void CursorUp(const CsiSequence& s) { screen_.MoveBy(-Count(s), 0); }
  void CursorDown(const CsiSequence& s) { screen_.MoveBy(Count(s), 0); }
  void CursorForward(const CsiSequence& s) { screen_.MoveBy(0, Count(s)); }
  void CursorBack(const CsiSequence& s) { screen_.MoveBy(0, -Count(s)); }
  // Sequences count rows and columns from 1, the screen from 0. ESC[;5H gives row 0 and column 4,
  // and a 0 is treated like a 1.
  void CursorTo(const CsiSequence& s) {
    screen_.MoveTo(std::max(1, s.Param(0, 1)) - 1, std::max(1, s.Param(1, 1)) - 1);
  }
  void EraseDisplay(const CsiSequence& s) {
    int mode = s.Param(0, 0);
    screen_.EraseDisplay(mode, Attribute());
    if (mode == 2) screen_.MoveTo(0, 0);  // as the DOS driver does
  }
  void EraseLine(const CsiSequence& s) { screen_.EraseLine(s.Param(0, 0), Attribute()); }
  void SaveCursor(const CsiSequence&) { screen_.SaveCursor(); }
  void RestoreCursor(const CsiSequence&) { screen_.RestoreCursor(); }
  void SetMode(const CsiSequence& s) {
    // Mode 7 counts only with a marker and as the first parameter: ESC[?7h turns wrapping on,
    // while ESC[7h does nothing.
    if (s.marker != 0 && s.Param(0, -1) == 7) screen_.SetWrap(true);
  }
  void ResetMode(const CsiSequence& s) {
    if (s.marker != 0 && s.Param(0, -1) == 7) screen_.SetWrap(false);
  }

  // Parameters take effect from left to right. ESC[m has none, but the loop still runs once and
  // reads 0, the full reset; an empty parameter counts as 0 too. After a reset, 1;33;44 sets bold,
  // foreground 6 and background 1, which makes attribute 1Eh.
  void Graphics(const CsiSequence& s) {
    int n = std::max(1, s.count);
    for (int i = 0; i < n; ++i) {
      int p = s.Param(i, 0);
      if (p >= 30 && p <= 37) {
        fg_ = kAnsiToPc[p - 30];
      } else if (p >= 40 && p <= 47) {
        bg_ = kAnsiToPc[p - 40];
      } else {
        switch (p) {
          case 0: fg_ = 7; bg_ = 0; bold_ = blink_ = reverse_ = hidden_ = false; break;
          case 1: bold_ = true; break;
          case 5: blink_ = true; break;
          case 7: reverse_ = true; break;
          case 8: hidden_ = true; break;
          case 22: bold_ = false; break;
          case 25: blink_ = false; break;
          case 27: reverse_ = false; break;
          case 28: hidden_ = false; break;
          case 39: fg_ = 7; break;
          case 49: bg_ = 0; break;
          default: break;  // underline and the rest: not on a colour text screen
        }
      }
    }
  }

  // Colours and flags are stored apart and combined here, so code 27 can undo a reverse without
  // knowing the earlier colours. The swap comes before the bold and blink bits, so these stay with
  // the foreground and background as displayed: the default colours give 07h, reversed 70h, and
  // reversed with bold 78h.
  std::uint8_t Attribute() const {
    int fg = reverse_ ? bg_ : fg_;
    int bg = reverse_ ? fg_ : bg_;
    if (hidden_) fg = bg;
    if (bold_) fg |= 8;
    if (blink_) bg |= 8;
    return static_cast<std::uint8_t>(fg | bg << 4);
  }

  // ANSI colour numbers (black red green yellow blue magenta cyan white)
  // to the PC's colour bits (blue 1, green 2, red 4).
  static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

  ScreenState& screen_;
  // Lives as long as the driver, so a sequence cut between two writes is completed by the second.
  AnsiParser parser_;
  int fg_ = 7;
  int bg_ = 0;
  bool bold_ = false, blink_ = false, reverse_ = false, hidden_ = false;
};

// The renderer may be null and is tested before use; the sink is used without a test and must be
// given.
ConsoleDevice::ConsoleDevice(std::unique_ptr<ConsoleSink> sink, std::unique_ptr<ScreenRenderer> renderer)
    : sink_(std::move(sink)), renderer_(std::move(renderer)) {}

ConsoleDevice::~ConsoleDevice() {
  // The video memory may be gone already: hand on the bytes, draw nothing.
  sink_->Flush();
  // Restore may have closed the renderer before, so Close has to bear a second call.
  if (renderer_) renderer_->Close();
}

// Keeps a pointer to video, which must stay valid while the device is used. The driver refers to
// the ScreenState, so that is made first; as the later member, the driver is also destroyed first.
void ConsoleDevice::AttachVideo(Video& video) {
  video_ = &video;
  screen_ = std::make_unique<ScreenState>(video);
  ansi_ = std::make_unique<AnsiDriver>(*screen_);
}

std::uint8_t ConsoleDevice::AnsiAttribute() const { return ansi_ ? ansi_->attribute() : 0x07; }

void ConsoleDevice::Write(std::string_view bytes) {
  sink_->Write(bytes);
  // The screen and the driver are created together, so this test covers both.
  if (!screen_) return;
  ansi_->Feed(bytes);
  Changed();
}

// The bytes bypass the parser: ESC is shown as a character, and a sequence left half finished by
// Write stays open meanwhile.
void ConsoleDevice::WriteOutput(std::string_view bytes) {
  sink_->Write(bytes);
  if (!screen_) return;
  for (char c : bytes) {
    switch (c) {
      case '\a': screen_->Bell(); break;
      case '\b': screen_->Backspace(); break;
      case '\n': screen_->LineFeed(text_attribute_); break;
      case '\r': screen_->CarriageReturn(); break;
      default: screen_->Put(static_cast<std::uint8_t>(c), text_attribute_); break;
    }
  }
  Changed();
}

void ConsoleDevice::Changed() {
  // video_ needs no test, as both callers return early while there is no screen.
  if (renderer_) renderer_->Changed(*video_, screen_->bells());
}

void ConsoleDevice::Refresh() {
  // May be called before AttachVideo, hence the test of video_; once that is set, screen_ is too.
  if (renderer_ && video_) renderer_->Changed(*video_, screen_->bells());
}

void ConsoleDevice::Flush() {
  sink_->Flush();
  if (renderer_ && video_) renderer_->Render(*video_, screen_->bells());
}

void ConsoleDevice::Restore() {
  // Must come before Close, after which nothing more is drawn, or the last changes would not reach
  // the terminal.
  Flush();
  if (renderer_) renderer_->Close();
}

}  // namespace platform
