// The sysop's text screen beyond what the console's mirror does: coloured
// text written straight into video memory at a fixed place (status rows,
// announcements), reading back what the screen shows, the cursor, a pause
// that a key cuts short, and the screen capture for the logs and for
// privileged callers.
//
// Cells are 80 columns by 25 rows, counted from 1; the cell (c, r) is at
// offset (r - 1) * 160 + (c - 1) * 2 of the video segment, character first,
// then the attribute. Coordinates are not checked: offsets wrap within the
// segment as on the PC, and those past the screen hit no cell.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"

namespace console {

using runtime::ShortText;

inline constexpr std::uint8_t kScreenColumns = 80;
inline constexpr std::uint8_t kScreenRows = 25;
inline constexpr std::uint16_t kMonoSegment = 0xB000;
inline constexpr std::uint16_t kColourSegment = 0xB800;
inline constexpr char kDoubleRule = static_cast<char>(0xCD);
inline constexpr char kSingleRule = static_cast<char>(0xC4);

// Start-up: chooses the video segment and whether cells need the CGA's
// retrace wait. Also the reset of this unit's state.
void DetectVideo();
std::uint16_t VideoSegment();
bool SnowCheck();

// fg or (bg * 16): 14 on 1 gives 1Eh, yellow on blue.
std::uint8_t ColorByte(std::uint8_t fg, std::uint8_t bg);
// count copies of ch; 0 gives the empty text, above 80 a single ch.
ShortText RepeatChar(std::uint8_t count, char ch);
// The characters in consecutive cells from (col, row), all in attr; no
// clipping: past column 80 the text goes on in the next row. The cursor
// stays where it is.
void PutCellsAt(std::uint8_t col, std::uint8_t row, std::uint8_t attr, const ShortText& text);
// At most 80 characters of text, in fg on bg.
void PutTextAt(std::uint8_t col, std::uint8_t row, std::uint8_t fg, std::uint8_t bg, const ShortText& text);
// A horizontal rule from from_col to to_col: double line (CDh) for styles
// 2, 4, 7 and 9, single line (C4h) otherwise; nothing when to_col < from_col.
void DrawRule(std::uint8_t from_col, std::uint8_t to_col, std::uint8_t row, std::uint8_t fg, std::uint8_t bg,
              std::uint8_t style);
char ScreenCharAt(std::uint8_t col, std::uint8_t row);
// True when the cells from (col, row) on already show text in attr, read
// straight from video memory; always false on a card that needs the
// retrace wait, where reading snows as writing does.
bool CellsShow(std::uint8_t col, std::uint8_t row, std::uint8_t attr, const ShortText& text);
// The characters from from_col to to_col of the row, at most 80; empty when
// to_col < from_col.
ShortText ScreenRowText(std::uint8_t from_col, std::uint8_t to_col, std::uint8_t row);

std::uint8_t CursorCol();
std::uint8_t CursorRow();
// The normal underline cursor: scan lines 12-13 on a monochrome card,
// 6-7 otherwise.
void ShowNormalCursor();

// Pauses in 100 ms steps, (milliseconds div 100 - 1) of them at most; a
// key at the local keyboard is read, discarded, and ends the pause.
void PauseOrKey(std::int16_t milliseconds);

// The 25 screen rows into the private log (unless /NOTRAP) and, with a
// port open, to a caller who asked with /TRAP or whose name is one of the
// trap names, followed by a pause of 2.5 seconds.
void CaptureScreen();

// The callers who get the caller copy of a capture without /TRAP: the
// ';'-separated names of the setting LISTARA_TRAP_NAMES (blanks around a
// name are dropped), "Ned Varrick;Sysop" when it is not set. Names are
// compared exactly, case and all.
bool IsTrapName(const ShortText& user_name);

}  // namespace console
