// Error numbers as text, and the fatal I/O report that ends the program
// when a host data file cannot be used.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"

namespace hostdata {

using runtime::ShortText;

// "(" + code + ") " + message; DOS, run-time I/O, critical and fatal
// errors, with a default message for codes not in the table.
ShortText IoErrorText(std::int32_t code);
// The framed report on the local screen, the error siren, half a second,
// then the end of the program with Status as exit code. Never returns.
[[noreturn]] void FatalIoReport(const ShortText& title, std::int32_t status);
ShortText TrimUpper(const ShortText& text);

// Who is told of an end that a host data file brings about, just before it
// comes: the failure line's text (empty when there is none), the end's
// cause, and the error behind both (0: none). The journal, a floor above,
// is hooked in by the program at its start; until then nobody is told.
using EndTeller = void (*)(const ShortText& failure, const ShortText& cause, std::int32_t code);
void TellEndsTo(EndTeller teller);
void TellEnd(const ShortText& failure, const ShortText& cause, std::int32_t code);
// Blanks that centre a text of Len characters in 50 columns.
ShortText CentrePad(std::int16_t length);
void ErrorSiren();

}  // namespace hostdata
