// How the door reads the BBS's file areas: the 256-byte records of
// SFFAREA.DAT and the lines of each area's listing. This is the one place
// that knows both layouts; the door only reads these files.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/short_text.h"

namespace session {

using runtime::ShortText;

inline constexpr std::size_t kAreaRecordSize = 256;
inline constexpr const char* kAreaFileName = "SFFAREA.DAT";

// The area file in the BBS directory that the drop file names.
ShortText AreaFileName(const ShortText& system_path);

// One area record as the door reads it; the bytes it does not read carry
// no meaning for it.
struct AreaRec {
  std::int16_t AreaSecurity = 0;
  ShortText AreaName;  // at most 40
  ShortText AreaPath;  // at most 60
  bool AllCallers = false;
  bool ExactLevel = false;
  bool NumberedListing = false;
};

// Decodes a record of exactly 256 bytes. A length byte larger than its
// field is read as the field's width: texts never run into the next field.
AreaRec DecodeAreaRec(const std::uint8_t* record);

// The listing's path: AreaPath + "SFFILES.BBS", or for a numbered listing
// the node's listing directory + "SFFILES." + the area number. A missing
// final backslash is added (an empty directory becomes "\").
ShortText ListingFileName(const AreaRec& area, std::int32_t area_number, const ShortText& listing_dir);

// A file entry: at least 20 characters, "," in column 18, digits in
// columns 19-21, and a "." somewhere in columns 1-12.
bool IsEntryLine(const ShortText& line);

// Columns 30-31, 24-25 and 27-28 (YYMMDD); columns past the end of the
// line give nothing, so a short line gives a short key.
ShortText EntryDateKey(const ShortText& line);

// Whether an entry's date key is on or after the chosen one (both YYMMDD).
// Two-digit years are read through a window, 80-99 as 1980-1999 and 00-79
// as 2000-2079, so that the keys compare by year, month and day across
// 2000. A key whose year is not two digits (a short line, blanks in the
// year columns) compares as text, byte by byte, the shorter key first when
// one is a prefix of the other.
bool DateKeyOnOrAfter(const ShortText& key, const ShortText& since);

// Appends a backslash unless the text already ends with one; an empty text
// becomes a single backslash. The result is kept within max_length.
ShortText WithBackslash(const ShortText& directory, std::size_t max_length);

}  // namespace session
