// The door's records for the sysop: the private log named with /LOG=, and
// the sysop alert log HEYSYSOP.LOG in the BBS's system directory (or
// ALERT.LOG). Every call opens the file, writes one line and closes it.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"

namespace environment {

using runtime::ShortText;

// Start-up step: insists on /LOG= unless /NOLOG is given; sets LogPath.
void LogSetup();
const ShortText& LogPath();
// One line to the private log (eight blanks of indent), or to
// C:\PRIVATE.LOG when the log cannot be written.
void WriteLog(const ShortText& line);
// One line to the sysop alert log, after the run's header line.
void SysopAlert(const ShortText& line);
// The directory the alert log uses to find the host settings (72 at most).
ShortText& AlertDir();

// The logs as a session would meet them, for listara --check (which writes
// no line): the private log by the switches, where its lines go when it
// cannot be written, and how long the door waits before it ends when
// neither /LOG= nor /NOLOG is given.
struct LogsLook {
  bool no_log = false;  // /NOLOG
  ShortText log;        // /LOG= as LogSetup takes it; empty when it is missing
  ShortText fallback;   // where WriteLog's lines go instead
  std::int32_t missing_log_pause_s = 0;
};
LogsLook LookAtLogs();
// Where SysopAlert's lines go: HEYSYSOP.LOG in the system directory once
// the host settings are loaded, ALERT.LOG in the current directory before
// or when that one cannot be written.
ShortText AlertLogName(bool settings_loaded);

}  // namespace environment
