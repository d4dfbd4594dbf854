// The PC's I/O-port space. Devices claim ranges of ports with a read and a
// write handler; a read from a port nobody claims gives FFh, as an empty
// ISA bus does, and a write to one goes nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class PortBus {
 public:
  using ReadHandler = std::function<std::uint8_t(std::uint16_t port)>;
  using WriteHandler = std::function<void(std::uint16_t port, std::uint8_t value)>;

  void Claim(std::uint16_t first, std::uint16_t count, ReadHandler read, WriteHandler write);
  void Release(std::uint16_t first);

  std::uint8_t In(std::uint16_t port) const;
  void Out(std::uint16_t port, std::uint8_t value) const;

 private:
  struct Range {
    std::uint16_t first;
    std::uint16_t count;
    ReadHandler read;
    WriteHandler write;
  };
  const Range* Find(std::uint16_t port) const;
  std::vector<Range> ranges_;
};

}  // namespace platform
