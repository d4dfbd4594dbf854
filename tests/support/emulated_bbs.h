// A BBS for one node behind a DOS emulator's serial port, as listara-call
// meets it: a TCP port on the loopback where the emulator's COM1 answers
// each connection as a call, and the node's directory where the BBS's door
// batch file asks for the door (call/handover.h). Two of them: Debian's
// DOSBox running the tests' stand-in BBS (dosbox_bbs.h), and a scripted
// stand-in of the emulator's port in this process (emulator_stand_in.h)
// for the tests that should not boot an emulator. Both greet a caller with
// the same texts and keep the same record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/line_end.h"

namespace testing_support {

// What the BBS says on the line, with its node's number.
std::string BbsGreeting(int node);  // "Welcome to the stand-in BBS, node 1.\r\n"
std::string BbsBackText(int node);  // "Back at the stand-in BBS, node 1.\r\n"

// What the BBS recorded, one entry each:
inline constexpr std::string_view kRecordReady = "ready";  // waiting for calls
inline constexpr std::string_view kRecordCall = "call";    // answered one
inline constexpr std::string_view kRecordBackWithCarrier = "back with carrier";  // the door's batch file ended
inline constexpr std::string_view kRecordBackWithoutCarrier = "back without carrier";
inline constexpr std::string_view kRecordCarrierGone = "carrier gone";  // the call is over

class EmulatedBbs {
 public:
  virtual ~EmulatedBbs() = default;
  virtual int node() const = 0;
  // The emulator's TCP port on 127.0.0.1.
  virtual int port() const = 0;
  // The node's directory on the host.
  virtual std::string node_dir() const = 0;
  virtual std::vector<std::string> Record() const = 0;

  // Waits until the record has at least `count` entries; false when the
  // time ran out first.
  bool WaitForRecord(std::size_t count, int timeout_ms) const;
};

// listara-call's end of the emulator's link: a TCP connection to its port.
class EmulatorLink : public LineEnd {
 public:
  explicit EmulatorLink(int port, int timeout_ms = 5000);
  // Reads and keeps what comes until nothing has come for quiet_ms (or
  // max_ms have passed, or the emulator closed the link); true when it
  // went quiet. Closing a link the emulator still writes to has DOSBox's
  // modem take the rest of its output as commands, and the next call
  // hears what was left.
  bool DrainUntilQuiet(int quiet_ms, int max_ms);
};

}  // namespace testing_support
