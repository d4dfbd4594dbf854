// The program's standard input and output, as the run time's Input and
// Output files: output goes to the local screen (the console device) with
// DOS line ends; input is read from the local keyboard.
#pragma once

#include <string_view>

#include "runtime/short_text.h"

namespace runtime {

void Write(std::string_view text);
// Text followed by CR LF.
void WriteLn(std::string_view text = {});

// Reads a line from the local keyboard, echoing it as DOS does; the line
// ends at CR or LF, and at the end of the keys when no more can come.
ShortText ReadLn();

}  // namespace runtime
