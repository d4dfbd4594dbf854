// The console device (CON): everything the door writes to the local screen,
// through DOS or through its own standard output, arrives here in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Where the console's byte stream goes: stdout when it is not a terminal,
// a string in tests.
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

// Two writers share the screen and its cursor, as on the PC: bytes written
// to the DOS device CON go through the ANSI console driver (colour and
// cursor sequences are interpreted), while the program's own standard
// output is written like the Crt unit writes it (CR, LF, BS and BEL act,
// everything else is shown, in TextAttribute). When stdout is no terminal,
// both reach the sink in order with their bytes unchanged.
class ConsoleDevice {
 public:
  explicit ConsoleDevice(std::unique_ptr<ConsoleSink> sink);
  ~ConsoleDevice();
  // Bytes through DOS to CON.
  void Write(std::string_view bytes);
  // The program's own standard output.
  void WriteOutput(std::string_view bytes);
  // The attribute of the program's own output (the Crt unit's TextAttr),
  // and the one the screen had when the program started.
  std::uint8_t TextAttribute() const { return text_attribute_; }
  void SetTextAttribute(std::uint8_t attribute) { text_attribute_ = attribute; }
  std::uint8_t StartAttribute() const { return start_attribute_; }
  void Flush();
  ConsoleSink& sink() { return *sink_; }

 private:
  std::unique_ptr<ConsoleSink> sink_;
  std::uint8_t start_attribute_ = 0x07;
  std::uint8_t text_attribute_ = 0x07;
};

}  // namespace platform
