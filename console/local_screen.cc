/*
 * Writes and reads text cells directly in video memory, and captures the screen to the log or the
 * remote caller. DetectVideo asks the video BIOS for the adapter and stores the segment and snow
 * flag that the cell routines share, so it belongs before any drawing. Text output runs through
 * PutCellsAt to PutCell; reading runs through ScreenCharAt, from which CaptureScreen builds its
 * rows. Columns and rows count from 1.
 */
#include "console/local_screen.h"

#include <optional>
#include <string_view>

#include "console/console_io.h"
#include "environment/door_info.h"
#include "environment/logs.h"
#include "environment/switches.h"
#include "environment/text_utils.h"
#include "platform/env_lookup.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "runtime/crt.h"

namespace console {
namespace {

using platform::Video;
using platform::VideoRegisters;

// Until DetectVideo fills this in, output goes to the colour segment without retrace waits.
struct ScreenSetup {
  std::uint16_t segment = kColourSegment;
  bool snow_check = false;
};

ScreenSetup& Setup() {
  static ScreenSetup setup;
  return setup;
}

VideoRegisters Bios(VideoRegisters regs) {
  platform::M().video().Bios(regs);
  return regs;
}

bool EgaOrBetter() {
  if (Bios({.ax = 0x1C00, .cx = 7}).al() == 0x1C) return true;     // VGA: state buffer size
  if (Bios({.ax = 0x1200, .bx = 0x32}).al() == 0x12) return true;  // VGA, MCGA: addressing control
  // CX is preset to FFFFh because a BIOS without this call leaves it untouched; a changed CX means
  // an EGA answered.
  return Bios({.ax = 0x1200, .bx = 0x10, .cx = 0xFFFF}).cx != 0xFFFF;  // EGA information
}

// A CGA shows snow when memory is touched while it draws: wait for a
// retrace (vertical at once, else the start of the next horizontal one).
void AwaitRetrace(platform::Machine& m) {
  for (;;) {
    std::uint8_t status = m.In(Video::kStatusPort);
    if (status & Video::kStatusVertical) return;
    if (status & Video::kStatusRetrace) continue;  // mid-retrace: too late, test again
    // Seen outside a retrace, so the next one is caught from its start and its full length is left
    // for the memory access.
    while (!(m.In(Video::kStatusPort) & Video::kStatusRetrace)) {
    }
    return;
  }
}

// Each cell takes two bytes, character then attribute, so a row is 160 bytes: column 3, row 2
// gives 160 + 4 = 164. Column or row 0 would wrap to a wrong offset.
std::uint16_t CellOffset(std::uint8_t col, std::uint8_t row) {
  return static_cast<std::uint16_t>((row - 1) * 160 + (col - 1) * 2);
}

void PutCell(std::uint16_t offset, char ch, std::uint8_t attr) {
  platform::Machine& m = platform::M();
  Video& video = m.video();
  std::uint16_t segment = Setup().segment;
  if (Setup().snow_check) {
    // Interrupts stay off from the wait to the last write; a handler running in between would use
    // up the retrace. One wait covers both bytes.
    m.DisableInterrupts();
    AwaitRetrace(m);
  }
  video.Poke(segment, offset, static_cast<std::uint8_t>(ch));
  video.Poke(segment, static_cast<std::uint16_t>(offset + 1), attr);
  if (Setup().snow_check) m.EnableInterrupts();
}

// Copying from position 5 drops the dot and blanks that lead the log form of a line; a lone "."
// becomes an empty line.
void SendCaptureLine(const ShortText& line) { WriteRemote(line.Copy(5, 255) + "\r\n"); }

const ShortText kCaptureStart = ".   -------------------- SCREEN CAPTURE INVOKED --------------------";
const ShortText kCaptureEnd = ".   -------------------- SCREEN CAPTURE ENDED --------------------";

ShortText CaptureRowLine(std::uint8_t row) {
  // Left cuts only the screen text, so the prefix comes on top of the full row width.
  return ".     " + environment::TrimChar('R', ' ', ScreenRowText(1, kScreenColumns, row)).Left(kScreenColumns);
}

}  // namespace

void DetectVideo() {
  ScreenSetup& s = Setup();
  // Video mode 7 is the monochrome text mode, whose memory lies in its own segment and needs no
  // snow check.
  if (Bios({.ax = 0x0F00}).al() == 7) {
    s.segment = kMonoSegment;
    s.snow_check = false;
  } else {
    s.segment = kColourSegment;
    s.snow_check = !EgaOrBetter();
  }
}

std::uint16_t VideoSegment() { return Setup().segment; }
bool SnowCheck() { return Setup().snow_check; }

// The background goes in the high four bits: fg 14 on bg 1 gives 30 (1Eh). A fg above 15 would
// spill into the background bits.
std::uint8_t ColorByte(std::uint8_t fg, std::uint8_t bg) { return static_cast<std::uint8_t>(fg | bg * 16); }

// A count above the screen width gives a single character, not a full row.
ShortText RepeatChar(std::uint8_t count, char ch) {
  if (count == 0) return {};
  if (count > kScreenColumns) return ShortText(1, ch);
  return ShortText(count, ch);
}

// Offsets simply run on, so text that passes the right edge continues at the start of the next
// row.
void PutCellsAt(std::uint8_t col, std::uint8_t row, std::uint8_t attr, const ShortText& text) {
  std::uint16_t offset = CellOffset(col, row);
  for (char c : text) {
    PutCell(offset, c, attr);
    offset = static_cast<std::uint16_t>(offset + 2);
  }
}

void PutTextAt(std::uint8_t col, std::uint8_t row, std::uint8_t fg, std::uint8_t bg, const ShortText& text) {
  // The cut limits the length, not the end column: 20 characters from column 70 still put 9 on the
  // next row.
  PutCellsAt(col, row, ColorByte(fg, bg), text.Left(kScreenColumns));
}

void DrawRule(std::uint8_t from_col, std::uint8_t to_col, std::uint8_t row, std::uint8_t fg, std::uint8_t bg,
              std::uint8_t style) {
  char rule = (style == 2 || style == 4 || style == 7 || style == 9) ? kDoubleRule : kSingleRule;
  if (to_col < from_col) return;
  PutCellsAt(from_col, row, ColorByte(fg, bg), RepeatChar(static_cast<std::uint8_t>(to_col - from_col + 1), rule));
}

char ScreenCharAt(std::uint8_t col, std::uint8_t row) {
  platform::Machine& m = platform::M();
  if (Setup().snow_check) {
    m.DisableInterrupts();
    AwaitRetrace(m);
  }
  auto ch = static_cast<char>(m.video().Peek(Setup().segment, CellOffset(col, row)));
  if (Setup().snow_check) m.EnableInterrupts();
  return ch;
}

// Tells whether the cells already hold this text and attribute. False can also mean "not known":
// with snow checking on, or another segment active, memory is not compared. Empty text otherwise
// counts as shown.
bool CellsShow(std::uint8_t col, std::uint8_t row, std::uint8_t attr, const ShortText& text) {
  platform::Video& video = platform::M().video();
  if (Setup().snow_check || video.Segment() != Setup().segment) return false;
  const auto& memory = video.memory();
  std::size_t at = CellOffset(col, row);
  for (char c : text) {
    if (at + 1 >= memory.size() || memory[at] != static_cast<std::uint8_t>(c) || memory[at + 1] != attr)
      return false;
    at += 2;
  }
  return true;
}

ShortText ScreenRowText(std::uint8_t from_col, std::uint8_t to_col, std::uint8_t row) {
  ShortText text;
  // The counter is wider than to_col, so a to_col of 255 cannot wrap it into an endless loop.
  for (unsigned col = from_col; col <= to_col && text.Length() < kScreenColumns; ++col)
    text.Append(ScreenCharAt(static_cast<std::uint8_t>(col), row));
  return text;
}

std::uint8_t CursorCol() { return static_cast<std::uint8_t>(Bios({.ax = 0x0300}).dl() + 1); }
std::uint8_t CursorRow() { return static_cast<std::uint8_t>(Bios({.ax = 0x0300}).dh() + 1); }

// The cursor's start and end scan lines depend on the character cell height: 12 to 13 on mono, 6
// to 7 otherwise. It relies on the segment found by DetectVideo.
void ShowNormalCursor() {
  bool mono = Setup().segment == kMonoSegment;
  Bios({.ax = 0x0100, .cx = static_cast<std::uint16_t>(mono ? 0x0C0D : 0x0607)});
}

void PauseOrKey(std::int16_t milliseconds) {
  int steps = milliseconds / 100;
  // Counting from 1 makes one wait fewer than steps: 1000 gives nine waits, 900 ms at most. Values
  // under 200 return at once without looking at the keyboard.
  for (int step = 1; step < steps; ++step) {
    runtime::Delay(100);
    if (runtime::KeyPressed()) {
      // Read like ReadLocalKey, but a key without a code ends the pause too
      // instead of waiting for one more.
      if (runtime::ReadKey() == 0) runtime::ReadKey();
      return;
    }
  }
}

// The environment setting replaces the built-in list rather than adding to it. Names are separated
// by semicolons, blanks around them are dropped, and the match is case-sensitive.
bool IsTrapName(const ShortText& user_name) {
  std::string_view names = "Ned Varrick;Sysop";
  if (std::optional<std::string_view> setting = platform::LookUpEnv(platform::M().Environment(), "LISTARA_TRAP_NAMES"))
    names = *setting;
  while (!names.empty()) {
    std::size_t semicolon = names.find(';');
    std::string_view name = names.substr(0, semicolon);
    names = semicolon == std::string_view::npos ? std::string_view() : names.substr(semicolon + 1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // Empty entries, as from ";;", are skipped so that an empty user name matches nothing.
    if (!name.empty() && name == user_name.View()) return true;
  }
  return false;
}

// The log copy and the caller's copy are decided separately: /NOTRAP stops only the log. Each copy
// reads the rows from video memory again.
void CaptureScreen() {
  if (!environment::IsSwitch("/NOTRAP")) {
    environment::WriteLog(".");
    environment::WriteLog(kCaptureStart);
    environment::WriteLog(".");
    for (std::uint8_t row = 1; row <= kScreenRows; ++row) environment::WriteLog(CaptureRowLine(row));
    environment::WriteLog(".");
    environment::WriteLog(kCaptureEnd);
    environment::WriteLog(".");
  }
  // With the port open, WriteRemote leaves the local screen alone, so sending does not overwrite
  // the rows still to be read.
  if (PortIsOpen() && (environment::IsSwitch("/TRAP") || IsTrapName(environment::Door().UserName))) {
    SendCaptureLine(".");
    SendCaptureLine(kCaptureStart);
    for (std::uint8_t row = 1; row <= kScreenRows; ++row) SendCaptureLine(CaptureRowLine(row));
    SendCaptureLine(kCaptureEnd);
    runtime::Delay(2500);
  }
}

}  // namespace console
