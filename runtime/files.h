// The run time's process-wide file settings.
#pragma once

#include <cstdint>

namespace runtime {

// The DOS open mode (access and sharing bits) that the run time's own file
// opens use; 2 (read/write, compatibility mode) at start.
std::uint8_t FileMode();
void SetFileMode(std::uint8_t mode);

// Back to the start values; Run() calls it for every program.
void ResetFileState();

}  // namespace runtime
