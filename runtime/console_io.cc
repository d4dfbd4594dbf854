/*
 * Sends program output to the machine's console and builds input lines from its keyboard, echoing
 * as it goes.
 */
#include "runtime/console_io.h"

#include "platform/console_device.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

namespace runtime {

void Write(std::string_view text) { platform::M().console().WriteOutput(text); }

void WriteLn(std::string_view text) {
  platform::Machine& m = platform::M();
  m.console().WriteOutput(text);
  m.console().WriteOutput("\r\n");
}

ShortText ReadLn() {
  platform::Machine& m = platform::M();
  ShortText line;
  for (;;) {
    if (!m.KeyWaitingNow()) {
      // Asked only when no key is waiting, so keys already queued are still read before the line
      // is ended.
      if (m.keyboard().Exhausted()) break;
      m.Idle(platform::kIdleBoundMs);  // a key wakes it
      continue;
    }
    platform::BiosKey key = m.ReadKey();
    if (key.ascii == '\r' || key.ascii == '\n') break;
    if (key.ascii == '\b') {
      if (!line.Empty()) {
        line.Truncate(line.Length() - 1);
        // Steps back, overwrites the character with a blank and steps back again; on an empty line
        // nothing is echoed, which protects a prompt.
        m.console().WriteOutput("\b \b");
      }
      continue;
    }
    // Extended keys have no character, so they are neither stored nor echoed.
    if (key.ascii == 0) continue;
    line.Append(static_cast<char>(key.ascii));
    m.console().WriteOutput(std::string_view(reinterpret_cast<const char*>(&key.ascii), 1));
  }
  m.console().WriteOutput("\r\n");
  return line;
}

}  // namespace runtime
