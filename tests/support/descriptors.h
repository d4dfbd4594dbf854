// The descriptors a process has open, for tests that show what a program
// run by the door inherits.
#pragma once

#include <map>
#include <set>
#include <string>

namespace testing_support {

// This process's open descriptors, each with whether a program it runs
// would get it (no close-on-exec).
std::map<int, bool> OwnDescriptors();
// The ones a program it runs would get.
std::set<int> DescriptorsPassedOn();

// The descriptors in the output of `ls -l /proc/self/fd`, without the one
// ls reads that directory through.
std::set<int> ListedDescriptors(const std::string& ls_output);

}  // namespace testing_support
