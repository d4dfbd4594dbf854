// listara-call --check: what a call would meet, without answering one. It
// says, one line each: every setting with the line it came from, the
// guest's template, the pool's directories and the rights of the user that
// will answer the calls, and each node as listara --check finds it with the
// drop file the template would write and a connection behind COM1; then
// one verdict. It writes nothing into the pool and takes no node's lock.
#pragma once

#include <cstdio>
#include <string>

namespace call {

// user: as root, the user that answers the calls, whose rights are checked
// (the check runs as that user); empty: the user running it. The exit
// status: 0 when calls would be answered, 1 when a line says FAIL.
int CheckPool(const std::string& config, const std::string& program_dir, const std::string& user, std::FILE* out);

}  // namespace call
