// The two parsers of outside bytes on the local side: the ANSI console
// driver (parser and screen state) and the terminal key decoder. The first
// byte chooses how the rest is cut and shared between CON, the program's
// own output and the keyboard. The cursor never leaves the screen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console_device.h"
#include "platform/port_bus.h"
#include "platform/terminal_keyboard.h"
#include "platform/video.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  platform::PortBus ports;
  platform::Video video(ports);
  platform::ConsoleDevice console(std::make_unique<platform::DiscardConsoleSink>());
  console.AttachVideo(video);
  platform::TerminalKeyDecoder keys;

  std::uint8_t mode = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t chunk = 1 + mode % 17;
  std::uint64_t now = 0;
  for (std::size_t at = 0, n = 0; at < bytes.size(); at += chunk, ++n) {
    std::string_view part = bytes.substr(at, chunk);
    switch ((mode >> 5) ? n % 3 : 0) {
      case 0: console.Write(part); break;
      case 1: console.WriteOutput(part); break;
      default:
        keys.Push(part, now);
        now += 10;
        keys.Tick(now);
        while (keys.Take()) {
        }
        break;
    }
    if (video.cursor_row() < 0 || video.cursor_row() >= 25 || video.cursor_col() < 0 || video.cursor_col() >= 80)
      __builtin_trap();
  }
  return 0;
}
