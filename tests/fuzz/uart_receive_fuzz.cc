// The caller's bytes through the UART model and the driver's receive path
// with flow control: the first byte picks the options, the rest arrives
// from the line in bursts with reads in between. Nothing is read that was
// not sent, in order, and the ring never holds more than it can.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/serial.h"
#include "platform/serial_line_memory.h"
#include "platform/sim_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t options = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  platform::SimMachine machine;
  platform::SetMachine(&machine);
  console::ComInit();
  console::ComPort& port = console::ComPorts[1];
  port.RxSize = static_cast<std::uint16_t>(16 + (options & 0x30) * 4);
  port.HonourXonXoff = options & 1;
  port.SendXonXoff = options & 2;
  port.KeepFlowChars = options & 4;
  port.RtsFlow = options & 8;
  if (!console::ComOpen(1, 19200, 8, 1, 'N')) std::abort();

  std::string expected;
  for (char c : bytes)
    if (port.KeepFlowChars || (c != 0x11 && c != 0x13)) expected += c;
  std::string got;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t burst = std::min<std::size_t>(1 + static_cast<unsigned char>(bytes[at]) % 40, bytes.size() - at);
    int reads = static_cast<unsigned char>(bytes[at + burst - 1]) % 8;
    machine.line(1).Deliver(bytes.substr(at, burst));
    at += burst;
    machine.Delay(static_cast<std::uint32_t>(1 + burst));
    std::uint8_t c;
    for (; reads > 0 && console::ComReadChar(1, c); --reads)
      got += static_cast<char>(c);
  }
  for (int i = 0; i < 1000; ++i) {
    machine.Delay(5);
    std::uint8_t c;
    while (console::ComReadChar(1, c)) got += static_cast<char>(c);
    if (machine.line(1).Pending() == 0) break;
  }
  // What came out is what went in, in order, less what a full ring dropped.
  std::size_t e = 0;
  for (char c : got) {
    while (e < expected.size() && expected[e] != c) ++e;
    if (e == expected.size()) std::abort();
    ++e;
  }
  console::ComClose(1);
  platform::SetMachine(nullptr);
  return 0;
}
