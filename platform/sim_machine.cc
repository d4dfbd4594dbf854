/*
 * Keeps time as a millisecond counter, now_ms_, on top of a starting day number and time of day,
 * and works out every date and time afresh from that sum. WaitForHost normally moves the counter
 * by the shortest deadline the devices report; in real-time mode it sleeps in poll and the counter
 * follows the host's steady clock. Both WaitForHost and AdvanceMs then close the files whose hold
 * has run out, so a hold ends at the first such move at or after its time.
 */
#include "platform/sim_machine.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/console_device.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/keyboard.h"
#include "platform/serial_hardware.h"
#include "platform/serial_line_memory.h"
#include "platform/speaker.h"

namespace platform {
namespace {

constexpr std::uint64_t kDayMs = 86400ull * 1000;

std::uint64_t HostSteadyMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// Days since 1970-01-01 for a civil date, and back (Howard Hinnant's method).
std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end of its year. 1994-03-15 gives era
  // 4, yoe 394, doy 14 and doe 143919, which makes day 8839.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

DosDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters only on the final day of
  // an era: doe 146096 would otherwise give year 400 instead of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  DosDate date;
  date.year = static_cast<std::uint16_t>(y);
  date.month = static_cast<std::uint8_t>(m);
  date.day = static_cast<std::uint8_t>(d);
  // z still carries the 719468 shift, so it comes off first. Day 8839 gives 8843 % 7 = 2, a
  // Tuesday.
  std::int64_t weekday = (z - 719468 + 4) % 7;  // 1970-01-01 was a Thursday
  date.day_of_week = static_cast<std::uint8_t>(weekday < 0 ? weekday + 7 : weekday);
  return date;
}

}  // namespace

SimMachine::SimMachine(SimOptions options) : options_(std::move(options)) {
  host_cwd_ = options_.host_cwd;
  start_days_ = DaysFromCivil(options_.date.year, options_.date.month, options_.date.day);
  start_day_ms_ = ((options_.time.hour * 60ull + options_.time.minute) * 60ull + options_.time.second) *
                      1000ull +
                  options_.time.hundredths * 10ull;
  auto keys = std::make_unique<ScriptedKeyboard>(*this);
  auto tones = std::make_unique<RecordingSpeaker>();
  auto sink = std::make_unique<CaptureConsoleSink>();
  // The raw pointers are taken before Assemble receives ownership, so the test can still reach the
  // keyboard, speaker and sink.
  keys_ = keys.get();
  tones_ = tones.get();
  console_sink_ = sink.get();
  auto drives =
      std::make_unique<DriveMap>(DriveMap::FromEnvironment(options_.environment, host_cwd_));
  std::vector<std::string> environment = options_.environment;
  for (std::string& entry : environment) entry = DosEnvironmentEntry(entry, *drives, host_cwd_);
  Assemble(std::move(environment), options_.version, std::move(keys), std::move(tones),
           std::make_unique<ConsoleDevice>(std::move(sink)), std::move(drives),
           options_.arena_bytes, options_.heap_bytes);
  for (int port = 1; port <= 4; ++port)
    if (options_.serial_lines[port - 1])
      serial().Attach(port, std::make_unique<MemoryLine>([this] { return now_ms_; }));
  other_process_ = std::make_unique<DosFiles>(*this);
  host_start_ms_ = HostSteadyMs();
}

MemoryLine& SimMachine::line(int port) {
  // The cast gives null both for an empty port and for one with another kind of line behind it.
  auto* line = dynamic_cast<MemoryLine*>(serial().line(port));
  if (line == nullptr) throw std::out_of_range("no in-memory line behind COM" + std::to_string(port));
  return *line;
}

SimMachine::~SimMachine() {
  serial().Shutdown();  // the in-memory lines read this machine's clock
}

std::uint64_t SimMachine::Ticks() {
  // Code that reads now_ms_ directly, such as the in-memory lines' clock, sees the value of the
  // latest refresh.
  if (options_.real_time) now_ms_ = HostSteadyMs() - host_start_ms_;
  return now_ms_;
}

