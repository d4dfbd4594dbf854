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
// the /DEBUG report.
void BuildCmdLine();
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
