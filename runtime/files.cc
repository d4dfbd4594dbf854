#include "runtime/files.h"

namespace runtime {
namespace {
std::uint8_t g_file_mode = 2;
}  // namespace

std::uint8_t FileMode() { return g_file_mode; }
void SetFileMode(std::uint8_t mode) { g_file_mode = mode; }
void ResetFileState() { g_file_mode = 2; }

}  // namespace runtime
