#include "platform/serial_hardware.h"

#include "platform/env_lookup.h"
#include "platform/interrupt_controller.h"
#include "platform/line_setting.h"
#include "platform/port_bus.h"
#include "platform/serial_line_host.h"

namespace platform {

bool CallerCharsetIsUtf8(std::string_view value) {
  std::string lower;
  for (char c : value) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "utf-8" || lower == "utf8";
}

SerialHardware::SerialHardware(Machine& machine, bool open_host_lines) : machine_(machine) {
  bool utf8 = CallerCharsetIsUtf8(LookUpEnv(machine_.Environment(), "LISTARA_CALLER_CHARSET").value_or(""));
  for (int port = 1; open_host_lines && port <= kPorts; ++port) {
    std::unique_ptr<SerialLine> line = OpenPortLine(machine_.Environment(), port, &ports_[port - 1].why, utf8);
    if (line) Attach(port, std::move(line));
  }
  machine_.AddDevice(this);
}

SerialHardware::~SerialHardware() {
  // Does nothing more to the ports if Shutdown was called earlier, since those without a UART are
  // skipped.
  Shutdown();
  machine_.RemoveDevice(this);
}

void SerialHardware::Shutdown() {
  for (int i = 0; i < kPorts; ++i) {
    if (!ports_[i].uart) continue;
    // The UART still needs its line to send the last byte, so this comes before anything is
    // released.
    ports_[i].uart->Shutdown(kShutdownFlushMs);
    machine_.ports().Release(kBaseAddress[i]);
    ports_[i].uart.reset();
    ports_[i].line.reset();
  }
  machine_.pic().SetRequest(3, false);
  machine_.pic().SetRequest(4, false);
}

void SerialHardware::Attach(int port, std::unique_ptr<SerialLine> line) {
  if (port < 1 || port > kPorts) return;
  Port& p = ports_[port - 1];
  std::uint16_t base = kBaseAddress[port - 1];
  // The old handlers point at the UART destroyed next, so they leave the bus first; the UART in
  // turn goes before the line it refers to.
  machine_.ports().Release(base);
  p.uart.reset();
  p.line = std::move(line);
  // A null line keeps the reason already noted.
  if (p.line) p.why = {};
  if (p.line) {
    p.uart = std::make_unique<Uart8250>(*p.line, [this] { return machine_.Ticks(); });
    Uart8250* uart = p.uart.get();
    machine_.ports().Claim(
        base, 8,
        [this, uart, base](std::uint16_t at) {
          // The UART knows its registers by offset: port 3FAh on COM1 is register 2. An access can
          // change whether it wants an interrupt, so the requests are worked out again after each
          // one.
          std::uint8_t value = uart->Read(static_cast<std::uint8_t>(at - base));
          UpdateRequests();
          return value;
        },
        [this, uart, base](std::uint16_t at, std::uint8_t value) {
          uart->Write(static_cast<std::uint8_t>(at - base), value);
          UpdateRequests();
        });
  }
  UpdateRequests();
}

Uart8250* SerialHardware::uart(int port) {
  return port >= 1 && port <= kPorts ? ports_[port - 1].uart.get() : nullptr;
}

SerialLine* SerialHardware::line(int port) {
  return port >= 1 && port <= kPorts ? ports_[port - 1].line.get() : nullptr;
}

// Also nullptr for a port number outside 1 to 4.
const HostFailure* SerialHardware::LineFailure(int port) const {
  if (port < 1 || port > kPorts || ports_[port - 1].line) return nullptr;
  return &ports_[port - 1].why;
}

std::vector<std::string> SerialHardware::HandOver() {
  std::vector<std::string> settings;
  for (int port = 1; port <= kPorts; ++port) {
    SerialLine* l = line(port);
    if (l == nullptr) continue;
    std::string state = l->HandOver();
    if (!state.empty()) settings.push_back(TelnetStateSetting(port) + "=" + state);
  }
  return settings;
}

// Two ports share each line, so the lines are set from all ports together; set port by port, an
// idle COM3 would cancel the request of COM1.
void SerialHardware::UpdateRequests() {
  bool irq3 = false, irq4 = false;
  for (int i = 0; i < kPorts; ++i) {
    if (!ports_[i].uart || !ports_[i].uart->InterruptRequest()) continue;
    (kIrqLine[i] == 3 ? irq3 : irq4) = true;
  }
  machine_.pic().SetRequest(3, irq3);
  machine_.pic().SetRequest(4, irq4);
}

void SerialHardware::Poll() {
  for (Port& p : ports_) {
    if (!p.uart) continue;
    // The line goes first, so that Update can act on what this poll brought in.
    p.line->Poll();
    p.uart->Update();
  }
  UpdateRequests();
}

void SerialHardware::FlushOutput() {
  for (Port& p : ports_)
    if (p.line) p.line->FlushOutput();
}

void SerialHardware::LookAgain() {
  for (Port& p : ports_)
    if (p.line) p.line->LookAgain();
}

void SerialHardware::AddWaitDescriptors(std::vector<pollfd>& fds) const {
  for (const Port& p : ports_)
    if (p.line) p.line->AddWaitDescriptors(fds);
}

// The earliest deadline of all lines and UARTs: of 20, none and 5 it gives 5. Without a UART there
// is none.
std::optional<std::uint32_t> SerialHardware::NextDeadlineMs() const {
  std::optional<std::uint32_t> next;
  auto take = [&next](std::optional<std::uint32_t> due) {
    if (due && (!next || *due < *next)) next = due;
  };
  for (const Port& p : ports_) {
    if (!p.uart) continue;
    take(p.line->NextDeadlineMs());
    take(p.uart->NextDeadlineMs());
  }
  return next;
}

}  // namespace platform
