// The door's console: every text meant for the caller goes out here, to the
// caller's line and to the local mirror on the sysop's screen, and every key
// the session waits for comes in here, from the local keyboard or the line.
// On top sit the prompts: a hot-key prompt, "Press any key to continue..."
// and the guided MM-DD-YY date entry. It also opens the caller's port at
// start, releases it at a normal end and hangs the modem up.
//
// The local mirror is the DOS device CON, written through the ANSI console
// driver; local notices ("Sync Delay Set to ", the port failure lines) go to
// the program's standard output instead and never reach the caller.
//
// Whether the caller's port is open is known in one place, PortIsOpen():
// every remote path asks it. The serial line's own steps (carrier, drain,
// send, receive, purge, open, close) sit together in console_io.cc.
#pragma once

#include <cstdint>

#include "environment/door_info.h"
#include "runtime/short_text.h"

namespace console {

using runtime::ShortText;

// ReadLocalKey's code for Alt-F2 (scan code 105 + 128): ends the program.
inline constexpr std::uint8_t kAltF2Code = 233;

// Start-up: empties both status labels, opens the mirror, installs
// ConsoleExit, reads /syncdelay. Also the reset of this unit's state.
void ConsoleInit();
// Exit procedure: closes the mirror, hands on to the previous one.
void ConsoleExit();

// Text to the local mirror and to the caller, character by character.
void WriteBoth(const ShortText& text);
// Text to the caller only; in a local session to the local mirror.
void WriteRemote(const ShortText& text);
// WriteRemote of one BEL.
void SendBell();
// WriteBoth of ESC "[0m".
void ResetColors();
// Discards the local keyboard's type-ahead and, with a port open, the
// bytes received and not yet read.
void FlushInput();

// One key from the local keyboard, extended keys mapped (F1 187, Alt-F2
// 233, F11 139); keys with no code are skipped. Waits for a key.
std::uint8_t ReadLocalKey();
// One non-zero key from the keyboard or the line, line feeds dropped; runs
// the session checks on every pass; Alt-F2 ends the program. A terminal's
// key sequence from the line (ESC [ or ESC O up to its final byte, come
// together) is one key, ESC, as a lone ESC is. Once the door's output has
// gone, a telnet caller that waits for go-ahead is sent it.
std::uint8_t WaitForKey();
// The first key, upper-cased, that occurs in allowed (upper-cased too);
// ENTER counts as enter_key. Nothing is echoed. A CR that came from the
// line together with the key taken (a client in line mode sends each
// answer with its line end) is not left for the next prompt.
char GetHotKey(const ShortText& allowed, char enter_key);
// "Press any key to continue...", a key, then the prompt blanked; a CR that
// came with the key goes with it, as at GetHotKey.
void PressAnyKey();
// A date typed as MM-DD-YY, guided key by key and echoed; ENTER as the
// first key gives default_date (echoed too). No line break is written.
ShortText ReadDate(const ShortText& default_date);

// Opens the caller's port from DoorInfo, or ends the program.
void OpenCallerPort();
// The rate OpenCallerPort opens the port at.
std::uint16_t CallerPortSpeed(const environment::DoorInfo& door);
// What OpenCallerPort's open would say of the port and the rate before it
// looks at the line: 0, or the ComOpen code. Opens nothing.
int CallerPortArgumentsError(const environment::DoorInfo& door);
// Closes the caller's port with DTR and RTS left up.
void ReleasePort();
// The modem hang-up sequence, the port closed with DTR dropped, and the
// end of the program; in a local session just the end. A socket has no
// modem: its pauses stay, its command bytes are not sent, and the dropped
// DTR shuts the connection down.
[[noreturn]] void HangUp();

// The one place that knows whether the caller's port is open.
bool PortIsOpen();
// True while the caller's line has carrier; always true with no port open.
bool CarrierDetected();
// The end after a lost carrier: an empty line on the local screen, then
// the program ends with exit code 0.
[[noreturn]] void EndForLostCarrier();
// Where the session is, for the journal's end line: ' while sending "..."'
// or ' at the prompt "..."' (the screen left of the cursor); empty between
// the two.
ShortText PlaceForJournal();

// Milliseconds paused before each character with a port open.
std::uint16_t SyncDelay();

// The session ends for its time limit or for inactivity: from now on the
// output waits for the line 16 seconds in all, not per character, and what
// the caller has not taken by then is dropped, so that a caller who holds
// output back (XOFF) cannot hold the end up.
void StartLimitEnd();

}  // namespace console
