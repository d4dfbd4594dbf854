// The door's records for the sysop: the private log named with /LOG=, and
// the sysop alert log HEYSYSOP.LOG in the BBS's system directory (or
// ALERT.LOG). Every call opens the file, writes one line and closes it.
#pragma once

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

}  // namespace environment