std::uint16_t SimMachine::HoldFile(std::string_view dos_path, std::uint8_t mode,
                                   std::uint64_t until_ms) {
  DosHandle handle = kNoHandle;
  std::uint16_t code = other_process_->Open(dos_path, mode, handle);
  // Only a successful open is recorded; on failure the caller gets the DOS code and there is
  // nothing to release.
  if (code == 0) holds_.push_back(Hold{handle, until_ms});
  return code;
}

void SimMachine::FailReads(std::string_view dos_path, std::uint16_t code, std::uint64_t until_ms) {
  files().FailReads(dos_path, code, until_ms);
}

void SimMachine::ReleaseHolds() {
  std::uint64_t now = Ticks();
  std::erase_if(holds_, [&](const Hold& hold) {
    if (now < hold.until_ms) return false;
    other_process_->Close(hold.handle);
    return true;
  });
}

const std::string& SimMachine::ConsoleBytes() const {
  // Flushes first, so that output still buffered in the machine is in the bytes returned.
  const_cast<SimMachine*>(this)->FlushOutput();
  return console_sink_->bytes();
}

void SimMachine::ClearConsole() { console_sink_->Clear(); }

void SimMachine::AdvanceMs(std::uint64_t ms) {
  now_ms_ += ms;
  // The clock has already moved, so holds that ended during the jump are closed before the devices
  // are served.
  ReleaseHolds();
  Service();
}

void SimMachine::SetTimeOfDay(DosTime time) {
  std::uint64_t target = ((time.hour * 60ull + time.minute) * 60ull + time.second) * 1000ull +
                         time.hundredths * 10ull;
  std::uint64_t current = (start_day_ms_ + now_ms_) % kDayMs;
  // From 23:00 to 00:05 this is 86400000 - 82800000 + 300000 = 3900000 ms, or 65 minutes. Asking
  // for the current time moves nothing, not a whole day.
  std::uint64_t step = target >= current ? target - current : kDayMs - current + target;
  AdvanceMs(step);
}

void SimMachine::LocalNow(DosDate& date, DosTime& time) {
  // The sum may run past midnight: 23:59:59.50 plus 600 ms is 86400100, one day on with 100 ms
  // left, shown as 10 hundredths.
  std::uint64_t total = start_day_ms_ + Ticks();
  date = CivilFromDays(start_days_ + static_cast<std::int64_t>(total / kDayMs));
  std::uint64_t in_day = total % kDayMs;
  time.hour = static_cast<std::uint8_t>(in_day / 3600000);
  time.minute = static_cast<std::uint8_t>(in_day / 60000 % 60);
  time.second = static_cast<std::uint8_t>(in_day / 1000 % 60);
  time.hundredths = static_cast<std::uint8_t>(in_day / 10 % 100);
}

std::uint32_t SimMachine::LocalMillisecond() {
  return static_cast<std::uint32_t>((start_day_ms_ + Ticks()) % 1000);
}

void SimMachine::WaitForHost(std::uint32_t max_ms) {
  ++waits_;
  std::uint64_t step = max_ms;
  // Deadlines are relative to now: with max_ms 1000 and a device due in 30, the step is 30. Holds
  // are not among them, so a jump can pass a hold's end.
  for (Device* device : devices())
    if (std::optional<std::uint32_t> due = device->NextDeadlineMs()) step = std::min<std::uint64_t>(step, *due);
  // Always move at least a millisecond so that a waiting program makes progress.
  step = std::max<std::uint64_t>(step, max_ms == 0 ? 0 : 1);
  if (options_.real_time) {
    // As the host machine waits: on the descriptors of the host lines put
    // behind a port, so that a real caller's byte or room ends the wait.
    std::vector<pollfd> fds;
    for (Device* device : devices()) device->AddWaitDescriptors(fds);
    std::uint64_t end = HostSteadyMs() + step;
    // The time left is worked out again on each pass, so a poll cut short by a signal goes back to
    // waiting for the rest.
    for (std::uint64_t now = HostSteadyMs(); now < end; now = HostSteadyMs())
      if (::poll(fds.data(), fds.size(), static_cast<int>(end - now)) > 0) break;
    Ticks();
  } else {
    now_ms_ += step;
  }
  ReleaseHolds();
  // A wait that ends exactly on the limit is still allowed; with a limit of 1000, tick 1001
  // throws.
  if (now_ms_ > options_.time_limit_ms) throw SimulationTimeout(now_ms_);
}

}  // namespace platform
