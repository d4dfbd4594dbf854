// The session driver: greets the caller, checks the security level, loops
// on the main menu until the caller quits, and owns the exit procedure that
// runs at every end of the program.
#pragma once

#include <cstdint>

namespace session {

// Never returns: every path ends the program.
[[noreturn]] void SessionMain();
// Shows the menu, reads one key, echoes it and keeps it in MenuChoice.
void MainMenu();
// The banner, then a key.
void ShowBanner();
// The security check's rule: /sec at most the level, or the switch made
// of "/" and the level itself.
bool SecurityAdmits(std::int32_t level);
// The exit procedure: error reports, list file closed, a remote session's
// list files removed, colours reset locally, the port released.
void SessionExitProc();

}  // namespace session
