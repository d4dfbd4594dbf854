// The run time's process-wide file settings, and the exit for its checked
// file operations.
#pragma once

#include <cstdint>

#include "runtime/system.h"

namespace runtime {

// The DOS open mode (access and sharing bits) that the run time's own file
// opens use; 2 (read/write, compatibility mode) at start. Code that changes
// it puts it back.
inline constexpr std::uint8_t kDefaultFileMode = 2;
std::uint8_t FileMode();
void SetFileMode(std::uint8_t mode);

// Sets the default open mode for one open and puts the old one back when it
// goes, also when the open is left by the end of the program.
class FileModeScope {
 public:
  explicit FileModeScope(std::uint8_t mode) : saved_(FileMode()) { SetFileMode(mode); }
  ~FileModeScope() { SetFileMode(saved_); }
  FileModeScope(const FileModeScope&) = delete;
  FileModeScope& operator=(const FileModeScope&) = delete;

 private:
  std::uint8_t saved_;
};

// A checked file operation: a failure (code not 0) ends the program with
// that run-time error.
void CheckIo(std::uint16_t code, CodeLocation where = CodeLocation::Here());

// Back to the start values; Run() calls it for every program.
void ResetFileState();

}  // namespace runtime
