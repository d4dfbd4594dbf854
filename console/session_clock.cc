#include "console/session_clock.h"

#include <algorithm>

#include "console/console_io.h"
#include "console/local_screen.h"
#include "environment/door_info.h"
#include "environment/journal.h"
#include "environment/text_utils.h"
#include "platform/machine.h"

namespace console {
namespace {

using environment::CentreText;
using environment::NumText;

constexpr std::uint8_t kYellow = 14, kBlue = 1;
const ShortText kCrLf = "\r\n";

// Sums in the 32-bit signed arithmetic of the drop file's fields, wrapping
// instead of overflowing.
std::int32_t Add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

ShortText& StatusUserLabel() {
  static ShortText label;
  return label;
}

ShortText& StatusDoorLabel() {
  static ShortText label;
  return label;
}

std::int32_t ClockSeconds() {
  platform::DosTime t = platform::M().Time();
  return (t.hour * 60 + t.minute) * 60 + t.second;
}

std::uint16_t MinutesLeft() { return MinutesLeftAt(ClockSeconds()); }

std::uint16_t MinutesLeftAt(std::int32_t now) {
  const environment::DoorInfo& door = environment::Door();
  std::int32_t end = Add32(Add32(static_cast<std::int32_t>(static_cast<std::uint32_t>(door.ThisTime) * 60u),
                                 door.TimeOn),
                           door.ExtraTime);
  // Midnight has passed since logon: now counts one day later.
  std::int32_t remaining = now < door.TimeOn ? Add32(end, -(now + kSecondsPerDay)) : Add32(end, -now);
  if (remaining <= 0) return 0;
  // A budget past what 16 bits hold stays at the most they hold, rather
  // than wrapping round to "no time left".
  return static_cast<std::uint16_t>(std::min<std::int32_t>(remaining / 60 + 1, 0xFFFF));
}

void ShowStatusLines() {
  if (!PortIsOpen()) return;
  if (!CarrierDetected()) EndForLostCarrier();
  if (StatusUserLabel().Empty()) return;
  DrawStatusRows();
}

void DrawStatusRows() {
  // A row is written again only where something has written over it since
  // (text scrolling through), so that a pass of the key wait that takes a
  // pasted byte stays cheap.
  const std::uint8_t attr = ColorByte(kYellow, kBlue);
  ShortText user =
      CentreText(StatusUserLabel() + " has " + NumText(MinutesLeft()) + " minutes left ", kScreenColumns);
  if (!CellsShow(1, 1, attr, user.Left(kScreenColumns))) PutTextAt(1, 1, kYellow, kBlue, user);
  ShortText door = CentreText(StatusDoorLabel(), kScreenColumns);
  if (!CellsShow(1, 2, attr, door.Left(kScreenColumns))) PutTextAt(1, 2, kYellow, kBlue, door);
  if (!CellsShow(1, 3, attr, RepeatChar(kScreenColumns, '\xCD'))) DrawRule(1, kScreenColumns, 3, kYellow, kBlue, 2);
}

void CheckTimeLimit() {
  if (MinutesLeft() >= 1) return;
  StartLimitEnd();
  environment::JournalEndCause("time limit: no minutes left" + PlaceForJournal());
  WriteBoth(kCrLf + kCrLf + "YOU HAVE RUN OUT OF LOGON TIME!" + kCrLf);
  HangUp();
}

InactivityWatch StartInactivityWatch() { return InactivityWatch{ClockSeconds() + kInactivityLimitS, false}; }

void CorrectForMidnight(InactivityWatch& watch, std::int32_t now) {
  // 86399, not 86400: the window comes out one second longer after
  // midnight, as it always has.
  if (watch.deadline > 86399 && now < 50000) watch.deadline -= 86399;
}

bool WarningDue(const InactivityWatch& watch, std::int32_t now) {
  return !watch.warned && watch.deadline - kInactivityWarningS < now;
}

bool LogOffDue(const InactivityWatch& watch, std::int32_t now) { return now > watch.deadline; }

void CheckInactivity(InactivityWatch& watch) {
  CorrectForMidnight(watch, ClockSeconds());

  if (WarningDue(watch, ClockSeconds())) {
    ShortText prompt;
    for (std::uint8_t col = 1; col < CursorCol(); ++col) prompt.Append(ScreenCharAt(col, CursorRow()));
    watch.warned = true;
    for (int i = 0; i < 3; ++i) {
      SendBell();
      platform::M().Delay(1000);
    }
    WriteBoth(kCrLf + "You have another minute to execute a" + kCrLf + "command or you will be logged off!" + kCrLf);
    WriteBoth(prompt);
  }

  if (LogOffDue(watch, ClockSeconds())) LogOffForInactivity();
}

void CheckLogOff(InactivityWatch& watch) {
  CorrectForMidnight(watch, ClockSeconds());
  if (LogOffDue(watch, ClockSeconds())) LogOffForInactivity();
}

void LogOffForInactivity(const char* cause) {
  StartLimitEnd();
  environment::JournalEndCause(ShortText("inactivity: ") + cause + PlaceForJournal());
  WriteBoth(kCrLf + kCrLf + "You are being logged off! " + kCrLf + "You have not pressed a key for 3 minutes!" +
            kCrLf + kCrLf);
  HangUp();
}

std::int32_t SecondsToNextCheck(InactivityWatch watch, std::int32_t now) {
  // Every check counts whole seconds of the clock, so looking one second
  // after another finds the next one exactly, midnight and its correction
  // included; the log-off is never further away than this.
  constexpr std::int32_t kHorizon = kInactivityLimitS + 2;
  const std::uint16_t shown = MinutesLeftAt(now);
  for (std::int32_t ahead = 0; ahead < kHorizon; ++ahead) {
    std::int32_t at = (now + ahead) % kSecondsPerDay;
    CorrectForMidnight(watch, at);
    std::uint16_t minutes = MinutesLeftAt(at);
    if (minutes != shown || minutes < 1 || WarningDue(watch, at) || LogOffDue(watch, at)) return ahead;
  }
  return kHorizon;
}

}  // namespace console
