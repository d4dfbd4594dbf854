// The local announcement: two centred lines on the sysop's screen, yellow on
// blue, naming the door and the caller with the minutes left. Shown just
// before an outside program takes the screen in a remote session.
#pragma once

#include "runtime/short_text.h"

namespace environment {

using runtime::ShortText;

// Local screen only: a line break, the title between two diamonds, a line
// break, "<UserName> logged on with <n> minutes left...", a line break.
void AnnounceCaller(const ShortText& title);

}  // namespace environment
