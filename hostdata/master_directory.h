// Where the host BBS keeps its data files: SFPATH, or the current directory
// when the host's SPITFIRE.EXE is there. Also the QUERN layer's start-up
// step, VersionQuery, which shows the layer's version when the first
// parameter is the query word (kept in the program only scrambled).
#pragma once

#include "runtime/short_text.h"

namespace hostdata {

using runtime::ShortText;

inline constexpr const char* kQuernVersion = "1.1";
// The BBS's program, whose directory is the master directory when SFPATH
// does not name one.
inline constexpr const char* kBbsProgramFile = "SPITFIRE.EXE";

// The master directory in capitals, ready for a file name to be appended
// (a trailing backslash unless it is three characters or fewer); empty
// when nothing names it.
ShortText MasterDirectory();
// S without blanks at either end, case unchanged.
ShortText TrimSpaces(const ShortText& s);
// Each character of Data XORed with the key's characters in turn.
ShortText XorText(const ShortText& data, const ShortText& key);
// The layer's start-up step: its settings back to their start values, and
// "QUERN version 1.1" on the local screen when the first parameter is the
// query word.
void VersionQuery();

// The query word as stored: the word XORed with kVersionKey.
extern const ShortText kScrambledVersionWord;
extern const ShortText kVersionKey;

}  // namespace hostdata
