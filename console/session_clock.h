// The caller's time budget and the inactivity watch: minutes left from the
// drop file's figures, the status rows at the top of the sysop's screen in a
// remote session, and the checks that every pass of WaitForKey runs. When
// the time is used up, or no key came for 180 seconds, the caller is told,
// the modem is hung up and the program ends.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"

namespace console {

using runtime::ShortText;

inline constexpr std::int32_t kInactivityLimitS = 180;
inline constexpr std::int32_t kInactivityWarningS = 60;  // before the limit
inline constexpr std::int32_t kSecondsPerDay = 86400;

// Seconds since local midnight, 0 to 86399 (DOS Get Time).
std::int32_t ClockSeconds();
// Whole minutes left of this call, counting a started minute; 0 once the
// time is used up. Crosses one midnight since logon.
std::uint16_t MinutesLeft();
// The same at another time of day (ClockSeconds' scale).
std::uint16_t MinutesLeftAt(std::int32_t clock_seconds);

// The labels of the status rows. Emptied by ConsoleInit; the session driver
// sets them unless /NOLABELS is given (StatusUserLabel empty: no rows).
ShortText& StatusUserLabel();
ShortText& StatusDoorLabel();

// WaitForKey's first step: in a remote session the carrier check (a lost
// carrier ends the program) and the status rows.
void ShowStatusLines();
// Rows 1 to 3 in yellow on blue: the user label with the minutes left, the
// door label, a double rule.
void DrawStatusRows();

// The time-limit check: with less than a minute left, the caller is told
// and the modem hung up; does not return then.
void CheckTimeLimit();

// One WaitForKey call's inactivity window.
struct InactivityWatch {
  std::int32_t deadline = 0;  // ClockSeconds at the start plus 180
  bool warned = false;
};
InactivityWatch StartInactivityWatch();
// The inactivity checks in order: the midnight correction of the deadline,
// the one-minute warning (bells, message, the prompt shown again), the
// log-off (message, hang-up; does not return then).
void CheckInactivity(InactivityWatch& watch);
// Only the midnight correction and the log-off: what still counts while
// the warning itself waits for a caller who holds output back.
void CheckLogOff(InactivityWatch& watch);
// The inactivity end: the log-off message and the hang-up; the cause is
// for the journal.
[[noreturn]] void LogOffForInactivity(const char* cause = "no key for 3 minutes");

// The tests of the inactivity checks at a time of day.
void CorrectForMidnight(InactivityWatch& watch, std::int32_t clock_seconds);
bool WarningDue(const InactivityWatch& watch, std::int32_t clock_seconds);
bool LogOffDue(const InactivityWatch& watch, std::int32_t clock_seconds);

// Whole seconds from clock_seconds until the next second at which a pass
// of the key wait could act: the minutes left change (the status rows, and
// at 0 the time limit), the warning or the log-off is due. 0 when one is
// due already. The key wait sleeps until then unless input wakes it.
std::int32_t SecondsToNextCheck(InactivityWatch watch, std::int32_t clock_seconds);

}  // namespace console
