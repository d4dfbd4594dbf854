// The DOS machine that the door runs on. One interface, two machines: the
// Linux host (host_machine.h) and a simulated PC for tests (sim_machine.h).
//
// The machine has no threads. Devices are served and interrupts delivered
// synchronously inside platform calls: port reads and writes, enabling
// interrupts, delays, keyboard checks and clock reads all call Service().
// Time belongs to the machine: the host reads the real clock and sleeps in
// poll(), the simulation moves its own clock forward when the program waits,
// so a ten-second retry window costs a test nothing.
//
// Components (files, memory, video, ports, ...) live in their own units; the
// machine owns one of each and hands them out by reference.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pollfd;

namespace platform {

struct DosTime {
  std::uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
struct DosDate {
  std::uint16_t year = 1980;
  std::uint8_t month = 1, day = 1;
  std::uint8_t day_of_week = 2;  // 0 = Sunday
};
struct DosVersion {
  std::uint8_t major = 5, minor = 0;
};
// One entry of the BIOS type-ahead buffer: the character and the scan code.
// Extended keys (function, cursor, Alt keys) have character 0.
struct BiosKey {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const BiosKey&, const BiosKey&) = default;
};

using InterruptHandler = void (*)();

// Why the operating system asks the program to stop: the line or the
// terminal was hung up (SIGHUP), or the program is to end (SIGTERM, SIGINT).
enum class StopReason : std::uint8_t { kNone = 0, kHangUp, kTerminate, kInterrupt };
using StopHook = void (*)(StopReason reason);

class Machine;
class Keyboard;
class Speaker;
class ConsoleDevice;
class DosFiles;
class MemoryArena;
class ProgramHeap;
class PortBus;
class InterruptController;
class Video;
class ProgramExec;
class SerialHardware;
class DriveMap;

// Something with host input behind it (the terminal, a serial line): the
// machine polls it in Service() and, on the host, waits on its descriptors.
class Device {
 public:
  virtual ~Device() = default;
  // Moves whatever the host has ready into the device; never blocks.
  virtual void Poll() {}
  // Host descriptors worth waking up for while the program idles.
  virtual void AddWaitDescriptors(std::vector<pollfd>& fds) const { (void)fds; }
  // Milliseconds until the device wants Poll() again by itself (a byte held
  // by a full line, a simulated event); nullopt when it waits for input only.
  virtual std::optional<std::uint32_t> NextDeadlineMs() const { return std::nullopt; }
  // Hands the host what the device has gathered for it (a line's output);
  // the machine calls it before every wait and at the end.
  virtual void FlushOutput() {}
  // The host was left to an outside program for a while: the next Poll
  // looks at it at once, however soon it comes.
  virtual void LookAgain() {}
};

class Machine {
 public:
  virtual ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- Clock (DOS get time and get date; local time).
  DosTime Time();
  DosDate Date();
  // A steady millisecond counter for measuring waits and tone lengths.
  virtual std::uint64_t Ticks() = 0;
  // Waits this long, serving devices and interrupts all the while.
  void Delay(std::uint32_t ms);

  // --- Waiting and interrupts.
  // Moves host input into the devices and delivers pending interrupts.
  void Service();
  // The door has the host back from an outside program: every device looks
  // at once at what came meanwhile (a caller gone, keys), and the
  // interrupts are delivered; a stop asked for meanwhile is acted on at the
  // next safe point, as ever.
  void TakeHostBack();
  // Gives up the time slice: waits up to this long, returning early when a
  // host descriptor has input, a device's own deadline comes or a stop is
  // asked for, then serves. A wait that knows its next deadline passes it.
  void Idle(std::uint32_t max_ms);
  // Counts input taken in while serving: a key reaching an empty type-ahead
  // buffer, an interrupt delivered. A wait that looked for input and found
  // none passes the count from before its look, and does not sleep when
  // input came in meanwhile (served away from the descriptors that would
  // have woken it).
  std::uint64_t InputEvents() const { return input_events_; }
  void IdleUnlessInputSince(std::uint64_t input_events, std::uint32_t max_ms);
  // Milliseconds until the clock's seconds next move on (1 to 1000): what a
  // wait for a whole-second deadline of the clock sleeps.
  std::uint32_t MsToNextSecond();
  void DisableInterrupts() { interrupts_enabled_ = false; }
  // Like STI: pending interrupts are delivered at once.
  void EnableInterrupts();
  bool InterruptsEnabled() const { return interrupts_enabled_; }
  InterruptHandler GetVector(std::uint8_t number) const { return vectors_[number]; }
  void SetVector(std::uint8_t number, InterruptHandler handler) { vectors_[number] = handler; }
  // Runs the handler of a vector the way the CPU does: interrupts off
  // while it starts, the flag restored when it returns.
  void RaiseInterrupt(std::uint8_t vector);

  // --- I/O ports.
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);

