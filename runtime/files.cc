/*
 * Holds one open-mode byte for the whole process, and turns a nonzero file result into a run-time
 * error that unwinds as ProgramEnd.
 */
#include "runtime/files.h"

#include "runtime/system.h"

namespace runtime {
namespace {
std::uint8_t g_file_mode = kDefaultFileMode;
}  // namespace

std::uint8_t FileMode() { return g_file_mode; }
void SetFileMode(std::uint8_t mode) { g_file_mode = mode; }
void ResetFileState() { g_file_mode = kDefaultFileMode; }

void CheckIo(std::uint16_t code, CodeLocation where) {
  if (code != 0) RunError(code, where);
}

}  // namespace runtime
