#include "session/program.h"

#include "runtime/console_io.h"

namespace session {

void ListaraProgram() { runtime::WriteLn("Listara"); }

}  // namespace session