  // --- BIOS keyboard (INT 16h). KeyWaiting gives up the time slice when
  // nothing has happened since the previous check (a busy poll loop), so a
  // loop that only polls it costs no CPU; after a delay or an idle it
  // answers at once, so short tones between checks keep their length.
  bool KeyWaiting();
  // The same check without ever giving up the time slice, for a wait that
  // sleeps by itself (Idle) when it has found nothing to do.
  bool KeyWaitingNow();
  BiosKey ReadKey();  // waits for a key
  void FlushKeyboard();

  // --- DOS.
  const std::vector<std::string>& Environment() const { return environment_; }
  // The host directory that is the DOS current directory.
  virtual const std::string& HostCwd() const = 0;
  DosVersion Version() const { return version_; }

  // --- Components.
  Keyboard& keyboard() { return *keyboard_; }
  Speaker& speaker() { return *speaker_; }
  ConsoleDevice& console() { return *console_; }
  DriveMap& drives() { return *drives_; }
  DosFiles& files() { return *files_; }
  MemoryArena& arena() { return *arena_; }
  ProgramHeap& heap() { return *heap_; }
  PortBus& ports() { return *ports_; }
  InterruptController& pic() { return *pic_; }
  SerialHardware& serial() { return *serial_; }
  Video& video() { return *video_; }
  ProgramExec& exec() { return *exec_; }

  void AddDevice(Device* device);
  void RemoveDevice(Device* device);

  // --- Stops asked for from outside. RequestStop only records the request,
  // so a signal handler may call it; a wait in progress ends early (poll()
  // sees EINTR). The stop hook runs at the next safe point: a platform call
  // made with interrupts enabled and outside every interrupt handler, or
  // CheckStop. A hang-up is remembered for the rest of the run as well, so
  // that a carrier check can see it.
  static void RequestStop(StopReason reason);
  static StopReason PendingStop();
  // How many stops have been asked for in this run, acted on or not: a
  // wait about to block compares it with the count it saw last.
  static unsigned StopRequests();
  static bool HangUpSeen();
  void SetStopHook(StopHook hook) { stop_hook_ = hook; }
  StopHook GetStopHook() const { return stop_hook_; }
  // A safe point outside the platform calls (the door's own output loop).
  void CheckStop();

  // Writes out the console bytes and the devices' output held for the
  // host. Called whenever the program waits, before it runs a program or
  // opens a host file, and when it ends.
  void FlushOutput();

  // Whether lines for the sysop may go to the host's standard error: not
  // when it is the terminal that shows the local screen, nor a caller's
  // line. The simulated machine never offers it.
  virtual bool StderrForSysop() const { return false; }

 protected:
  Machine();
  // Called by the derived machine's constructor once its own parts exist.
  // Without open_host_lines no LISTARA_COMn line is opened: no UART anywhere.
  void Assemble(std::vector<std::string> environment, DosVersion version,
                std::unique_ptr<Keyboard> keyboard, std::unique_ptr<Speaker> speaker,
                std::unique_ptr<ConsoleDevice> console, std::unique_ptr<DriveMap> drives,
                std::size_t arena_bytes, std::size_t heap_bytes, bool open_host_lines = true);

  virtual void LocalNow(DosDate& date, DosTime& time) = 0;
  // The millisecond within the current second of the local time, 0 to 999.
  virtual std::uint32_t LocalMillisecond() = 0;
  // Blocks for up to max_ms or until a device's host input is ready
  // (the simulation moves its clock instead).
  virtual void WaitForHost(std::uint32_t max_ms) = 0;

  const std::vector<Device*>& devices() const { return devices_; }

 private:
  void PollDevices();
  void DeliverInterrupts();
  void FlushDevices();

  std::vector<std::string> environment_;
  DosVersion version_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Speaker> speaker_;
  std::unique_ptr<ConsoleDevice> console_;
  std::unique_ptr<DriveMap> drives_;
  std::unique_ptr<DosFiles> files_;
  std::unique_ptr<MemoryArena> arena_;
  std::unique_ptr<ProgramHeap> heap_;
  std::unique_ptr<PortBus> ports_;
  std::unique_ptr<InterruptController> pic_;
  std::unique_ptr<SerialHardware> serial_;
  std::unique_ptr<Video> video_;
  std::unique_ptr<ProgramExec> exec_;

  std::vector<Device*> devices_;
  std::array<InterruptHandler, 256> vectors_{};
  bool interrupts_enabled_ = true;
  int service_depth_ = 0;
  std::uint64_t input_events_ = 0;
  int interrupt_depth_ = 0;
  StopHook stop_hook_ = nullptr;
  bool waited_since_key_check_ = true;
};

// The machine the program runs on. main() installs the host machine; a test
// installs a simulated one. Exactly one is current at a time.
Machine& M();
bool HaveMachine();
void SetMachine(Machine* machine);

// How long a keyboard check that found nothing in a busy loop gives up the
// time slice.
inline constexpr std::uint32_t kIdleSliceMs = 5;
// The longest a wait for input sleeps before it looks again by itself,
// though nothing woke it: host input, signals, the devices' deadlines, the
// clock being set and its time zone offset changing all end a wait early,
// so this only bounds the surprises. A key wait's checks come at most a
// minute apart anyway (the minutes left change).
inline constexpr std::uint32_t kIdleBoundMs = 60 * 1000;

}  // namespace platform
