#include "platform/host_machine.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/console_device.h"
#include "platform/dos_path.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"

extern char** environ;

namespace platform {
namespace {

constexpr std::size_t kArenaBytes = 560 * 1024;
constexpr std::size_t kHeapBytes = 15 * 1024;

std::string ProcessCwd() {
  std::vector<char> buffer(4096);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return buffer.data();
}

// The environment as DOS would hold it, with the DOS view of PATH.
std::vector<std::string> DosEnvironment(const DriveMap& drives, const std::string& cwd) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (entry.compare(0, 5, "PATH=") == 0)
      entry = "PATH=" + DosPathList(std::string_view(entry).substr(5), drives, cwd);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> RawEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

}  // namespace

HostMachine::HostMachine() {
  cwd_ = ProcessCwd();
  const std::string& cwd = cwd_;
  auto drives = std::make_unique<DriveMap>(DriveMap::FromEnvironment(RawEnvironment(), cwd));
  std::vector<std::string> environment = DosEnvironment(*drives, cwd);
  std::unique_ptr<Speaker> speaker = MakeHostSpeaker(environment);
  Assemble(std::move(environment), DosVersion{5, 0}, std::make_unique<StreamKeyboard>(0),
           std::move(speaker),
           std::make_unique<ConsoleDevice>(std::make_unique<FdConsoleSink>(1)), std::move(drives),
           kArenaBytes, kHeapBytes);
}

HostMachine::~HostMachine() { Restore(); }

void HostMachine::Restore() {
  FlushOutput();
  speaker().Off(Ticks());
  speaker().Flush(Ticks());
  keyboard().Restore();
}

std::uint64_t HostMachine::Ticks() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void HostMachine::LocalNow(DosDate& date, DosTime& time) {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  ::localtime_r(&ts.tv_sec, &local);
  date.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  date.month = static_cast<std::uint8_t>(local.tm_mon + 1);
  date.day = static_cast<std::uint8_t>(local.tm_mday);
  date.day_of_week = static_cast<std::uint8_t>(local.tm_wday);
  time.hour = static_cast<std::uint8_t>(local.tm_hour);
  time.minute = static_cast<std::uint8_t>(local.tm_min);
  time.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time.hundredths = static_cast<std::uint8_t>(ts.tv_nsec / 10000000);
}

void HostMachine::WaitForHost(std::uint32_t max_ms) {
  std::vector<pollfd> fds;
  std::uint32_t timeout = max_ms;
  for (Device* device : devices()) {
    device->AddWaitDescriptors(fds);
    if (std::optional<std::uint32_t> due = device->NextDeadlineMs()) timeout = std::min(timeout, *due);
  }
  int rc = ::poll(fds.data(), fds.size(), static_cast<int>(timeout));
  (void)rc;  // EINTR and timeouts both just mean: serve and look again
}

}  // namespace platform
