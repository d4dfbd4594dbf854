#include "console/console_io.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "console/serial.h"
#include "console/local_screen.h"
#include "console/session_clock.h"
#include "environment/door_info.h"
#include "environment/journal.h"
#include "environment/switches.h"
#include "environment/text_utils.h"
#include "platform/console_device.h"
#include "platform/cp437.h"
#include "platform/host_failure.h"
#include "platform/machine.h"
#include "platform/serial_hardware.h"
#include "platform/serial_line.h"
#include "platform/uart8250.h"
#include "platform/uart_registers.h"
#include "runtime/console_io.h"
#include "runtime/crt.h"
#include "runtime/system.h"
#include "session/clock_text.h"

namespace console {
namespace {

using environment::Door;
using environment::NumText;

constexpr char kCr = 13, kLf = 10, kBs = 8, kBel = 7, kEsc = 27;
// How long a character waits for the line; once the session ends for a
// limit, how long all that is left waits in all.
constexpr std::int32_t kDrainLimitS = 16;
// A line that has taken no byte for this long holds the output back (the
// caller's XOFF, a hold, a line that does not drain): from then on the
// time limit and the inactivity watch count while the output waits.
constexpr std::uint64_t kHeldMs = 1000;
// Output held this long outside a key wait is the inactivity end: as long
// as a prompt may go unanswered.
constexpr std::uint64_t kHoldLimitMs = static_cast<std::uint64_t>(kInactivityLimitS) * 1000;

struct ConsoleState {
  bool mirror_open = false;
  std::uint8_t port = 0;  // the caller's port once OpenCallerPort opened it
  std::uint16_t sync_delay_ms = 0;
  runtime::ExitProcedure previous_exit = nullptr;
  runtime::StopProcedure previous_stop = nullptr;
  InactivityWatch* watch = nullptr;  // the key wait's window while one runs
  // The output the line has not taken: since when, and where the transmit
  // ring's tail stood then (it moves with every byte the line takes).
  bool holding = false;
  std::uint64_t held_since_ms = 0;
  std::uint16_t tail_seen = 0;
  // The session ends for its time limit or inactivity (StartLimitEnd).
  bool limit_end = false;
  std::int32_t limit_end_started = 0;
  // Where the session is, for the journal: the text going out, or a key
  // awaited.
  const ShortText* sending = nullptr;
  bool waiting = false;
  // A byte taken from the line to look at and not used yet: the next key.
  std::optional<std::uint8_t> held_byte;
  // The last key came from the line (not the local keyboard).
  bool key_from_line = false;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// Sets a field of the state for as long as it lives, however the block ends.
template <typename T>
class Marked {
 public:
  Marked(T& field, T value) : field_(field), saved_(field) { field_ = value; }
  ~Marked() { field_ = saved_; }
  Marked(const Marked&) = delete;
  Marked& operator=(const Marked&) = delete;

