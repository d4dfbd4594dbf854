#include "session/area_formats.h"

#include <algorithm>

#include "environment/text_utils.h"

namespace session {
namespace {

ShortText FieldText(const std::uint8_t* field, std::size_t capacity) {
  std::size_t length = std::min<std::size_t>(field[0], capacity);
  return ShortText(std::string_view(reinterpret_cast<const char*>(field + 1), length));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Two-digit years from 80 are 1980-1999; below 80, 2000-2079.
constexpr char kWindowTens = '8';

// A full key only: a line that stops inside its year columns still gives
// a key whose first two characters may be digits (its month and day).
bool HasTwoDigitYear(const ShortText& key) {
  return key.Length() == 6 && IsDigit(key.At(1)) && IsDigit(key.At(2));
}

bool From2000(const ShortText& key) { return key.At(1) < kWindowTens; }

}  // namespace

ShortText AreaFileName(const ShortText& system_path) { return system_path + kAreaFileName; }

AreaRec DecodeAreaRec(const std::uint8_t* record) {
  AreaRec area;
  area.AreaSecurity = static_cast<std::int16_t>(static_cast<std::uint16_t>(record[0] | (record[1] << 8)));
  area.AreaName = FieldText(record + 2, 40);
  area.AreaPath = FieldText(record + 43, 60);
  area.AllCallers = record[165] != 0;
  area.ExactLevel = record[166] != 0;
  area.NumberedListing = record[167] != 0;
  return area;
}

ShortText WithBackslash(const ShortText& directory, std::size_t max_length) {
  if (!directory.Empty() && directory.Last() == '\\') return directory;
  ShortText result = directory + "\\";
  result.Truncate(max_length);
  return result;
}

ShortText ListingFileName(const AreaRec& area, std::int32_t area_number, const ShortText& listing_dir) {
  if (!area.NumberedListing) return WithBackslash(area.AreaPath, 60) + "SFFILES.BBS";
  return WithBackslash(listing_dir, 255) + "SFFILES." + environment::NumText(area_number);
}

bool IsEntryLine(const ShortText& line) {
  if (line.Length() < 20) return false;
  if (line.At(18) != ',') return false;
  if (!IsDigit(line.At(19)) || !IsDigit(line.At(20)) || !IsDigit(line.At(21))) return false;
  return line.Copy(1, 12).Pos(".") != 0;
}

ShortText EntryDateKey(const ShortText& line) {
  return line.Copy(30, 2) + line.Copy(24, 2) + line.Copy(27, 2);
}

bool DateKeyOnOrAfter(const ShortText& key, const ShortText& since) {
  // Within one century the text order is the date order.
  if (HasTwoDigitYear(key) && HasTwoDigitYear(since) && From2000(key) != From2000(since)) return From2000(key);
  return key >= since;
}

}  // namespace session
