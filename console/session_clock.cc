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

std::uint16_t MinutesLeft() {
  const environment::DoorInfo& door = environment::Door();
  std::int32_t end = Add32(Add32(static_cast<std::int32_t>(static_cast<std::uint32_t>(door.ThisTime) * 60u),
                                 door.TimeOn),
                           door.ExtraTime);
  std::int32_t now = ClockSeconds();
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
  PutTextAt(1, 1, kYellow, kBlue,
            CentreText(StatusUserLabel() + " has " + NumText(MinutesLeft()) + " minutes left ", kScreenColumns));
  PutTextAt(1, 2, kYellow, kBlue, CentreText(StatusDoorLabel(), kScreenColumns));
  DrawRule(1, kScreenColumns, 3, kYellow, kBlue, 2);
}

void CheckTimeLimit() {
  if (MinutesLeft() >= 1) return;
  environment::JournalEndCause("time limit: no minutes left" + PlaceForJournal());
  WriteBoth(kCrLf + kCrLf + "YOU HAVE RUN OUT OF LOGON TIME!" + kCrLf);
  HangUp();
}

InactivityWatch StartInactivityWatch() { return InactivityWatch{ClockSeconds() + kInactivityLimitS, false}; }

void CheckInactivity(InactivityWatch& watch) {
  // 86399, not 86400: the window comes out one second longer after
  // midnight, as it always has.
  if (watch.deadline > 86399 && ClockSeconds() < 50000) watch.deadline -= 86399;

  if (!watch.warned && watch.deadline - kInactivityWarningS < ClockSeconds()) {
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

  if (ClockSeconds() > watch.deadline) {
    environment::JournalEndCause("inactivity: no key for 3 minutes" + PlaceForJournal());
    WriteBoth(kCrLf + kCrLf + "You are being logged off! " + kCrLf + "You have not pressed a key for 3 minutes!" +
              kCrLf + kCrLf);
    HangUp();
  }
}

}  // namespace console
