// The serial ports COM1 to COM4: an 8250 at each base address on the port
// bus, wired to the master interrupt controller (COM1 and COM3 on IRQ 4,
// COM2 and COM4 on IRQ 3), each with the host line behind it.
//
// The machine builds this from its environment: LISTARA_COMn names the line
// of COMn (serial_line_host.h). Unset or unopenable: no UART at that
// address, so its ports read FFh. LISTARA_CALLER_CHARSET=UTF-8 has the
// door's bytes reach the caller as UTF-8 (coded_line.h); unset, or any
// other value, leaves them as they are (code page 437). A test can put any line behind a port
// with Attach (the simulated machine gives each port a MemoryLine).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_failure.h"
#include "platform/machine.h"
#include "platform/serial_line.h"
#include "platform/uart8250.h"

namespace platform {

// True for the values of LISTARA_CALLER_CHARSET that ask for UTF-8:
// "UTF-8" or "UTF8" in either case.
bool CallerCharsetIsUtf8(std::string_view value);

class SerialHardware : public Device {
 public:
  static constexpr int kPorts = 4;
  static constexpr std::array<std::uint16_t, kPorts> kBaseAddress = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  static constexpr std::array<std::uint8_t, kPorts> kIrqLine = {4, 3, 4, 3};
  // How long the last byte held in a UART may take to go out at the end.
  static constexpr std::uint32_t kShutdownFlushMs = 200;

  // Opens the lines that LISTARA_COM1..4 in the machine's environment name
  // (unless open_host_lines is false) and registers itself as one of the
  // machine's devices.
  explicit SerialHardware(Machine& machine, bool open_host_lines = true);
  ~SerialHardware() override;
  SerialHardware(const SerialHardware&) = delete;
  SerialHardware& operator=(const SerialHardware&) = delete;

  // Puts a UART with this line behind COMn (1..4), replacing what was
  // there; nullptr leaves no UART at that address.
  void Attach(int port, std::unique_ptr<SerialLine> line);
  // The end of the machine: each UART lets its last byte go out and
  // finishes a DTR drop as a hang-up; then no UART is left. A machine whose
  // lines use its own clock calls this before its own parts go.
  void Shutdown();
  // The UART and line of COMn; nullptr when there is none.
  Uart8250* uart(int port);
  SerialLine* line(int port);
  // Why COMn has no line: the setting as name ("LISTARA_COM1=fd9"), the
  // host path it named and the host's reason. nullptr when it has one.
  const HostFailure* LineFailure(int port) const;
  // Before the door runs another program: for each line whose protocol
  // goes on where it stands, its setting (TelnetStateSetting) as
  // NAME=VALUE, with what the line still owed the caller sent.
  std::vector<std::string> HandOver();

  // Device.
  void Poll() override;
  void AddWaitDescriptors(std::vector<pollfd>& fds) const override;
  std::optional<std::uint32_t> NextDeadlineMs() const override;
  void FlushOutput() override;
  void LookAgain() override;

 private:
  struct Port {
    std::unique_ptr<SerialLine> line;
    std::unique_ptr<Uart8250> uart;
    HostFailure why;
  };
  void UpdateRequests();

  Machine& machine_;
  std::array<Port, kPorts> ports_;
};

}  // namespace platform
