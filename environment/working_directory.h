// The door's working directory must have a DOS name: the drop file, the
// list files and ALERT.LOG are found there, and the BBS and the outside
// programs are told it as a DOS path. Another drive's root in its place
// could be another node's or another BBS's directory.
#pragma once

#include <cstdint>

namespace environment {

// Start-up step: returns when some drive holds the working directory;
// otherwise names the directory and the setting that maps a drive to it,
// warbles, waits kNoDosNamePauseMs (a key cuts it short) and ends the
// program with exit code 0, as the missing /LOG= does.
void CheckWorkingDirectory();
inline constexpr std::int16_t kNoDosNamePauseMs = 32000;

}  // namespace environment
