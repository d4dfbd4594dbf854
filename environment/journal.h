// The journal: one line for each event of a run, for the sysop who runs
// nodes unattended. It is not one of the door's logs (those keep their own
// format and bytes): a line holds a time stamp, the process, the node and
// the event:
//
//   2025-03-09 14:02:11 listara[4242] node 1 start: caller "Ned Varrick" ...
//
// The events: start (caller, line, minutes left), choice (a key at a menu),
// program (an outside program's host path and exit code), failure (what the
// door reports, with the DOS path, the host path it resolved to and the
// host's reason), warning (switches the door does not know, a log that falls
// back), and one end line with the cause of the end and the exit status.
// This is only the writer: each event is worded by the unit whose event it
// is (the driver's start, the program runner's run, the console's port),
// and the end's cause is the first one a caller gives.
//
// Where: LISTARA_JOURNAL=PATH appends to that file (one write per line, so
// nodes may share it); set but empty, nowhere; unset, standard error when it
// is free for the sysop (platform::Machine::StderrForSysop). Lines are UTF-8
// without colour codes. The journal never waits and never ends the door: a
// line that cannot be written is dropped without a word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "runtime/short_text.h"

namespace environment {

using runtime::ShortText;

// What the writer leaves to the door, which knows its own units: how an
// error number reads ("(2) File not found") and how a code address reads
// ("1A2B:0C0D"), for a run-time error's failure line and the end; and the
// lines that follow the start line (the command line's warnings), written
// once a run, right after it, or before the end line of a run that ends
// before it. Without words a number and an address read as plain hex.
struct JournalWords {
  ShortText (*error_text)(std::int32_t number) = nullptr;
  ShortText (*address_text)(std::uint16_t segment, std::uint16_t offset) = nullptr;
  void (*after_start)() = nullptr;
};

// Start-up step, before every other: opens where the lines go and hooks
// the exit procedure that writes the end line (so it runs last of all).
void JournalInit(const JournalWords& words = {});

// One line "EVENT: TEXT"; the text is the door's own (code page 437).
void JournalEvent(std::string_view event, const ShortText& text);
// The same for a text made for the journal already: UTF-8 on one line
// (platform::DosTextLine, platform::HostTextLine).
void JournalEventText(std::string_view event, const std::string& text);
// Whether the lines go anywhere: a unit that words its event from many
// facts need not gather them for nobody.
bool JournalKept();

// The start of the session: "start: TEXT" (made for the journal, as for
// JournalEventText), then the lines that follow it. From here on each
// line names the node.
void JournalStart(int node, const std::string& text);

// A failure the door reports: "failure: WHAT", then what the host said
// behind dos_code (the newest failure that gave it; kNewestFailure: the
// newest of any code; 0: nothing).
inline constexpr int kNewestFailure = -1;
void JournalFailure(const ShortText& what, int dos_code);

// Why the program is ending, with what the host said behind dos_code as in
// JournalFailure. The first cause given stands; a run-time error, once the
// exit procedures begin, is always the cause.
void JournalEndCause(const ShortText& cause, int dos_code = 0);
// An end that comes from below the journal (a host data file's report):
// its failure line, unless failure is empty, then its cause.
void JournalEnding(const ShortText& failure, const ShortText& cause, int dos_code);
// A stop asked for by a signal, with where the session was.
void JournalStop(platform::StopReason reason, const ShortText& where);
// The exit procedures have begun: the cause is fixed now, before their own
// file calls leave notes of their own.
void JournalEndNow();

// What the host said behind a DOS code, as in JournalFailure:
// "C:\SF\SFNODE.DAT (/srv/bbs/SF/SFNODE.DAT): No such file or directory";
// empty when nothing was noted.
std::string HostFailureText(int dos_code);

}  // namespace environment
