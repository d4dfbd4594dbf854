// The list builder behind menu options 1 and 2: walks the BBS's file areas,
// lists every area the caller may see into the list file, shows the caller
// a progress line per area and the totals, then hands over to the
// compression and transfer step.
#pragma once

#include <string_view>

#include "session/area_formats.h"

namespace session {

// True when the caller may see the area.
bool AreaVisible(const AreaRec& area);
void BuildFileList();

// One line (CR LF added) to the open list file; a failed write is a
// run-time error, as a full disk is.
void WriteListLine(std::string_view line);
// A line made of two pieces (an indent and a text), written as one.
void WriteIndentedListLine(std::string_view indent, std::string_view text);

}  // namespace session
