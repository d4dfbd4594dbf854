/*
 * Turns the machine's clock, date and environment into numbers and short texts for the rest of the
 * session. Timers are plain second counts: StartTimer stores a DaySecond value and SecondsSince
 * subtracts it from a fresh one. The text helpers build on TwoDigits, HexByte and NumText, and
 * hold nothing between calls.
 */
#include "session/clock_text.h"

#include <string>

#include "environment/text_utils.h"
#include "platform/machine.h"

namespace session {

using environment::NumText;
using environment::RightJustify;

namespace {

ShortText TwoDigits(int n) { return RightJustify(NumText(n), 2, '0'); }

ShortText StripBlanks(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return ShortText(v);
}

}  // namespace

std::int32_t DaySecond() {
  platform::DosTime t = platform::M().Time();
  return (t.hour * 60 + t.minute) * 60 + t.second + 1;
}

void StartTimer(std::int32_t& start) { start = DaySecond(); }

// Started at 23:59:50 (86391) and read at 00:00:05 (6), the difference is -86385; adding a day's
// 86400 gives 15. A wait of a full day or more cannot be told from a shorter one.
std::int32_t SecondsSince(std::int32_t start) {
  std::int32_t d = DaySecond() - start;
  if (d < 0) return DaySecond() + 86400 - start;  // the clock passed midnight
  return d;
}

ShortText DateText() {
  platform::DosDate d = platform::M().Date();
  std::string year = std::to_string(d.year);
  // A year of four digits gives its third and fourth, 1995 becoming 95; a shorter one goes through
  // the remainder.
  ShortText yy = year.size() >= 4 ? ShortText(year.substr(2, 2)) : TwoDigits(d.year % 100);
  return TwoDigits(d.month) + "-" + TwoDigits(d.day) + "-" + yy;
}

ShortText TimeText() {
  platform::DosTime t = platform::M().Time();
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

ShortText HexByte(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  ShortText text;
  text.Append(kDigits[value >> 4]);
  text.Append(kDigits[value & 15]);
  return text;
}

ShortText HexAddress(std::uint16_t segment, std::uint16_t offset) {
  return HexByte(static_cast<std::uint8_t>(segment >> 8)) + HexByte(static_cast<std::uint8_t>(segment)) +
         ":" + HexByte(static_cast<std::uint8_t>(offset >> 8)) + HexByte(static_cast<std::uint8_t>(offset));
}

// Insert counts positions from 1. For 1234567 the first comma goes in at 5, giving 1234,567; that
// is 8 characters, so the second goes in at 2. 123,456 has exactly 7 and must not get another,
// hence > 7.
ShortText CommaNumber(std::int32_t n) {
  ShortText text = NumText(n);
  if (text.Length() >= 4) text.Insert(",", text.Length() - 2);
  if (text.Length() > 7) text.Insert(",", text.Length() - 6);
  return text;
}

ShortText EnvValue(const ShortText& name) {
  // Without this an entry with nothing before its '=' would match an empty name.
  if (name.Empty()) return {};
  ShortText wanted = environment::UpperText(name);
  ShortText result;
  for (const std::string& entry : platform::M().Environment()) {
    std::size_t eq = entry.find('=');
    std::string_view before = std::string_view(entry).substr(0, eq);
    if (eq == std::string::npos) before = entry;
    if (environment::UpperText(StripBlanks(before)) != wanted) continue;
    if (eq == std::string::npos) continue;
    // No break here: the loop runs on so that a later match replaces this one. The split is at the
    // first '=', so A==b gives =b.
    result = StripBlanks(std::string_view(entry).substr(eq + 1));
  }
  return result;
}

}  // namespace session
