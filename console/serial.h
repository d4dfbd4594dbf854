// The door's own interrupt-driven driver for 8250 UARTs on COM1 to COM4.
// One receive and one transmit ring buffer per port, filled and drained by
// the interrupt routine; XON/XOFF and CTS/DSR/carrier holds on the way out,
// XON/XOFF, RTS and DTR to pause the remote on the way in; ports that share
// a vector are served in turn from one interrupt slot.
//
// Everything is done register by register through the machine's ports, the
// interrupt vectors and the master interrupt controller. The foreground
// disables interrupts around each ring index or flag that the interrupt
// routine also changes.
//
// Ring buffers: empty when head equals tail; a buffer of N bytes holds at
// most N - 1. The receive head and the transmit tail move in the interrupt
// routine (the receive head also in ComPurgeInput, the transmit tail also
// in ComPurgeOutput); the receive tail and the transmit head in the
// foreground.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine.h"
#include "platform/uart_registers.h"

namespace console {

inline constexpr std::array<std::uint16_t, 5> ComBaseTable = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr std::array<std::uint8_t, 5> ComIrqTable = {0, 4, 3, 4, 3};
inline constexpr std::array<std::uint8_t, 5> ComVectorTable = {0, 0x0C, 0x0B, 0x0C, 0x0B};
// The dividend of the baud-rate divisor.
inline constexpr std::uint32_t UartClock = platform::UartRegisters::kClockHz;
// 1-millisecond waits after which a transmit wait gives up.
inline constexpr std::uint32_t ComTimeout = 1000;

inline constexpr std::uint8_t XonChar = 0x11;
inline constexpr std::uint8_t XoffChar = 0x13;
// LineStatus values the driver sets itself.
inline constexpr std::uint8_t RxOverflowStatus = 0x02;
inline constexpr std::uint8_t TxTimeoutStatus = 0x80;

struct ComPort {
  bool IsOpen = false;
  std::uint8_t ShareIndex = 0;  // IrqShares slot serving the port while open
  std::uint8_t IrqLine = 0;
  std::uint8_t VectorNo = 0;
  std::uint16_t BaseAddress = 0;
  // Last LSR read; also 2 when a received byte was lost to a full buffer,
  // 80h when a transmit or drain wait timed out.
  std::uint8_t LineStatus = 0;
  std::uint8_t ModemStatus = 0;  // last MSR read
  bool HonourXonXoff = false;    // XOFF received stops transmission, XON resumes it
  bool HoldOnCts = false;
  bool HoldOnDsr = false;
  bool HoldOnDcd = false;
  bool SendXonXoff = false;  // pause the remote with XOFF, resume with XON
  bool RtsFlow = true;       // pause the remote by dropping RTS
  bool DtrFlow = false;      // pause the remote by dropping DTR
  bool KeepFlowChars = true;  // received XON and XOFF are stored like data
  bool TransmitEnabled = true;
  bool RemoteMaySend = true;
  bool XoffReceived = false;
  bool CtsHold = false;
  bool DsrHold = false;
  bool DcdHold = false;
  // The last transmitter-empty interrupt found nothing to send, so the next
  // byte must be written straight to the UART.
  bool TransmitIdle = true;
  std::uint8_t PendingControl = 0;  // XON or XOFF waiting to go out first; 0 = none
  std::uint8_t* RxBuffer = nullptr;
  std::uint16_t RxSize = 2048;
  std::uint16_t RxHead = 0;
  std::uint16_t RxTail = 0;
  std::uint8_t* TxBuffer = nullptr;
  std::uint16_t TxSize = 2048;
  std::uint16_t TxHead = 0;
  std::uint16_t TxTail = 0;
  bool RxOwned = true;  // the driver allocated RxBuffer and frees it at close
  bool TxOwned = true;
};

struct IrqShare {
  std::uint8_t PortCount = 0;  // open ports on this vector; 0 = slot free
  std::uint8_t VectorNo = 0;
  platform::InterruptHandler SavedVector = nullptr;  // the handler installed before
  std::uint16_t LastStart = 1;  // list position the previous interrupt began at
  std::array<std::uint16_t, 5> Ports{};  // positions 1..4: port numbers
};

// Indexed 1..4; element 0 is unused.
extern std::array<ComPort, 5> ComPorts;
extern std::array<IrqShare, 5> IrqShares;
// ComOpen's result codes.
inline constexpr std::uint8_t ComOpenOk = 0;
inline constexpr std::uint8_t ComOpenBadPort = 1;        // not 1..4
inline constexpr std::uint8_t ComOpenBadSpeed = 2;       // below 50 or above 115200
inline constexpr std::uint8_t ComOpenBadDataBits = 3;    // not 5..8
inline constexpr std::uint8_t ComOpenBadStopBits = 4;    // not 1..2
inline constexpr std::uint8_t ComOpenBadParity = 5;      // not N, O, E, 1, 0
inline constexpr std::uint8_t ComOpenBadBufferSize = 6;  // below 2 or above 32767
inline constexpr std::uint8_t ComOpenNoMemory = 7;       // not enough heap for both buffers
inline constexpr std::uint8_t ComOpenNoUart = 8;         // IIR bits 3 to 7 not all clear
inline constexpr std::uint8_t ComOpenNoSlot = 9;         // no interrupt slot free
// Result of the last ComOpen.
extern std::uint8_t ComOpenError;
// What a ComOpen code means, in a few words: "no UART at that address".
const char* ComOpenErrorText(int code);

// Start-up: every port and slot to its defaults; hooks ComExit.
void ComInit();
bool ComOpen(std::uint16_t port, std::uint32_t baud, std::uint16_t dataBits, std::uint16_t stopBits,
             char parity);
// What ComOpen would say of its arguments before it looks for the UART:
// ComOpenOk, or the code of the first check that fails. Opens nothing.
std::uint8_t ComOpenArgumentsError(std::uint16_t port, std::uint32_t baud, std::uint16_t dataBits,
                                   std::uint16_t stopBits, char parity);
// Drains, stops the UART's interrupts and drops DTR, RTS and OUT2.
void ComClose(std::uint16_t port);
// Drains and stops the UART's interrupts; DTR and RTS stay up.
void ComCloseKeepLine(std::uint16_t port);
// False when no room came in the transmit buffer for ComTimeout ms.
bool ComSendChar(std::uint16_t port, std::uint8_t byte);
bool ComReadChar(std::uint16_t port, std::uint8_t& byte);
std::uint16_t ComTxCount(std::uint16_t port);
void ComPurgeInput(std::uint16_t port);
// Discards the output still queued (a byte already in the UART goes on).
void ComPurgeOutput(std::uint16_t port);
// The receive count, read with interrupts disabled.
std::uint16_t ComRxCount(std::uint16_t port);
// Exit procedure: closes every port still open, then hands on.
void ComExit();

// Internal steps, public for the interrupt entries and for tests.
void ComSetDtr(std::uint16_t port, bool on);
void ComSetRts(std::uint16_t port, bool on);
void ComStartTransmit(std::uint16_t port);
void ComPauseRemote(std::uint16_t port);
void ComResumeRemote(std::uint16_t port);
void ComService(std::uint8_t slot);
void ComHandler1();
void ComHandler2();
void ComHandler3();
void ComHandler4();

}  // namespace console
