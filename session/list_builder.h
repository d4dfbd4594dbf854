// The list builder behind menu options 1 and 2: walks the BBS's file areas,
// lists every area the caller may see into the list file, shows the caller
// a progress line per area and the totals, then hands over to the
// compression and transfer step.
#pragma once

#include "session/area_formats.h"

namespace session {

// True when the caller may see the area.
bool AreaVisible(const AreaRec& area);
void BuildFileList();

}  // namespace session
