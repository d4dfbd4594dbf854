// The console device (CON): everything the door writes to the local screen,
// through DOS or through its own standard output, arrives here in order.
#pragma once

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

class ConsoleDevice {
 public:
  explicit ConsoleDevice(std::unique_ptr<ConsoleSink> sink);
  ~ConsoleDevice();
  void Write(std::string_view bytes);
  void Flush();
  ConsoleSink& sink() { return *sink_; }

 private:
  std::unique_ptr<ConsoleSink> sink_;
};

}  // namespace platform
