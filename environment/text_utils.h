// Small text helpers that lay out screen lines, list columns, log lines and
// file names, and read numbers from the drop file and the command line.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"

namespace environment {

using runtime::ShortText;

// Width characters: Text over a field of Fill, from the left; a longer
// text keeps its first Width characters.
ShortText LeftJustify(const ShortText& text, std::uint8_t width, char fill = ' ');
// Text centred over Width fill characters (an odd fill character goes to
// the right); a longer text keeps its middle.
ShortText CentreText(const ShortText& text, std::uint8_t width, char fill = ' ');
// Text at the right end of Width fill characters; a longer text is cut at
// its right end, keeping its first Width characters.
ShortText RightJustify(const ShortText& text, std::uint8_t width, char fill = ' ');
// a..z to A..Z; everything else, code page letters included, unchanged.
ShortText UpperText(const ShortText& text);
// Mode 'L' leading, 'R' trailing, 'B' both ends, 'A' every occurrence of
// Ch; any other mode returns the text unchanged. Mode ignores case.
ShortText TrimChar(char mode, char ch, const ShortText& text);
// Plain decimal, '-' for negatives.
ShortText NumText(std::int32_t n);

struct NumberRead {
  std::int32_t value = 0;
  bool ok = false;
};
// Leading blanks, an optional sign, then decimal digits or '$' and hex
// digits, running to the end of the text; anything else is not a number.
NumberRead ReadNumber(const ShortText& text);

}  // namespace environment
