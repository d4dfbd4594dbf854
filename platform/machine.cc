#include "platform/machine.h"

#include <algorithm>
#include <csignal>

#include "platform/console_device.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/interrupt_controller.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/port_bus.h"
#include "platform/program_exec.h"
#include "platform/serial_hardware.h"
#include "platform/speaker.h"
#include "platform/video.h"

namespace platform {
namespace {
Machine* g_machine = nullptr;
// Written by signal handlers: plain flags of the one type they may store.
volatile std::sig_atomic_t g_pending_stop = 0;
volatile std::sig_atomic_t g_hang_up_seen = 0;
volatile std::sig_atomic_t g_stop_requests = 0;
}  // namespace

Machine& M() { return *g_machine; }
bool HaveMachine() { return g_machine != nullptr; }
void SetMachine(Machine* machine) { g_machine = machine; }

Machine::Machine() {
  // A new machine is a new run: nothing asked of an earlier one carries over.
  g_pending_stop = 0;
  g_hang_up_seen = 0;
  g_stop_requests = 0;
}

// The first reason stays pending while later ones only count. If kTerminate is followed by
// kHangUp, PendingStop still gives kTerminate, but HangUpSeen turns true.
void Machine::RequestStop(StopReason reason) {
  g_stop_requests = g_stop_requests + 1;
  if (reason == StopReason::kHangUp) g_hang_up_seen = 1;
  if (g_pending_stop == 0) g_pending_stop = static_cast<std::sig_atomic_t>(reason);
}

StopReason Machine::PendingStop() { return static_cast<StopReason>(g_pending_stop); }

unsigned Machine::StopRequests() { return static_cast<unsigned>(g_stop_requests); }

bool Machine::HangUpSeen() { return g_hang_up_seen != 0; }

void Machine::CheckStop() {
  if (g_pending_stop == 0 || stop_hook_ == nullptr) return;
  // Never inside an interrupt handler or with interrupts held off: the
  // hook may end the program, and the exit procedures still need both.
  if (!interrupts_enabled_ || interrupt_depth_ > 0 || service_depth_ > 0) return;
  StopReason reason = static_cast<StopReason>(g_pending_stop);
  // Cleared before the hook runs, because the hook may not return and a request arriving meanwhile
  // must be kept.
  g_pending_stop = 0;
  stop_hook_(reason);
}

Machine::~Machine() {
  // The serial lines go first, while the bus, the controller and the device
  // list they hook into still exist.
  serial_.reset();
  if (g_machine == this) g_machine = nullptr;
}

void Machine::Assemble(std::vector<std::string> environment, DosVersion version,
                       std::unique_ptr<Keyboard> keyboard, std::unique_ptr<Speaker> speaker,
                       std::unique_ptr<ConsoleDevice> console, std::unique_ptr<DriveMap> drives,
                       std::size_t arena_bytes, std::size_t heap_bytes, bool open_host_lines) {
  environment_ = std::move(environment);
  version_ = version;
  keyboard_ = std::move(keyboard);
  speaker_ = std::move(speaker);
  drives_ = std::move(drives);
  // The bus comes first because the controller and the video are constructed on it.
  ports_ = std::make_unique<PortBus>();
  pic_ = std::make_unique<InterruptController>(*ports_);
  video_ = std::make_unique<Video>(*ports_);
  console_ = std::move(console);
  console_->AttachVideo(*video_);  // the console writes into the video memory
  files_ = std::make_unique<DosFiles>(*this);
  arena_ = std::make_unique<MemoryArena>(arena_bytes);
  heap_ = std::make_unique<ProgramHeap>(heap_bytes);
  serial_ = std::make_unique<SerialHardware>(*this, open_host_lines);
  exec_ = std::make_unique<ProgramExec>(*this);
  AddDevice(keyboard_.get());
}

DosTime Machine::Time() {
  Service();
  DosDate date;
  DosTime time;
  LocalNow(date, time);
  return time;
}

DosDate Machine::Date() {
  Service();
  DosDate date;
  DosTime time;
  LocalNow(date, time);
  return date;
}

void Machine::Delay(std::uint32_t ms) {
  waited_since_key_check_ = true;
  std::uint64_t end = Ticks() + ms;
  Service();
  FlushOutput();
  for (std::uint64_t now = Ticks(); now < end; now = Ticks()) {
    WaitForHost(static_cast<std::uint32_t>(end - now));
    Service();
    FlushDevices();  // what the interrupts sent meanwhile does not wait for the delay's end
  }
}

void Machine::Idle(std::uint32_t max_ms) {
  waited_since_key_check_ = true;
  FlushOutput();
  WaitForHost(max_ms);
  Service();
}

// At millisecond 0 this gives 1000 and at 999 it gives 1; the clamp keeps the result from reaching
// zero.
std::uint32_t Machine::MsToNextSecond() { return 1000 - std::min<std::uint32_t>(LocalMillisecond(), 999); }

void Machine::IdleUnlessInputSince(std::uint64_t input_events, std::uint32_t max_ms) {
  if (input_events_ != input_events) {
    Service();
    return;
  }
  Idle(max_ms);
}

void Machine::Service() {
  PollDevices();
  DeliverInterrupts();
  CheckStop();
}

void Machine::TakeHostBack() {
  for (Device* device : devices_) device->LookAgain();
  PollDevices();
  DeliverInterrupts();
}

void Machine::PollDevices() {
  if (service_depth_ != 0) return;
  ++service_depth_;
  bool had_key = keyboard_ && keyboard_->Peek().has_value();
  for (Device* device : devices_) device->Poll();
  if (!had_key && keyboard_ && keyboard_->Peek()) ++input_events_;
  --service_depth_;
}

void Machine::DeliverInterrupts() {
  if (!interrupts_enabled_ || !pic_) return;
  while (interrupts_enabled_) {
    std::optional<std::uint8_t> vector = pic_->Acknowledge();
    if (!vector) break;
    if (vectors_[*vector] == nullptr) {
      // Without this the IRQ would stay in service and hold off itself and the lower ones. The
      // break matters too: a line still raised would be acknowledged again at once, and the loop
      // would not end.
      pic_->EndOfInterrupt();  // the BIOS's catch-all handler: acknowledge and go on
      break;
    }
    ++input_events_;
    RaiseInterrupt(*vector);
  }
}

// The guard object saves the interrupt flag and restores it on return or exception, so a call made
// with interrupts off leaves them off. A handler may enable interrupts and be nested into, but
// interrupt_depth_ still holds off the stop hook. An empty vector does nothing.
void Machine::RaiseInterrupt(std::uint8_t vector) {
  // The CPU clears IF on entry; IRET restores it (here also when the
  // handler ends the program).
  struct InHandler {
    Machine& m;
    bool was_enabled;
    explicit InHandler(Machine& machine) : m(machine), was_enabled(machine.interrupts_enabled_) {
      m.interrupts_enabled_ = false;
      ++m.interrupt_depth_;
    }
    ~InHandler() {
      --m.interrupt_depth_;
      m.interrupts_enabled_ = was_enabled;
    }
  } in_handler(*this);
  if (InterruptHandler handler = vectors_[vector]) handler();
}

void Machine::EnableInterrupts() {
  interrupts_enabled_ = true;
  DeliverInterrupts();
}

std::uint8_t Machine::In(std::uint16_t port) {
  // The port is read before serving, so the caller gets the register as it stood before the
  // devices were polled.
  std::uint8_t value = ports_->In(port);
  Service();
  return value;
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
  ports_->Out(port, value);
  // Serving after the write lets an unmask or end-of-interrupt command deliver a waiting interrupt
  // before Out returns.
  Service();
}

bool Machine::KeyWaiting() {
  Service();
  if (keyboard_->Peek()) {
    waited_since_key_check_ = false;
    return true;
  }
  // The first empty check after a wait answers at once; a second in a row sleeps up to 5 ms. Idle
  // sets the flag again, so it has to be cleared afterwards.
  if (!waited_since_key_check_) Idle(kIdleSliceMs);
  waited_since_key_check_ = false;
  return keyboard_->Peek().has_value();
}

bool Machine::KeyWaitingNow() {
  Service();
  return keyboard_->Peek().has_value();
}

BiosKey Machine::ReadKey() {
  Service();
  // Only a key ends this wait, and a key wakes it.
  while (!keyboard_->Peek()) Idle(kIdleBoundMs);
  waited_since_key_check_ = false;
  return *keyboard_->Take();
}

void Machine::FlushKeyboard() {
  // Polls first, so scripted keys already due are discarded along with the buffered ones.
  Service();
  keyboard_->Flush();
}

void Machine::AddDevice(Device* device) {
  // A device listed twice would be polled twice in each Service.
  if (device && std::find(devices_.begin(), devices_.end(), device) == devices_.end())
    devices_.push_back(device);
}

void Machine::RemoveDevice(Device* device) {
  // Must not be called from a device's Poll, since Service is then iterating over this vector.
  devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

void Machine::FlushOutput() {
  if (console_) console_->Flush();
  FlushDevices();
}

void Machine::FlushDevices() {
  for (Device* device : devices_) device->FlushOutput();
}

}  // namespace platform
