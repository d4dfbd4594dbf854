/*
 * Moves bytes between the program and up to four UARTs, with an interrupt routine working one end
 * of the ring buffers and the foreground the other. ComInit must run first, since it gives the
 * ports their addresses and vectors; ComOpen then checks the request, programs the UART and enters
 * the port in an interrupt slot. From there ComService, reached through the slot's handler, has
 * ServePort fill the receive ring and empty the transmit ring, while ComReadChar and ComSendChar
 * do the opposite. TransmitEnabled, TransmitIdle and RemoteMaySend are shared by both sides.
 * Closing undoes the open in reverse.
 */
#include "console/serial.h"

#include "platform/memory.h"
#include "platform/uart_registers.h"
#include "runtime/system.h"

namespace console {

std::array<ComPort, 5> ComPorts;
std::array<IrqShare, 5> IrqShares;
std::uint8_t ComOpenError = 0;

// ComOpenOk and values outside the codes end in "unknown code". The texts are literals, so the
// caller must not free them.
const char* ComOpenErrorText(int code) {
  switch (code) {
    case ComOpenBadPort: return "the port number is not 1 to 4";
    case ComOpenBadSpeed: return "the speed is below 50 or above 115200";
    case ComOpenBadDataBits: return "bad data bits";
    case ComOpenBadStopBits: return "bad stop bits";
    case ComOpenBadParity: return "bad parity";
    case ComOpenBadBufferSize: return "bad buffer size";
    case ComOpenNoMemory: return "not enough memory for the port's buffers";
    case ComOpenNoUart: return "no UART at that address";
    case ComOpenNoSlot: return "no interrupt slot free";
    default: return "unknown code";
  }
}

namespace {

using Uart = platform::UartRegisters;
// An open port's modem control: DTR, RTS, and OUT2 for its interrupts.
constexpr std::uint8_t kMcrOpen = Uart::kMcrDtr | Uart::kMcrRts | Uart::kMcrOut2;
// Master interrupt controller.
constexpr std::uint16_t kPicCommand = 0x20, kPicMask = 0x21;
// The non-specific end-of-interrupt command; that it equals the command port's number is
// coincidence.
constexpr std::uint8_t kEndOfInterrupt = 0x20;

// One place in a ring stays empty, so a buffer of 2 bytes, which holds one byte, is the smallest
// that works.
constexpr std::uint16_t kMinBuffer = 2, kMaxBuffer = 32767;

runtime::ExitProcedure g_previous_exit = nullptr;

// An interrupt entry gets no argument, so there is one handler per slot to supply its number. The
// null at index 0 keeps the slots counted from 1.
constexpr platform::InterruptHandler kSlotHandlers[5] = {nullptr, ComHandler1, ComHandler2, ComHandler3,
                                                        ComHandler4};

// The ring buffers live on the program's own heap, as the run time's
// GetMem would give them; its largest free block decides code 7.
std::uint8_t* HeapGet(std::uint16_t bytes) {
  return static_cast<std::uint8_t*>(platform::M().heap().Allocate(bytes));
}
void HeapRelease(std::uint8_t* block, std::uint16_t bytes) { platform::M().heap().Free(block, bytes); }
std::size_t HeapLargestFree() { return platform::M().heap().MaxAvail(); }

platform::Machine& Pc() { return platform::M(); }
bool ValidPort(std::uint16_t port) { return port >= 1 && port <= 4; }

// Steps a ring index with wrap: in a ring of 2048, 2046 gives 2047 and 2047 gives 0.
std::uint16_t Next(std::uint16_t index, std::uint16_t size) {
  return static_cast<std::uint16_t>(index + 1 == size ? 0 : index + 1);
}
// Bytes held between tail and head, across the wrap if need be: head 3 and tail 2046 in a ring of
// 2048 give 2048 - 2046 + 3 = 5. Both indexes must come from the same moment, which is why
// foreground callers disable interrupts around it.
std::uint16_t Count(std::uint16_t head, std::uint16_t tail, std::uint16_t size) {
  return static_cast<std::uint16_t>(head >= tail ? head - tail : size - tail + head);
}

// A hold is on only when its option is set and the modem line is down. Works from the stored
// ModemStatus, so that must be refreshed first.
void ComputeHolds(ComPort& p) {
  p.CtsHold = p.HoldOnCts && !(p.ModemStatus & Uart::kMsrCts);
  p.DsrHold = p.HoldOnDsr && !(p.ModemStatus & Uart::kMsrDsr);
  p.DcdHold = p.HoldOnDcd && !(p.ModemStatus & Uart::kMsrCarrier);
}

// XON or XOFF ahead of queued data: straight out when the transmitter is
// idle, else as the next byte the transmitter-empty interrupt sends.
void SendControl(ComPort& p, std::uint8_t control) {
  // The idle test and the write must not be split: a transmitter-empty interrupt in between could
  // set TransmitIdle after PendingControl was chosen as the way out, and nothing would then come
  // to send it.
  Pc().DisableInterrupts();
  if (p.TransmitIdle) {
    Pc().Out(p.BaseAddress + Uart::kData, control);
    p.TransmitIdle = false;
  } else {
    p.PendingControl = control;
  }
  Pc().EnableInterrupts();
}

// One port's pending interrupts, until its IIR reports nothing more.
void ServePort(std::uint16_t port) {
  ComPort& p = ComPorts[port];
  for (;;) {
    // The id is read afresh on each pass because serving one cause can uncover the next. Leaving
    // while one is still pending could keep the request line up, and an edge-triggered controller
    // would then see no new interrupt.
    std::uint8_t id = Pc().In(p.BaseAddress + Uart::kInterruptId);
    if (id == Uart::kIirLineStatus) {
      p.LineStatus = Pc().In(p.BaseAddress + Uart::kLineStatus);
      // A break also delivers a null character with a framing error; the flag is dropped and the
      // character read away so that it never reaches the ring.
      if (p.LineStatus & Uart::kLsrBreak) {
        p.LineStatus = static_cast<std::uint8_t>(p.LineStatus & ~Uart::kLsrFraming);
        Pc().In(p.BaseAddress + Uart::kData);
      }
    } else if (id == Uart::kIirReceived) {
      std::uint8_t c = Pc().In(p.BaseAddress + Uart::kData);
      if (p.KeepFlowChars || (c != XoffChar && c != XonChar)) {
        std::uint16_t next = Next(p.RxHead, p.RxSize);
        // Advancing the head onto the tail would make a full ring look empty, so the new byte is
        // dropped and the older ones stay.
        if (next == p.RxTail) {
          p.LineStatus = RxOverflowStatus;
        } else {
          p.RxBuffer[p.RxHead] = c;
          p.RxHead = next;
        }
        // Pauses the remote above three quarters full: with 2048 bytes the limit is 2048 - 512 =
        // 1536, so the 1537th waiting byte triggers it. The remaining quarter takes what the
        // remote sends before it reacts.
        if ((p.SendXonXoff || p.RtsFlow || p.DtrFlow) && p.RemoteMaySend &&
            Count(p.RxHead, p.RxTail, p.RxSize) > p.RxSize - p.RxSize / 4)
          ComPauseRemote(port);
      }
      // Acts on XON and XOFF whether or not they were stored above. XON lifts only the XOFF hold;
      // a modem line still holding keeps the transmitter stopped until a modem status interrupt
      // clears it.
      if (p.HonourXonXoff) {
        if (c == XoffChar) {
          p.TransmitEnabled = false;
          p.XoffReceived = true;
        } else if (c == XonChar) {
          p.XoffReceived = false;
          if (!p.CtsHold && !p.DsrHold && !p.DcdHold) ComStartTransmit(port);
        }
      }
    } else if (id == Uart::kIirTransmit) {
      // A waiting control byte goes before the ring and regardless of TransmitEnabled, so the
      // remote can be paused even while it is holding this side.
      if (p.PendingControl != 0) {
        Pc().Out(p.BaseAddress + Uart::kData, p.PendingControl);
        p.PendingControl = 0;
      } else if (p.TxHead != p.TxTail && p.TransmitEnabled) {
        Pc().Out(p.BaseAddress + Uart::kData, p.TxBuffer[p.TxTail]);
        p.TxTail = Next(p.TxTail, p.TxSize);
      } else {
        // Reached with an empty ring and also with queued bytes under a hold. No further
        // transmitter interrupt will follow, so the next byte has to be written by ComSendChar,
        // SendControl or ComStartTransmit.
        p.TransmitIdle = true;
      }
    } else if (id == Uart::kIirModemStatus) {
      // Reading the register also clears this interrupt. Transmission resumes only when no line
      // hold and no XOFF is left, and ComStartTransmit is called only on that change.
      p.ModemStatus = Pc().In(p.BaseAddress + Uart::kModemStatus);
      ComputeHolds(p);
      if (p.CtsHold || p.DsrHold || p.DcdHold || p.XoffReceived)
        p.TransmitEnabled = false;
      else if (!p.TransmitEnabled)
        ComStartTransmit(port);
    } else {
      return;
    }
  }
}

// The buffers the driver allocated itself go back; a caller's stay.
void ReleaseBuffers(ComPort& p) {
  // The block is returned with the size field's present value, so RxSize and TxSize must not
  // change while the port is open. Clearing the pointer makes the next open allocate again.
  if (p.RxOwned && p.RxBuffer) {
    HeapRelease(p.RxBuffer, p.RxSize);
    p.RxBuffer = nullptr;
  }
  if (p.TxOwned && p.TxBuffer) {
    HeapRelease(p.TxBuffer, p.TxSize);
    p.TxBuffer = nullptr;
  }
}

// ComOpen's checks of what it is asked for, in their order: the first
// failing one's code.
std::uint8_t CheckOpenArguments(const ComPort& p, std::uint32_t baud, std::uint16_t dataBits,
                                std::uint16_t stopBits, char parity) {
  // The lower limit also keeps a zero speed from reaching the division in SetLineFormat. Parity
  // must already be in upper case.
  if (baud < 50 || baud > 115200) return ComOpenBadSpeed;
  if (dataBits < 5 || dataBits > 8) return ComOpenBadDataBits;
  if (stopBits < 1 || stopBits > 2) return ComOpenBadStopBits;
  if (parity != 'N' && parity != 'O' && parity != 'E' && parity != '1' && parity != '0') return ComOpenBadParity;
  if (p.RxSize < kMinBuffer || p.RxSize > kMaxBuffer || p.TxSize < kMinBuffer || p.TxSize > kMaxBuffer)
    return ComOpenBadBufferSize;
  return ComOpenOk;
}

// Decides which buffers the driver allocates (RxOwned, TxOwned) and whether
// the heap has room. Both must fit at the same time: the receive buffer is
// taken for the moment while the transmit buffer is sized.
std::uint8_t SizeBuffers(ComPort& p) {
  p.RxOwned = false;
  p.TxOwned = false;
  std::uint8_t code = ComOpenOk;
  std::uint8_t* reserved = nullptr;
  if (p.RxBuffer == nullptr) {
    // With 3000 bytes free in one block and both sizes 2048, the receive buffer fits but leaves at
    // most 952 there, so the transmit check fails unless another block is big enough.
    if (HeapLargestFree() < p.RxSize) {
      code = ComOpenNoMemory;
    } else {
      reserved = HeapGet(p.RxSize);
      p.RxOwned = true;
    }
  }
  if (code == ComOpenOk && p.TxBuffer == nullptr) {
    if (HeapLargestFree() < p.TxSize)
      code = ComOpenNoMemory;
    else
      p.TxOwned = true;
  }
  // Given back on success too, so a later failure to find a UART leaves nothing allocated;
  // TakeBuffers does the lasting allocation.
  if (reserved != nullptr) HeapRelease(reserved, p.RxSize);
  return code;
}

// Both rings, allocated where the caller gave none, and empty.
void TakeBuffers(ComPort& p) {
  if (p.RxBuffer == nullptr) p.RxBuffer = HeapGet(p.RxSize);
  p.RxHead = p.RxTail = 0;
  if (p.TxBuffer == nullptr) p.TxBuffer = HeapGet(p.TxSize);
  p.TxHead = p.TxTail = 0;
}

// The divisor for the speed, then the data bits, stop bits and parity.
void SetLineFormat(std::uint16_t base, std::uint32_t baud, std::uint16_t dataBits, std::uint16_t stopBits,
                   char parity) {
  std::uint32_t divisor = UartClock / baud;
  // While the DLAB bit is set, the data and interrupt enable addresses reach the divisor instead.
  // The last write of this function clears it, and until then no data can be moved.
  Pc().Out(base + Uart::kLineControl, Uart::kLcrDlab);
  Pc().Out(base + Uart::kDivisorHigh, static_cast<std::uint8_t>(divisor >> 8));
  Pc().Out(base + Uart::kDivisorLow, static_cast<std::uint8_t>(divisor & 0xFF));

  // The word length is coded from 0 for 5 bits to 3 for 8 bits; 8 data bits, no parity and one
  // stop bit therefore give 3.
  std::uint8_t lcr = static_cast<std::uint8_t>(dataBits - 5);
  if (stopBits == 2) lcr |= Uart::kLcrTwoStopBits;
  switch (parity) {
    case 'O': lcr |= Uart::kLcrParity; break;
    case 'E': lcr |= Uart::kLcrParity | Uart::kLcrEvenParity; break;
    case '1': lcr |= Uart::kLcrParity | Uart::kLcrStickParity; break;  // mark
    case '0': lcr |= Uart::kLcrParity | Uart::kLcrStickParity | Uart::kLcrEvenParity; break;  // space
    default: break;
  }
  Pc().Out(base + Uart::kLineControl, lcr);
}

// Joins the slot that already serves the port's vector, or takes the first
// free one: the vector hooked and the IRQ line unmasked. Joining leaves
// interrupts disabled for the rest of the open. False when no slot is free.
bool EnterSlot(std::uint16_t port) {
  ComPort& p = ComPorts[port];
  std::uint8_t join = 0, free_slot = 0;
  for (std::uint8_t k = 1; k <= 4; ++k) {
    // The whole table is searched for a slot on the same vector before a free one is used, since
    // hooking a vector twice would save this driver's own handler as the previous one.
    if (IrqShares[k].PortCount > 0 && IrqShares[k].VectorNo == p.VectorNo) {
      join = k;
      break;
    }
    if (IrqShares[k].PortCount == 0 && free_slot == 0) free_slot = k;
  }
  if (join != 0) {
    IrqShare& slot = IrqShares[join];
    // The shared vector is already live: an interrupt from the other port would make ComService
    // visit this one while it is only half set up.
    Pc().DisableInterrupts();
    slot.PortCount += 1;
    slot.Ports[slot.PortCount] = port;
    p.ShareIndex = join;
    return true;
  }
  if (free_slot == 0) return false;
  IrqShare& slot = IrqShares[free_slot];
  p.ShareIndex = free_slot;
  slot.PortCount = 1;
  slot.Ports[1] = port;
  slot.VectorNo = p.VectorNo;
  slot.SavedVector = Pc().GetVector(p.VectorNo);
  Pc().SetVector(p.VectorNo, kSlotHandlers[free_slot]);
  // A clear bit lets the line through. Only this line's bit changes: for IRQ 4 that is 10h. The
  // vector is set before this, so the first interrupt finds the handler.
  std::uint8_t mask = Pc().In(kPicMask);
  Pc().Out(kPicMask, static_cast<std::uint8_t>(mask & ~(1u << p.IrqLine)));
  return true;
}

// EnterSlot's mirror: the last port to leave a slot masks the IRQ line and
// puts the saved vector back.
void LeaveSlot(std::uint16_t port) {
  ComPort& p = ComPorts[port];
  IrqShare& slot = IrqShares[p.ShareIndex];
  for (std::uint16_t i = 1; i <= slot.PortCount; ++i) {
    if (slot.Ports[i] != port) continue;
    // The last entry fills the gap, keeping positions 1 to PortCount in use: removing port 1 from
    // 1, 3 leaves 3 in position 1.
    slot.Ports[i] = slot.Ports[slot.PortCount];
    slot.PortCount -= 1;
    break;
  }
  if (slot.PortCount == 0) {
    // Masked before the vector goes back, so the line cannot raise an interrupt into the restored
    // handler.
    std::uint8_t mask = Pc().In(kPicMask);
    Pc().Out(kPicMask, static_cast<std::uint8_t>(mask | (1u << p.IrqLine)));
    Pc().SetVector(slot.VectorNo, slot.SavedVector);
  }
}

// Drain, then stop the UART and leave the interrupt slot.
void Close(std::uint16_t port, bool drop_line) {
  if (!ValidPort(port)) return;
  ComPort& p = ComPorts[port];
  if (!p.IsOpen) return;

  std::uint32_t count = ComTimeout;
  std::uint16_t last_tail = p.TxTail;
  // The limit is on standing still, not on the whole drain: the count starts again whenever the
  // tail moves. A port held by XOFF or a modem line gives up after 1000 waits and loses what is
  // queued.
  while (p.TxHead != p.TxTail && count > 0) {
    --count;
    Pc().Delay(1);
    if (p.TxTail != last_tail) {
      last_tail = p.TxTail;
      count = ComTimeout;
    }
  }
  if (p.TxHead != p.TxTail) p.LineStatus = TxTimeoutStatus;

  // The UART's interrupts stop first, then the slot is left, and only then are the buffers freed;
  // otherwise the interrupt routine could still use released memory.
  Pc().Out(p.BaseAddress + Uart::kInterruptEnable, 0);
  if (drop_line) Pc().Out(p.BaseAddress + Uart::kModemControl, 0);

  LeaveSlot(port);
  ReleaseBuffers(p);
  p.IsOpen = false;
}

}  // namespace

// Overwrites the whole port table without closing or freeing anything, so it must not run while a
// port is open. Flow options and buffers set in ComPorts beforehand are lost too.
void ComInit() {
  for (std::uint16_t port = 1; port <= 4; ++port) {
    ComPort p;
    p.IrqLine = ComIrqTable[port];
    p.VectorNo = ComVectorTable[port];
    p.BaseAddress = ComBaseTable[port];
    ComPorts[port] = p;
  }
  for (IrqShare& slot : IrqShares) slot = IrqShare{};
  ComOpenError = ComOpenOk;
  g_previous_exit = runtime::ExitProc();
  runtime::SetExitProc(ComExit);
}

// Checks against the port's present buffer sizes and leaves ComOpenError as it was.
std::uint8_t ComOpenArgumentsError(std::uint16_t port, std::uint32_t baud, std::uint16_t dataBits,
                                   std::uint16_t stopBits, char parity) {
  if (!ValidPort(port)) return ComOpenBadPort;
  if (parity >= 'a' && parity <= 'z') parity = static_cast<char>(parity - 'a' + 'A');
  return CheckOpenArguments(ComPorts[port], baud, dataBits, stopBits, parity);
}

bool ComOpen(std::uint16_t port, std::uint32_t baud, std::uint16_t dataBits, std::uint16_t stopBits,
             char parity) {
  if (!ValidPort(port)) {
    ComOpenError = ComOpenBadPort;
    return false;
  }
  ComPort& p = ComPorts[port];
  std::uint16_t base = p.BaseAddress;
  // An open port is closed, drain included, before the new arguments are checked, so a failed
  // reopen leaves it closed.
  if (p.IsOpen) {
    ComClose(port);
  } else {
    Pc().Out(base + Uart::kInterruptEnable, 0);
    Pc().Out(base + Uart::kModemControl, 0);
  }

  if (parity >= 'a' && parity <= 'z') parity = static_cast<char>(parity - 'a' + 'A');
  ComOpenError = CheckOpenArguments(p, baud, dataBits, stopBits, parity);
  if (ComOpenError == ComOpenOk) ComOpenError = SizeBuffers(p);
  // Asked last, after the arguments and the heap. An address where nothing answers typically reads
  // FFh, which has these bits set.
  if (ComOpenError == ComOpenOk && (Pc().In(base + Uart::kInterruptId) & Uart::kIirUnusedBits) != 0)
    ComOpenError = ComOpenNoUart;
  if (ComOpenError != ComOpenOk) return false;

  TakeBuffers(p);
  SetLineFormat(base, baud, dataBits, stopBits, parity);
  // These reads also clear conditions and a received byte left from before, which would otherwise
  // raise interrupts at once or show up as input.
  p.LineStatus = Pc().In(base + Uart::kLineStatus);
  p.ModemStatus = Pc().In(base + Uart::kModemStatus);
  Pc().In(base + Uart::kData);
  p.XoffReceived = false;
  p.TransmitIdle = true;
  p.RemoteMaySend = true;

  if (!EnterSlot(port)) {
    // The built-in tables cannot get here (four ports, two vectors), but the
    // port must not stay half open: its buffers go back.
    ComOpenError = ComOpenNoSlot;
    ReleaseBuffers(p);
    return false;
  }

  p.IsOpen = true;
  // OUT2 connects the UART's interrupt output to the controller on a PC, so without it no byte
  // would arrive. Enabling processor interrupts below also ends the disabled stretch begun by
  // joining a shared slot.
  Pc().Out(base + Uart::kModemControl, kMcrOpen);
  Pc().Out(base + Uart::kInterruptEnable, Uart::kIerAll);
  Pc().EnableInterrupts();

  ComputeHolds(p);
  // A port may open already held; queued bytes then wait until a modem status interrupt finds the
  // lines up.
  p.TransmitEnabled = !p.CtsHold && !p.DsrHold && !p.DcdHold;
  return p.IsOpen && ComOpenError == ComOpenOk;
}

void ComService(std::uint8_t slot_number) {
  // Lets other devices interrupt during the service; the controller holds back this line and lower
  // priorities until the end-of-interrupt command.
  Pc().EnableInterrupts();
  IrqShare& slot = IrqShares[slot_number];
  if (slot.PortCount > 0) {
    // Starts one position further each time so no port is always served last: with two ports the
    // orders alternate between 2, 1 and 1, 2. The wrap also repairs a LastStart left too high when
    // a port leaves.
    slot.LastStart += 1;
    if (slot.LastStart > slot.PortCount) slot.LastStart = 1;
    std::uint16_t i = slot.LastStart;
    do {
      ServePort(slot.Ports[i]);
      i += 1;
      if (i > slot.PortCount) i = 1;
    } while (i != slot.LastStart);
  }
  // Disabled again before the command, so the same line cannot re-enter the handler before it
  // returns.
  Pc().DisableInterrupts();
  Pc().Out(kPicCommand, kEndOfInterrupt);
}

void ComHandler1() { ComService(1); }
void ComHandler2() { ComService(2); }
void ComHandler3() { ComService(3); }
void ComHandler4() { ComService(4); }

// Does not look at the holds; the caller must have checked them. One byte is enough to restart the
// chain, as its transmitter-empty interrupt fetches the next. If the transmitter is busy, that
// interrupt is already on its way.
void ComStartTransmit(std::uint16_t port) {
  ComPort& p = ComPorts[port];
  p.TransmitEnabled = true;
  Pc().DisableInterrupts();
  if (p.TxHead != p.TxTail && p.TransmitIdle) {
    Pc().Out(p.BaseAddress + Uart::kData, p.TxBuffer[p.TxTail]);
    p.TxTail = Next(p.TxTail, p.TxSize);
    p.TransmitIdle = false;
  }
  Pc().EnableInterrupts();
}

void ComPauseRemote(std::uint16_t port) {
  ComPort& p = ComPorts[port];
  // RemoteMaySend makes repeated calls harmless: bytes still arriving above the limit do not each
  // send another XOFF.
  if (!p.RemoteMaySend) return;
  if (p.SendXonXoff) SendControl(p, XoffChar);
  if (p.DtrFlow) ComSetDtr(port, false);
  if (p.RtsFlow) ComSetRts(port, false);
  p.RemoteMaySend = false;
}

void ComResumeRemote(std::uint16_t port) {
  ComPort& p = ComPorts[port];
  if (p.RemoteMaySend) return;
  if (p.SendXonXoff) SendControl(p, XonChar);
  // The flag is the interrupt routine's too: were it let in between DTR or
  // RTS going up and the flag, the bytes that came at once would find the
  // remote still paused and never pause it again as the buffer fills.
  Pc().DisableInterrupts();
  if (p.DtrFlow) ComSetDtr(port, true);
  if (p.RtsFlow) ComSetRts(port, true);
  p.RemoteMaySend = true;
  Pc().EnableInterrupts();
}

// Changes one bit and writes the others back, OUT2 among them. It leaves the interrupt state
// alone, so ComResumeRemote can call it with interrupts disabled.
void ComSetDtr(std::uint16_t port, bool on) {
  std::uint16_t mcr = ComPorts[port].BaseAddress + Uart::kModemControl;
  std::uint8_t value = Pc().In(mcr);
  Pc().Out(mcr, static_cast<std::uint8_t>(on ? value | Uart::kMcrDtr : value & ~Uart::kMcrDtr));
}

void ComSetRts(std::uint16_t port, bool on) {
  std::uint16_t mcr = ComPorts[port].BaseAddress + Uart::kModemControl;
  std::uint8_t value = Pc().In(mcr);
  Pc().Out(mcr, static_cast<std::uint8_t>(on ? value | Uart::kMcrRts : value & ~Uart::kMcrRts));
}

bool ComSendChar(std::uint16_t port, std::uint8_t byte) {
  // A closed port has no buffer to queue into.
  if (!ValidPort(port) || !ComPorts[port].IsOpen) return false;
  ComPort& p = ComPorts[port];
  std::uint32_t count = ComTimeout;
  while (Next(p.TxHead, p.TxSize) == p.TxTail && count > 0) {
    Pc().Delay(1);
    --count;
  }
  // Room that came with the very last wait still takes the byte.
  if (Next(p.TxHead, p.TxSize) == p.TxTail) {
    p.LineStatus = TxTimeoutStatus;
    return false;
  }
  // The test and the queueing must be one step: if the transmitter fell idle in between, the byte
  // would sit in the ring with no interrupt coming to send it.
  Pc().DisableInterrupts();
  if (p.TransmitEnabled && p.TransmitIdle) {
    Pc().Out(p.BaseAddress + Uart::kData, byte);
    p.TransmitIdle = false;
  } else {
    p.TxBuffer[p.TxHead] = byte;
    p.TxHead = Next(p.TxHead, p.TxSize);
  }
  Pc().EnableInterrupts();
  return true;
}

bool ComReadChar(std::uint16_t port, std::uint8_t& byte) {
  if (!ValidPort(port) || !ComPorts[port].IsOpen) return false;
  ComPort& p = ComPorts[port];
  bool taken = false;
  if (p.RxHead != p.RxTail) {
    // The byte is copied before the tail moves; until then its place counts as occupied and the
    // interrupt routine cannot overwrite it. With nothing waiting, the caller's byte is left
    // unchanged.
    byte = p.RxBuffer[p.RxTail];
    Pc().DisableInterrupts();
    p.RxTail = Next(p.RxTail, p.RxSize);
    Pc().EnableInterrupts();
    taken = true;
  }
  if (!p.RemoteMaySend && (p.SendXonXoff || p.RtsFlow || p.DtrFlow)) {
    Pc().DisableInterrupts();
    std::uint16_t count = Count(p.RxHead, p.RxTail, p.RxSize);
    Pc().EnableInterrupts();
    // Resumes below half full, well under the three-quarter pause limit, so the remote is not
    // switched at every byte: with 2048 bytes it stops above 1536 and restarts at 1023. This is
    // checked even when no byte was taken.
    if (count < p.RxSize / 2) ComResumeRemote(port);
  }
  return taken;
}

// Counts the ring only; a byte already in the UART or a waiting XON or XOFF is not included, so 0
// does not mean the line is quiet.
std::uint16_t ComTxCount(std::uint16_t port) {
  if (!ValidPort(port)) return 0;
  ComPort& p = ComPorts[port];
  Pc().DisableInterrupts();
  std::uint16_t count = Count(p.TxHead, p.TxTail, p.TxSize);
  Pc().EnableInterrupts();
  return count;
}

std::uint16_t ComRxCount(std::uint16_t port) {
  if (!ValidPort(port)) return 0;
  ComPort& p = ComPorts[port];
  Pc().DisableInterrupts();
  std::uint16_t count = Count(p.RxHead, p.RxTail, p.RxSize);
  Pc().EnableInterrupts();
  return count;
}

void ComPurgeOutput(std::uint16_t port) {
  if (!ValidPort(port) || !ComPorts[port].IsOpen) return;
  ComPort& p = ComPorts[port];
  Pc().DisableInterrupts();
  // Leaves PendingControl alone, so an XON or XOFF waiting to go out is still sent.
  p.TxTail = p.TxHead;
  Pc().EnableInterrupts();
}

void ComPurgeInput(std::uint16_t port) {
  if (!ValidPort(port) || !ComPorts[port].IsOpen) return;
  ComPort& p = ComPorts[port];
  Pc().DisableInterrupts();
  p.RxHead = 0;
  p.RxTail = 0;
  Pc().EnableInterrupts();
  // The ring is now empty, so a paused remote may send again; nothing happens if it was not
  // paused.
  ComResumeRemote(port);
}

void ComClose(std::uint16_t port) { Close(port, true); }

void ComCloseKeepLine(std::uint16_t port) { Close(port, false); }

void ComExit() {
  // Ports that are not open return at once from the close, so all four can be tried.
  for (std::uint16_t port = 1; port <= 4; ++port) ComClose(port);
  runtime::SetExitProc(g_previous_exit);
}

}  // namespace console
