// A serial line whose bytes are coded on their way between the UART and
// the host: the telnet protocol (telnet_codec.h), and the door's bytes as
// UTF-8 for a caller whose terminal does not show code page 437. The UART
// sees the caller's data bytes only, so XON/XOFF and the receive flow
// control act on what the caller typed.
//
// One byte from the UART may become several on the host (an escaped 0xFF,
// a character's UTF-8): the line takes a byte only when all it made of the
// one before is out, so a full host line holds the UART back as before.
// Carrier, modem lines, DTR and the hang-up are those of the line beneath.
#pragma once

#include <memory>
#include <optional>

#include "platform/serial_line.h"
#include "platform/telnet_codec.h"

namespace platform {

struct LineCoding {
  bool telnet = false;
  // Bytes 80h to FFh from the door go out as the UTF-8 of their code page
  // 437 glyphs; control bytes and ASCII are left as they are.
  bool utf8 = false;
  // Where the options stand on a connection that another program has
  // negotiated already (listara-call, relaying the caller to a BBS in an
  // emulator): the line goes on from there and offers nothing again, since
  // a caller does not answer what it has agreed to.
  std::optional<TelnetState> telnet_state;
};

// The line inner with this coding; inner itself when there is none to do.
// A telnet line makes the door's offers at once, unless they stand already.
std::unique_ptr<SerialLine> CodeLine(std::unique_ptr<SerialLine> inner, LineCoding coding);

}  // namespace platform
