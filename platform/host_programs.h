// Host programs along the host's PATH, read as the door reads PATH: a ':'
// list of host directories, or a ';' list of DOS directories resolved
// through the drive map. The adapters find zip and lrzsz this way, and the
// node check looks where they would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"

namespace platform {

// The host's own PATH, as the adapters search it: /usr/bin:/bin when it
// is not set.
std::string HostPathValue();

// The host directories a PATH value names, in order.
std::vector<std::string> HostPathDirectories(std::string_view path_value, const DriveMap& drives,
                                             const std::string& host_cwd);

// The host path of the first regular, executable file called `name` in
// those directories; empty when there is none.
std::string FindHostProgram(std::string_view name, std::string_view path_value, const DriveMap& drives,
                            const std::string& host_cwd);

}  // namespace platform
