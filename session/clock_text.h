// Clock, date and number-text helpers shared across the door. None keeps
// state; all read the machine's clock and environment afresh.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"

namespace session {

using runtime::ShortText;

// Seconds since midnight plus one: 1 to 86,400, never 0.
std::int32_t DaySecond();
void StartTimer(std::int32_t& start);
// Seconds since a StartTimer value, across one midnight.
std::int32_t SecondsSince(std::int32_t start);
// Today as MM-DD-YY, the time of day as HH:MM:SS.
ShortText DateText();
ShortText TimeText();
ShortText HexByte(std::uint8_t value);
// SSSS:OOOO, upper-case hexadecimal.
ShortText HexAddress(std::uint16_t segment, std::uint16_t offset);
// Decimal with a comma before the last three and, past seven characters,
// before the last seven: 1234567 gives 1,234,567.
ShortText CommaNumber(std::int32_t n);
// The value of an environment variable, matched without regard to case or
// blanks around the name; the last matching entry wins; empty when absent.
ShortText EnvValue(const ShortText& name);

}  // namespace session
