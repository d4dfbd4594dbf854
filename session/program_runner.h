// Runs an outside program found the way DOS finds commands (.COM before
// .EXE, the current directory, then each PATH entry) and gives a completion
// code to show and log. It speaks only to the local screen.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/short_text.h"

namespace session {

// The program's DOS exit code word when not 0; 255 when the program was
// not found; the DOS error of the start when it could not be started; 0
// otherwise.
std::int32_t RunProgram(const runtime::ShortText& name, const runtime::ShortText& command_tail);

// The search alone: the DOS path of the program RunProgram would run, as
// it builds it. False when there is none.
bool FindProgram(const runtime::ShortText& name, runtime::ShortText& found);
// Where the search looked when it found nothing, for the sysop's lines (in
// UTF-8, with the host directories): "no PKZIP.COM or PKZIP.EXE in
// /srv/bbs/NODE1, /usr/libexec/listara, /usr/bin".
std::string ProgramNotFoundText(const runtime::ShortText& name);

}  // namespace session
