/*
 * Turns a run of decimal digits into an int; the length check comes before the loop so that value
 * * 10 cannot overflow.
 */
#include "platform/decimal_text.h"

namespace platform {

std::optional<int> DecimalInRange(std::string_view text, int low, int high) {
  constexpr std::size_t kMostDigits = 9;  // 999,999,999 still fits an int
  if (text.empty() || text.size() > kMostDigits) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace platform
