// The words of a command line that the door takes as none of its switches:
// a likely typo (/sce=100), a value cut short at a blank, '-' or '/' whose
// rest is left over (/LOG=C:\BBS-2\X.LOG leaves "-2\X.LOG"), a word
// without its slash, a flag given a value or a value switch given none.
// The door itself never complains about them; a sysop wants to hear.
#pragma once

#include <vector>

#include "runtime/short_text.h"

namespace environment {

using runtime::ShortText;

struct UnknownSwitch {
  ShortText word;        // as it stands on the command line
  ShortText suggestion;  // a switch it is close to ("/sec="), or empty
};

// Read the way the switch queries read the line: '-' as '/', names in any
// case, a value after ':' or '=' running to the next blank, '-' or '/'
// outside quotes.
std::vector<UnknownSwitch> UnknownSwitches(const ShortText& line);

}  // namespace environment
