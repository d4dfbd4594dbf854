// The console device (CON): everything the door writes to the local screen,
// through DOS or through its own standard output, arrives here in order.
//
// Three layers: the ANSI parser (ansi_parser.h) recognises sequences, the
// ANSI console driver below gives them their meaning on the screen state
// (screen_state.h, the cells in video memory and the cursor), and a
// renderer, when there is a terminal, draws what changed. Whatever the
// screen does, the bytes themselves also go to the sink: stdout when it is
// not a terminal, a string in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Video;
class ScreenState;

// Where the console's byte stream goes.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Flush() {}
};

// Buffers and writes to a host descriptor; lines keep their bytes unchanged.
class FdConsoleSink : public ConsoleSink {
 public:
  explicit FdConsoleSink(int fd) : fd_(fd) {}
  ~FdConsoleSink() override;
  void Write(std::string_view bytes) override;
  void Flush() override;

 private:
  int fd_;
  std::string pending_;
};

// Keeps everything, for tests to read back.
class CaptureConsoleSink : public ConsoleSink {
 public:
  void Write(std::string_view bytes) override { bytes_.append(bytes); }
  const std::string& bytes() const { return bytes_; }
  void Clear() { bytes_.clear(); }

 private:
  std::string bytes_;
};

// For a screen drawn in a terminal: the bytes have been shown already.
class DiscardConsoleSink : public ConsoleSink {
 public:
  void Write(std::string_view) override {}
};

// Draws the screen somewhere (a terminal). It reads the video memory and
// the cursor; it never changes them.
class ScreenRenderer {
 public:
  virtual ~ScreenRenderer() = default;
  // The screen may have changed: draw it if enough time has passed since
  // the last drawing. Called after every write, so it must be cheap.
  virtual void Changed(const Video& video, std::uint64_t bells) = 0;
  // Draws now whatever differs from what the terminal shows.
  virtual void Render(const Video& video, std::uint64_t bells) = 0;
  // Gives the terminal back as it was; nothing is drawn afterwards.
  virtual void Close() = 0;
};

// Two writers share the screen and its cursor, as on the PC: bytes written
// to the DOS device CON go through the ANSI console driver (colour and
// cursor sequences are interpreted, TAB expands to blanks), while the
// program's own standard output is written like the Crt unit writes it
// (CR, LF, BS and BEL act, everything else is shown, in TextAttribute).
class ConsoleDevice {
 public:
  explicit ConsoleDevice(std::unique_ptr<ConsoleSink> sink,
                         std::unique_ptr<ScreenRenderer> renderer = nullptr);
  ~ConsoleDevice();
  // The machine hands over its video memory once it exists; until then
  // only the sink sees the bytes.
  void AttachVideo(Video& video);

  // Bytes through DOS to CON.
  void Write(std::string_view bytes);
  // The program's own standard output.
  void WriteOutput(std::string_view bytes);
  // The attribute of the program's own output (the Crt unit's TextAttr),
  // and the one the screen had when the program started.
  std::uint8_t TextAttribute() const { return text_attribute_; }
  void SetTextAttribute(std::uint8_t attribute) { text_attribute_ = attribute; }
  std::uint8_t StartAttribute() const { return start_attribute_; }
  // The attribute the ANSI driver writes CON text in (set by SGR).
  std::uint8_t AnsiAttribute() const;
  // Hands the held bytes on and draws what changed.
  void Flush();
  // Draws what changed if the renderer's interval has passed: for the
  // machine to call between writes, so that output followed by work that
  // does not wait still reaches the screen.
  void Refresh();
  ConsoleSink& sink() { return *sink_; }
  // Ends drawing and gives the terminal back; safe to call more than once.
  void Restore();

 private:
  class AnsiDriver;
  void Changed();

  std::unique_ptr<ConsoleSink> sink_;
  std::unique_ptr<ScreenRenderer> renderer_;
  Video* video_ = nullptr;
  std::unique_ptr<ScreenState> screen_;
  std::unique_ptr<AnsiDriver> ansi_;
  std::uint8_t start_attribute_ = 0x07;
  std::uint8_t text_attribute_ = 0x07;
};

}  // namespace platform