 private:
  T& field_;
  T saved_;
};

// A text on one line: line breaks and bells become blanks, and blanks at
// its ends go.
ShortText OneLine(const ShortText& text) {
  ShortText line = text;
  for (std::size_t i = 0; i < line.Length(); ++i)
    if (static_cast<unsigned char>(line[i]) < 32 && line[i] != kEsc) line[i] = ' ';
  return environment::TrimChar('B', ' ', line);
}

// --- The caller's line: the serial driver's steps, each where the console
// takes it. Only reached with the caller's port open.

constexpr std::uint16_t kCallerRxSize = 4000, kCallerTxSize = 2000;

std::uint8_t LinePort() { return State().port; }

// Carrier detect: bit 7 of the UART's modem-status register, read straight
// from the hardware rather than from the driver's last look at it. A
// hang-up signal is the carrier gone too.
bool LineHasCarrier() {
  using Uart = platform::UartRegisters;
  bool carrier = (platform::M().In(ComPorts[LinePort()].BaseAddress + Uart::kModemStatus) & Uart::kMsrCarrier) != 0;
  return carrier && !platform::Machine::HangUpSeen();
}
std::uint16_t LineQueued() { return ComTxCount(LinePort()); }
bool LineHasInput() { return State().held_byte.has_value() || ComRxCount(LinePort()) > 0; }
// What the caller has not taken goes nowhere.
void LineDropOutput() { ComPurgeOutput(LinePort()); }
// The result is not looked at: a character the line would not take in
// time is lost without notice.
void LineSend(char c) { ComSendChar(LinePort(), static_cast<std::uint8_t>(c)); }
std::optional<std::uint8_t> LineReceive() {
  if (std::optional<std::uint8_t> held = State().held_byte) {
    State().held_byte.reset();
    return held;
  }
  std::uint8_t byte = 0;
  if (ComReadChar(LinePort(), byte)) return byte;
  return std::nullopt;
}
// The next byte only if it came with the one just taken (it is waiting
// already); one that is not wanted stays the next byte.
std::optional<std::uint8_t> LineTakeIf(bool (*wanted)(std::uint8_t)) {
  std::optional<std::uint8_t> byte = LineReceive();
  if (byte && !wanted(*byte)) {
    State().held_byte = byte;
    return std::nullopt;
  }
  return byte;
}
void LinePurge() {
  State().held_byte.reset();
  ComPurgeInput(LinePort());
}
// The port's settings before the open. Without DteLock, CTS also holds
// output and DTR pauses the caller; RtsFlow is on from ComInit either way.
void LineConfigure(std::uint8_t port, bool dte_lock) {
  ComPort& p = ComPorts[port];
  p.RxSize = kCallerRxSize;
  p.TxSize = kCallerTxSize;
  p.HonourXonXoff = true;
  p.SendXonXoff = true;
  p.KeepFlowChars = false;
  if (!dte_lock) {
    p.HoldOnCts = true;
    p.DtrFlow = true;
    p.RtsFlow = true;
  }
}
// The caller's line format: 8 data bits, 1 stop bit, no parity.
constexpr std::uint16_t kDataBits = 8, kStopBits = 1;
constexpr char kParity = 'N';
// ComOpen in that format: 0, or ComOpenError.
int LineOpen(std::uint8_t port, std::uint16_t speed) {
  if (ComOpen(port, speed, kDataBits, kStopBits, kParity)) return 0;
  return ComOpenError;
}
// A socket has no modem behind it: a modem's command bytes would only show
// on the caller's screen. A tty or pty (which may lead to a modem emulator)
// takes them.
bool LineHasModem() {
  const platform::SerialLine* line = platform::M().serial().line(LinePort());
  return line == nullptr || line->Kind() != platform::LineKind::kSocket;
}
// The door waits for the caller: once all it sent has gone to the line, a
// line whose caller waits for go-ahead is told (a telnet line sends GA).
// Asked on every pass of a key wait; the line says it once per output.
void LinePromptWaits() {
  platform::SerialHardware& serial = platform::M().serial();
  const platform::Uart8250* uart = serial.uart(LinePort());
  if (LineQueued() != 0 || uart == nullptr || uart->holding()) return;
  if (platform::SerialLine* line = serial.line(LinePort())) line->PromptWaits();
}
// Drain, stop interrupting; DTR and RTS stay up for the BBS.
void LineCloseKeepLine() { ComCloseKeepLine(LinePort()); }
// Drain, stop interrupting, DTR and RTS dropped: the modem lets the call go.
void LineCloseDropDtr() { ComClose(LinePort()); }

// While the line does not take the output: once it has been held back for
// a second, the session's limits count as they do at a prompt. In a key
// wait (the warning's bells and text held back) its window still ends at
// its deadline; elsewhere, output held as long as a prompt may go
// unanswered is the inactivity end. Gives the milliseconds until the next
// step of the hold, if it has one.
std::optional<std::uint64_t> WatchHold() {
  ConsoleState& s = State();
  std::uint64_t now = platform::M().Ticks();
  std::uint16_t tail = ComPorts[LinePort()].TxTail;
  if (!s.holding || tail != s.tail_seen) {
    s.holding = true;
    s.held_since_ms = now;
    s.tail_seen = tail;
  }
  std::uint64_t held = now - s.held_since_ms;
  if (held < kHeldMs) return kHeldMs - held;
  CheckTimeLimit();
  if (s.watch != nullptr) {
    CheckLogOff(*s.watch);
    return std::nullopt;
  }
  if (held >= kHoldLimitMs) LogOffForInactivity("output held back for 3 minutes");
  return kHoldLimitMs - held;
}

// Before a character goes to a caller: wait until the line has taken the
// previous one (at most 16 seconds), watching the carrier and, while the
// output is held back, the session's limits. Once the session ends for a
// limit, or is stopped while it ends, the wait is bounded in all and then
// what is left is dropped. The wait sleeps until the line moves or the
// clock's next second, when each of these bounds can next be reached.
void AwaitLine(std::int32_t started) {
  ConsoleState& s = State();
  platform::Machine& m = platform::M();
  for (;;) {
    if (!LineHasCarrier()) EndForLostCarrier();
    if (LineQueued() == 0) {
      s.holding = false;
      return;
    }
    std::uint64_t wake = m.MsToNextSecond();
    if (runtime::StoppedWhileEnding() ||
        (s.limit_end && session::SecondsSince(s.limit_end_started) >= kDrainLimitS)) {
      LineDropOutput();
      return;
    }
    if (!s.limit_end) {
      if (session::SecondsSince(started) >= kDrainLimitS) return;
      if (std::optional<std::uint64_t> next = WatchHold()) wake = std::min(wake, *next);
    }
    m.Idle(static_cast<std::uint32_t>(wake));
  }
}

// A pass of the key wait that found nothing sleeps until input comes or
// the next second at which one of its checks could act: the minutes left
// changing, the warning, the log-off, midnight's correction. Nothing else
// on the screen changes meanwhile, so an idle prompt wakes about once a
// minute.
void SleepUntilNextCheck(const InactivityWatch& watch) {
  platform::Machine& m = platform::M();
  // Input served in after this mark (by the looks below, or a clock read)
  // has left the descriptors that would wake the wait: then it must not sleep.
  const std::uint64_t mark = m.InputEvents();
  if (runtime::KeyPressedNow() || (PortIsOpen() && LineHasInput())) return;  // came meanwhile
  // The fraction first: if the second turns in between, the wait wakes
  // early and looks again, never late.
  std::uint64_t fraction_ms = m.MsToNextSecond();
  std::int32_t seconds = SecondsToNextCheck(watch, ClockSeconds());
  if (seconds == 0) return;
  std::uint64_t ms = fraction_ms + static_cast<std::uint64_t>(seconds - 1) * 1000;
  m.IdleUnlessInputSince(mark, static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, platform::kIdleBoundMs)));
}

void ToMirror(char c) {
  // The mirror is a DOS text file on CON, flushed after every character:
  // the byte reaches the console device at once.
  if (State().mirror_open) platform::M().console().Write(std::string_view(&c, 1));
}

// One key from the local keyboard, if it has one that maps; a key with no
// code is consumed and gives nothing.
std::optional<std::uint8_t> TakeLocalKey() {
  auto c = static_cast<std::uint8_t>(runtime::ReadKey());
  if (c != 0) return c;
  auto scan = static_cast<std::uint8_t>(runtime::ReadKey());
  if ((scan >= 15 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50) ||
      (scan >= 59 && scan <= 68) || (scan >= 71 && scan <= 73) || scan == 75 || scan == 77 ||
      (scan >= 79 && scan <= 127))
    return static_cast<std::uint8_t>(scan + 128);
  if (scan >= 128 && scan <= 140) return static_cast<std::uint8_t>(scan + 6);
  return std::nullopt;
}

// A stop the operating system asked for: a hang-up in a remote session is
// the carrier lost; anything else, and any stop of a local session, an
// orderly end.
void StopSession(platform::StopReason reason) {
  // A super-server that ends its child once the connection has closed
  // (socat, half a second later) finds the caller gone already: that end
  // is the carrier's.
  if (reason == platform::StopReason::kTerminate && PortIsOpen() && !LineHasCarrier()) EndForLostCarrier();
  environment::JournalStop(reason, PlaceForJournal());
  if (reason == platform::StopReason::kHangUp && PortIsOpen()) EndForLostCarrier();
  runtime::Halt(0);
}

// A terminal's key sequence (a cursor or function key: ESC [ or ESC O and
// the bytes up to its final one), when it arrives with its ESC, is one key,
// ESC, as a lone ESC is: no prompt takes it for a choice. Parameters are
// few; past that many the rest are keys of their own.
constexpr int kMostSequenceBytes = 16;

bool IsSequenceIntroducer(std::uint8_t b) { return b == '[' || b == 'O'; }
bool IsFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsSequenceByte(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

void TakeKeySequence() {
  std::optional<std::uint8_t> introducer = LineTakeIf(IsSequenceIntroducer);
  if (!introducer) return;
  if (*introducer == 'O') {
    LineTakeIf(IsFinalByte);
    return;
  }
  // ESC [: parameter and intermediate bytes (20h to 3Fh), then the final.
  for (int taken = 0; taken < kMostSequenceBytes; ++taken) {
    std::optional<std::uint8_t> b = LineTakeIf(IsSequenceByte);
    if (!b || IsFinalByte(*b)) return;
  }
}

bool IsCr(std::uint8_t b) { return b == kCr; }

// A client that keeps line mode sends each answer with its line end, the
// key and CR together: that CR answers nothing the caller has seen, so the
// next prompt does not take it. A line end that comes later, by itself, is
// a key like any other, and so is anything else typed ahead. Together is
// what the line had already given when the key was taken: what one read of
// the host brought in reaches the receive buffer at once.
void DropTrailingLineEnd(std::uint8_t key) {
  if (key == kCr || !State().key_from_line || !PortIsOpen()) return;
  LineTakeIf(IsCr);
}

char Upper(std::uint8_t key) {
  char c = static_cast<char>(key);
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The journal's failure line for a port that did not open with this
// ComOpen code (why, from the line that LISTARA_COMn names), and the cause
// of the end that follows.
void JournalPortFailure(std::uint8_t port, int open_error) {
  if (!environment::JournalKept()) return;
  std::string com = "COM" + std::to_string(port);
  std::string code = "Port open error: " + std::to_string(open_error);
  std::string text = com + " did not open: " + code + " (" + ComOpenErrorText(open_error) + ")";
  if (open_error == ComOpenNoUart && platform::HaveMachine())
    if (const platform::HostFailure* why = platform::M().serial().LineFailure(port))
      text += ": " + platform::HostTextLine(platform::DescribeHostFailure(*why));
  environment::JournalEventText("failure", text);
  environment::JournalEndCause(ShortText(com + " did not open (" + code + ")"));
}

}  // namespace

bool PortIsOpen() { return State().port != 0 && ComPorts[State().port].IsOpen; }

bool CarrierDetected() { return !PortIsOpen() || LineHasCarrier(); }

ShortText PlaceForJournal() {
  const ConsoleState& s = State();
  if (s.sending != nullptr) {
    ShortText shown = OneLine(*s.sending);
    if (!shown.Empty() || s.sending->Empty()) return " while sending \"" + shown + "\"";
    // Only control bytes (a transfer abort): shown as ^X, so the sysop sees which.
    ShortText carets;
    for (std::size_t i = 0; i < s.sending->Length(); ++i) {
      auto c = static_cast<unsigned char>((*s.sending)[i]);
      if (c < 32) carets = carets + "^" + ShortText(1, static_cast<char>(c + 64));
      else carets = carets + ShortText(1, static_cast<char>(c));
    }
    return " while sending the control bytes " + carets;
  }
  if (s.waiting) return " at the prompt \"" + OneLine(ScreenRowText(1, CursorCol() - 1, CursorRow())) + "\"";
  return {};
}

void EndForLostCarrier() {
  environment::JournalEndCause("carrier lost" + PlaceForJournal());
  runtime::WriteLn();
  runtime::Halt(0);
}

std::uint16_t SyncDelay() { return State().sync_delay_ms; }

void StartLimitEnd() {
  ConsoleState& s = State();
  if (s.limit_end) return;
  s.limit_end = true;
  session::StartTimer(s.limit_end_started);
}

void ConsoleInit() {
  ConsoleState& s = State();
  s = ConsoleState{};
  StatusUserLabel().Clear();
  StatusDoorLabel().Clear();
  s.mirror_open = true;
  s.previous_exit = runtime::ExitProc();
  runtime::SetExitProc(ConsoleExit);
  s.previous_stop = runtime::StopProc();
  runtime::SetStopProc(StopSession);
  if (!environment::SwitchText("/syncdelay").Empty()) {
    std::int32_t value = environment::SwitchNumber("/syncdelay");
    if (value > 0) {
      s.sync_delay_ms = static_cast<std::uint16_t>(value);
      runtime::WriteLn(("Sync Delay Set to " + NumText(s.sync_delay_ms)).View());
    }
  }
}

void ConsoleExit() {
  ConsoleState& s = State();
  s.mirror_open = false;
  runtime::SetExitProc(s.previous_exit);
  runtime::SetStopProc(s.previous_stop);
}

void WriteBoth(const ShortText& text) {
  Marked<const ShortText*> sending(State().sending, &text);
  for (char c : text) {
    // Output is where work that waits for no key still meets a stop.
    platform::M().CheckStop();
    if (PortIsOpen()) {
      std::int32_t started = 0;
      session::StartTimer(started);
      if (SyncDelay() > 0) platform::M().Delay(SyncDelay());
      AwaitLine(started);
    }
    ToMirror(c);
    if (PortIsOpen()) LineSend(c);
  }
}

void WriteRemote(const ShortText& text) {
  if (!PortIsOpen()) {
    WriteBoth(text);
    return;
  }
  Marked<const ShortText*> sending(State().sending, &text);
  for (char c : text) {
    std::int32_t started = 0;
    session::StartTimer(started);
    AwaitLine(started);
    LineSend(c);
  }
}

void SendBell() { WriteRemote(ShortText(1, kBel)); }

void ResetColors() { WriteBoth(ShortText(1, kEsc) + "[0m"); }

void FlushInput() {
  platform::M().FlushKeyboard();
  if (PortIsOpen()) LinePurge();
}

std::uint8_t ReadLocalKey() {
  for (;;)
    if (std::optional<std::uint8_t> key = TakeLocalKey()) return *key;
}

std::uint8_t WaitForKey() {
  Marked<bool> waiting(State().waiting, true);
  InactivityWatch watch = StartInactivityWatch();
  Marked<InactivityWatch*> in_force(State().watch, &watch);  // where the wait for the line sees it
  for (;;) {
    // Among the exit procedures a stop asked for ends the wait: the
    // program is ending, and nobody need answer for it to end.
    if (runtime::StoppedWhileEnding()) runtime::EndExitStep();
    ShowStatusLines();
    if (PortIsOpen()) LinePromptWaits();
    std::uint8_t key = 0;
    bool took = false;  // a pass that took input looks again at once
    bool from_line = false;
    if (runtime::KeyPressedNow()) {
      // A key with no code counts as no key, so the checks go on running.
      took = true;
      key = TakeLocalKey().value_or(0);
      if (key == kAltF2Code) {
        environment::JournalEndCause("Alt-F2 at the local keyboard" + PlaceForJournal());
        runtime::Halt(0);
      }
    } else if (PortIsOpen()) {
      std::optional<std::uint8_t> byte = LineReceive();
      took = from_line = byte.has_value();
      key = byte.value_or(0);
      if (key == kEsc) TakeKeySequence();
    }
    CheckTimeLimit();
    CheckInactivity(watch);
    if (key == kLf) key = 0;
    if (key != 0) {
      State().key_from_line = from_line;
      return key;
    }
    if (!took) SleepUntilNextCheck(watch);
  }
}

namespace {

// The hot-key prompt itself; the key it took, as it came, in key.
char HotKey(const ShortText& allowed, char enter_key, std::uint8_t& key) {
  ShortText keys = environment::UpperText(allowed);
  for (;;) {
    key = WaitForKey();
    char c = key == kCr ? enter_key : static_cast<char>(key);
    c = Upper(static_cast<std::uint8_t>(c));
    if (keys.Pos(std::string_view(&c, 1)) != 0) return c;
  }
}

char HotKey(const ShortText& allowed, char enter_key) {
  std::uint8_t key = 0;
  return HotKey(allowed, enter_key, key);
}

}  // namespace

char GetHotKey(const ShortText& allowed, char enter_key) {
  std::uint8_t key = 0;
  char c = HotKey(allowed, enter_key, key);
  DropTrailingLineEnd(key);
  return c;
}

void PressAnyKey() {
  WriteBoth("Press any key to continue...");
  FlushInput();
  DropTrailingLineEnd(WaitForKey());
  WriteBoth(ShortText(1, kCr) + ShortText(28, ' ') + ShortText(1, kCr));
}

ShortText ReadDate(const ShortText& default_date) {
  static const ShortText kEnter(1, kCr);
  static const ShortText kBack(1, kBs);
  ShortText s;
  for (;;) {
    char c = 0;
    switch (s.Length()) {
      case 0:
        c = HotKey("01" + kEnter, kCr);
        break;
      case 1:
        c = HotKey((s.At(1) == '0' ? "123456789" : "012") + kBack, ' ');
        break;
      case 2:
      case 5:
        c = '-';
        break;
      case 3:
        c = HotKey((s == "02-" ? "012" : "0123") + kBack, ' ');
        break;
      case 4: {
        ShortText month = s.Copy(1, 2);
        ShortText digits;
        switch (s.At(4)) {
          case '0': digits = "123456789"; break;
          case '1': digits = "0123456789"; break;
          case '2': digits = month == "02" ? "012345678" : "0123456789"; break;
          default: {
            bool long_month = month == "01" || month == "03" || month == "05" || month == "07" ||
                              month == "08" || month == "10" || month == "12";
            digits = long_month ? "01" : "0";
            break;
          }
        }
        c = HotKey(digits + kBack, ' ');
        break;
      }
      case 6:
      case 7:
        c = HotKey("0123456789" + kBack, ' ');
        break;
      default:
        c = HotKey(kEnter + kBack, kCr);
        break;
    }

    if (c == kCr && s.Empty()) {
      WriteBoth(default_date);
      return default_date;
    }
    if (c == kBs) {
      static const ShortText kRubOut = ShortText(1, kBs) + " " + ShortText(1, kBs);
      s.Truncate(s.Length() - 1);
      WriteBoth(kRubOut);
      if (s.Length() == 2 || s.Length() == 5) {  // the dash goes with the digit before it
        s.Truncate(s.Length() - 1);
        WriteBoth(kRubOut);
      }
    } else if (c != kCr) {
      s.Append(c);
      WriteBoth(ShortText(1, c));
    } else if (s.Length() == 8) {
      return s;
    }
  }
}

std::uint16_t CallerPortSpeed(const environment::DoorInfo& door) {
  // The maximum rate when the DTE is not locked, the connect rate when it is.
  return door.DteLock ? static_cast<std::uint16_t>(door.BaudRate & 0xFFFF) : door.MaxBaud;
}

int CallerPortArgumentsError(const environment::DoorInfo& door) {
  return ComOpenArgumentsError(door.PortNumber, CallerPortSpeed(door), kDataBits, kStopBits, kParity);
}

void OpenCallerPort() {
  const environment::DoorInfo& door = Door();
  if (door.PortNumber >= 1 && door.PortNumber <= 4) LineConfigure(door.PortNumber, door.DteLock);
  if (door.PortNumber == 0) {
    if (environment::IsSwitch("/DEBUG")) runtime::WriteLn("Port not opened - a local connection is made");
    return;
  }
  int error = LineOpen(door.PortNumber, CallerPortSpeed(door));
  if (error == 0) {
    State().port = door.PortNumber;
    return;
  }
  JournalPortFailure(door.PortNumber, error);
  runtime::WriteLn("Port failed the open - 001");
  runtime::WriteLn(("Port open error: " + NumText(error)).View());
  runtime::WriteLn(("Portnumber is " + NumText(door.PortNumber)).View());
  runtime::WriteLn("Aborting program...");
  runtime::Halt(0);
}

void ReleasePort() {
  if (!PortIsOpen()) return;
  LineCloseKeepLine();
  State().port = 0;
}

void HangUp() {
  if (!PortIsOpen()) runtime::Halt(0);
  platform::Machine& m = platform::M();
  // Without a modem the pauses stay and the carrier is still watched where
  // the commands would go; dropping DTR then shuts the connection down.
  bool modem = LineHasModem();
  auto to_modem = [modem](const ShortText& command) {
    if (modem) {
      WriteRemote(command);
    } else if (!LineHasCarrier()) {
      EndForLostCarrier();
    }
  };
  m.Delay(3000);
  FlushInput();
  m.Delay(200);
  to_modem(ShortText(3, '\x01'));
  m.Delay(1500);
  FlushInput();
  m.Delay(100);
  to_modem(ShortText("ATH") + ShortText(1, kCr));
  m.Delay(1500);
  FlushInput();
  m.Delay(100);
  LineCloseDropDtr();
  State().port = 0;
  runtime::Halt(0);
}

}  // namespace console
