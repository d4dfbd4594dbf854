// Whom the process runs as, for the checks' first lines. A unit of its own
// so that a program that only reports it (listara-call --check) links
// nothing of the machine.
#pragma once

#include <string>

namespace platform {

// "bbs (uid 990)".
std::string HostUserText();

}  // namespace platform
