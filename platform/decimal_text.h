// A whole number as a sysop writes it in a setting, an option or a request
// file: decimal digits only, no sign, no blanks. Every reader of such a
// number on the host side takes it here, so that "07", "+7" and " 7" mean
// the same (or nothing) wherever they are written.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

// The number, or nullopt when text is empty, holds anything but digits,
// has more than nine of them (no int overflows), or lies outside
// [low, high].
std::optional<int> DecimalInRange(std::string_view text, int low, int high);

}  // namespace platform
