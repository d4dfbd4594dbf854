// The working command line and the questions the door asks of it. CmdLine
// is built once at start-up from the DOS command tail and the optional
// /cmdline switch file, and never changes afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/short_text.h"

namespace environment {

using runtime::ShortText;

// Start-up step: the command tail, then the /cmdline file's lines, then
// the /DEBUG report. A line cut at 255 is shown, with a wait of
// kCutLinePauseMs.
void BuildCmdLine();
inline constexpr std::uint32_t kCutLinePauseMs = 5000;

// What building the line met, for a look at it without the start-up's
// messages and waits.
struct CmdLineBuild {
  ShortText switch_file;          // the /cmdline value; empty when none is given
  ShortText found_path;           // the file looked for (a full DOS path), empty when nothing matched
  std::uint16_t open_code = 0;    // the switch file's open: 0, or why it could not be opened
  std::uint16_t io_error = 0;     // a read or close error of the opened file
  std::size_t running_length = 0; // over 255: the line was cut
};
// Builds CmdLine from the command tail and the switch file and says what
// it met; shows nothing and waits for nothing.
CmdLineBuild ComposeCmdLine();
const ShortText& CmdLine();
// Sets the working command line directly (tests, and the start-up build).
void SetCmdLine(const ShortText& line);

// Position (from 1) of Name in CmdLine, every '-' read as '/', compared in
// capitals; the character after it must end a flag (blank, '-', '/') or
// introduce a value (':' or '='). 0 when not found.
std::size_t FindSwitch(const ShortText& name, bool want_value);
bool IsSwitch(const ShortText& name);
ShortText SwitchText(const ShortText& name);
std::int32_t SwitchNumber(const ShortText& name);
// The value that begins at Position of CmdLine: up to the next blank, '-'
// or '/' outside quotes; quote marks are dropped.
ShortText SwitchValueAt(std::size_t position);

}  // namespace environment
