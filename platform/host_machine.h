// The Linux host as the DOS machine: the real clock, poll() for waiting,
// the process environment, the terminal or pipe on stdin and stdout.
#pragma once

#include <time.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine.h"

namespace platform {

// kSession: the door's machine. kLookOnly: the same files, drives,
// environment and PATH, but stdin, stdout and the signals are left alone
// (no keys, console output discarded, no sound) and no serial line is
// opened, for a program that only looks at what a session would meet.
enum class HostRole : std::uint8_t { kSession, kLookOnly };

// How much of a wait of timeout_ms from now (the real clock) passes before
// the local time's offset from UTC changes (summer time begins or ends),
// when the local clock jumps and a check due at a local second may be due
// at once; timeout_ms when it does not change meanwhile. Waits of a second
// or less are not looked at.
std::uint32_t UntilUtcOffsetChange(timespec now, std::uint32_t timeout_ms);

class HostMachine : public Machine {
 public:
  // Reads the process environment (drive map, speaker, serial lines) and
  // takes over stdin and stdout. The terminal is restored by the destructor.
  // SIGHUP, SIGTERM and SIGINT become stop requests (Machine::RequestStop)
  // from here until the destructor. LISTARA_ARENA_BYTES, meant for tests,
  // sizes the DOS arena (at most 640 KB; about 560 KB when unset).
  // Without open_lines a session's machine opens no LISTARA_COMn line: a
  // door that may not run on this node leaves its line untouched.
  explicit HostMachine(HostRole role = HostRole::kSession, bool open_lines = true);
  ~HostMachine() override;

  std::uint64_t Ticks() override;
  const std::string& HostCwd() const override { return cwd_; }
  bool StderrForSysop() const override { return stderr_for_sysop_; }
  // Puts the terminal back; safe to call more than once. SIGQUIT and
  // SIGABRT, which end the door at once, put it back on their way out.
  void Restore();

 protected:
  std::string cwd_;
  bool stderr_for_sysop_ = false;
  std::unique_ptr<Device> screen_refresh_;  // draws the screen between waits too
  void LocalNow(DosDate& date, DosTime& time) override;
  std::uint32_t LocalMillisecond() override;
  void WaitForHost(std::uint32_t max_ms) override;

 private:
  void WatchClock();

  unsigned stops_seen_ = 0;  // StopRequests() when the last wait began
  int clock_watch_ = -1;     // a timerfd that a setting of the clock makes readable
  // LocalNow's last second and its local time.
  bool local_valid_ = false;
  time_t local_second_ = 0;
  tm local_{};
};

}  // namespace platform
