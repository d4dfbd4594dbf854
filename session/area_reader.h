// Copies one area's listing into the open list file: the header lines, the
// selected entries with their descriptions spread over lines, the area's
// count; and completes the caller's progress line for the area.
#pragma once

#include "runtime/short_text.h"

namespace session {

void ListArea(const runtime::ShortText& path);

}  // namespace session
