// The door as a whole program: every unit's start-up step in order, then
// the session. Runs inside runtime::Run on whichever machine is current.
#pragma once

namespace session {

void ListaraProgram();

}  // namespace session
