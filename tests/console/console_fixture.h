// Test support for the caller console: a simulated machine at 10:00:00, a
// local caller with an hour granted at 10:00:00, and helpers to script keys
// and read the screen back. RemoteConsoleFixture makes the caller remote,
// on COM1 with the machine's in-memory line.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/console_io.h"
#include "console/local_screen.h"
#include "console/serial.h"
#include "environment/door_info.h"
#include "environment/switches.h"
#include "platform/keyboard.h"
#include "platform/serial_line_memory.h"
#include "platform/video.h"
#include "runtime/system.h"
#include "tests/support/sim_harness.h"

namespace console_testing {

// A key of a script: a character, or an extended key by its scan code.
struct Key {
  Key(char c) : bios{static_cast<std::uint8_t>(c), platform::ScanCodeForAscii(static_cast<std::uint8_t>(c))} {}
  static Key Extended(std::uint8_t scan) { return Key(platform::BiosKey{0, scan}); }
  platform::BiosKey bios;

 private:
  explicit Key(platform::BiosKey key) : bios(key) {}
};

inline const Key kEnter = '\r';
inline const Key kBackspace = '\b';
inline const Key kF1 = Key::Extended(59);
inline const Key kAltF2 = Key::Extended(105);

class ConsoleFixture : public ::testing::Test {
 protected:
  explicit ConsoleFixture(platform::SimOptions options = {}) : harness_(std::move(options)) {
    environment::Door() = environment::DoorInfo{};
    environment::Door().UserName = "Ned Varrick";
    environment::Door().ThisTime = 60;
    environment::Door().TimeOn = 36000;
    environment::SetCmdLine("");
  }

  platform::SimMachine& machine() { return harness_.machine(); }
  platform::ScriptedKeyboard& keys() { return harness_.machine().keys(); }
  void Type(std::initializer_list<Key> script) {
    for (const Key& k : script) keys().TypeKey(k.bios);
  }
  void TypeAt(std::uint64_t at_ms, std::initializer_list<Key> script) {
    for (const Key& k : script) keys().TypeKeyAt(at_ms, k.bios);
  }

  // Runs body as a whole program after the console's start-up steps; gives
  // the exit code.
  int Run(const std::function<void()>& body) {
    return harness_.Run([&] {
      console::DetectVideo();
      console::ConsoleInit();
      body();
    });
  }
  std::string Console() { return harness_.Console(); }
  void ClearConsole() { harness_.machine().ClearConsole(); }

  // Row r (from 1) as shown, trailing blanks removed.
  std::string Row(int r) {
    std::string text;
    for (int c = 0; c < 80; ++c)
      text.push_back(static_cast<char>(machine().video().memory()[static_cast<std::size_t>(((r - 1) * 80 + c) * 2)]));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::uint8_t Attr(int col, int row) {
    return machine().video().memory()[static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2 + 1)];
  }

  testing_support::SimHarness harness_;
};

// A caller on COM1 at 19200 (MaxBaud, DteLock off). RunRemote starts the
// console as the door does and opens the port; the program's end releases
// it first, as the session's exit procedure does, before ConsoleExit and
// ComExit.
class RemoteConsoleFixture : public ConsoleFixture {
 protected:
  explicit RemoteConsoleFixture(platform::SimOptions options = {}) : ConsoleFixture(std::move(options)) {
    environment::Door().PortNumber = 1;
    environment::Door().BaudRate = 19200;
    environment::Door().MaxBaud = 19200;
  }

  platform::MemoryLine& line() { return machine().line(1); }

  int RunRemote(const std::function<void()>& body) {
    return harness_.Run([&] {
      console::DetectVideo();
      console::ComInit();
      console::ConsoleInit();
      SessionEnd::previous = runtime::ExitProc();
      runtime::SetExitProc(SessionEnd::Run);
      console::OpenCallerPort();
      body();
    });
  }

 private:
  struct SessionEnd {
    static inline runtime::ExitProcedure previous = nullptr;
    static void Run() {
      runtime::SetExitProc(previous);
      console::ReleasePort();
    }
  };
};

}  // namespace console_testing
