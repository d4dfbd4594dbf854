// A simulated PC for tests. Its clock starts wherever the test puts it and
// moves only when the program waits (a delay, a keyboard check that finds
// nothing), jumping straight to the next scripted event. Keys come from a
// script, the console bytes and every tone are recorded, and the memory
// arena can be given any size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace platform {

class ScriptedKeyboard;
class RecordingSpeaker;
class CaptureConsoleSink;
class MemoryLine;

struct SimOptions {
  DosDate date{1994, 3, 15, 2};
  DosTime time{10, 0, 0, 0};
  DosVersion version{5, 0};
  // NAME=VALUE entries of the DOS environment, in order.
  std::vector<std::string> environment;
  // The host directory that is the DOS current directory.
  std::string host_cwd = "/";
  std::size_t arena_bytes = 560 * 1024;
  std::size_t heap_bytes = 15 * 1024;
  // Which of COM1..COM4 have an in-memory line behind their UART; a port
  // without one has no UART unless LISTARA_COMn in the environment names
  // a host line.
  std::array<bool, 4> serial_lines{true, true, true, true};
  // A program that waits longer than this (simulated) is stuck: the wait
  // throws SimulationTimeout instead of spinning forever.
  std::uint64_t time_limit_ms = 48ull * 3600 * 1000;
  // The clock follows the host's and waits take real time, on the
  // descriptors of the host lines behind a port as the host machine's do:
  // for the few tests that meet a real second process or a real line.
  bool real_time = false;
};

struct SimulationTimeout : std::runtime_error {
  explicit SimulationTimeout(std::uint64_t at)
      : std::runtime_error("simulated program waited past its time limit"), at_ms(at) {}
  std::uint64_t at_ms;
};

class SimMachine : public Machine {
 public:
  explicit SimMachine(SimOptions options = {});
  ~SimMachine() override;

  std::uint64_t Ticks() override;

  // Moves the clock to this time of day (forward, through midnight if it
  // has to), as if the program had waited.
  void SetTimeOfDay(DosTime time);
  void AdvanceMs(std::uint64_t ms);

  ScriptedKeyboard& keys() { return *keys_; }
  // The in-memory line behind COMn (1..4): the caller's side for a test.
  // Throws std::out_of_range when that port has none.
  MemoryLine& line(int port);
  RecordingSpeaker& tones() { return *tones_; }
  // Everything written to the console, in order.
  const std::string& ConsoleBytes() const;
  void ClearConsole();

  const std::string& HostCwd() const override { return host_cwd_; }
  std::uint64_t waits() const { return waits_; }

  // "Another process": opens the file with this DOS open mode in a handle
  // table of its own and holds it until the tick counter reaches until_ms
  // (kHoldForever: until the machine goes). Gives the open's DOS code.
  static constexpr std::uint64_t kHoldForever = UINT64_MAX;
  std::uint16_t HoldFile(std::string_view dos_path, std::uint8_t mode, std::uint64_t until_ms);
  DosFiles& other_process() { return *other_process_; }
  // Reads of the file fail with this DOS or run-time code until until_ms.
  void FailReads(std::string_view dos_path, std::uint16_t code, std::uint64_t until_ms);

 protected:
  void LocalNow(DosDate& date, DosTime& time) override;
  std::uint32_t LocalMillisecond() override;
  void WaitForHost(std::uint32_t max_ms) override;

 private:
  void ReleaseHolds();

  SimOptions options_;
  std::string host_cwd_;
  std::uint64_t now_ms_ = 0;
  std::uint64_t start_day_ms_ = 0;  // time of day at tick 0
  std::int64_t start_days_ = 0;     // days since 1970-01-01 at tick 0
  std::uint64_t waits_ = 0;
  ScriptedKeyboard* keys_ = nullptr;
  RecordingSpeaker* tones_ = nullptr;
  CaptureConsoleSink* console_sink_ = nullptr;
  std::uint64_t host_start_ms_ = 0;  // real_time: the host's clock at tick 0
  struct Hold {
    std::int16_t handle;
    std::uint64_t until_ms;
  };
  std::unique_ptr<DosFiles> other_process_;
  std::vector<Hold> holds_;
};

}  // namespace platform
