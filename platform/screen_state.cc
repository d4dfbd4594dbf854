/*
 * Changes the text screen directly in video memory, two bytes a cell, with the character first and
 * its attribute after it. The cursor is not kept here: it is read from Video and set there each
 * time, so both sides see one position. Put is the path for text and falls through to LineFeed and
 * then ScrollUp at the edges; the erase calls turn the cursor into cell indexes for FillCells.
 */
#include "platform/screen_state.h"

#include <algorithm>
#include <cstring>

#include "platform/video.h"

namespace platform {

int ScreenState::row() const { return video_.cursor_row(); }
int ScreenState::col() const { return video_.cursor_col(); }

// Row 1, column 2 is cell 82, so its character is at byte 164 and its attribute at 165. Nothing is
// checked here: the caller keeps row and column on the screen.
std::uint8_t ScreenState::CharAt(int row, int col) const {
  return video_.memory()[static_cast<std::size_t>((row * kColumns + col) * 2)];
}

std::uint8_t ScreenState::AttributeAt(int row, int col) const {
  return video_.memory()[static_cast<std::size_t>((row * kColumns + col) * 2 + 1)];
}

void ScreenState::Put(std::uint8_t ch, std::uint8_t attr) {
  int r = row(), c = col();
  auto& mem = video_.memory();
  std::size_t at = static_cast<std::size_t>((r * kColumns + c) * 2);
  mem[at] = ch;
  mem[at + 1] = attr;
  if (c + 1 < kColumns) {
    video_.SetCursor(r, c + 1);
  } else if (wrap_) {
    // Column 0 comes first because LineFeed keeps the column it finds.
    video_.SetCursor(r, 0);
    LineFeed(attr);
  }
}

void ScreenState::CarriageReturn() { video_.SetCursor(row(), 0); }

void ScreenState::LineFeed(std::uint8_t fill_attr) {
  if (row() + 1 < kRows)
    video_.SetCursor(row() + 1, col());
  else
    ScrollUp(fill_attr);
}

void ScreenState::Backspace() {
  if (col() > 0) video_.SetCursor(row(), col() - 1);
}

void ScreenState::Tab(std::uint8_t attr) {
  // The count is fixed before the first Put moves the cursor: column 5 gives 3 blanks, column 8 a
  // full 8.
  for (int n = 8 - col() % 8; n > 0; --n) Put(' ', attr);
}

void ScreenState::MoveTo(int r, int c) { video_.SetCursor(r, c); }

void ScreenState::MoveBy(int rows, int cols) { video_.SetCursor(row() + rows, col() + cols); }

void ScreenState::SaveCursor() {
  saved_row_ = row();
  saved_col_ = col();
}

void ScreenState::RestoreCursor() { video_.SetCursor(saved_row_, saved_col_); }

void ScreenState::FillCells(int from, int to, std::uint8_t attr) {
  auto& mem = video_.memory();
  // Limits are clipped to the 2000 cells, so a range that runs over never writes past the screen.
  for (int i = std::max(from, 0); i < std::min(to, kRows * kColumns); ++i) {
    mem[static_cast<std::size_t>(i * 2)] = ' ';
    mem[static_cast<std::size_t>(i * 2 + 1)] = attr;
  }
}

void ScreenState::EraseDisplay(int mode, std::uint8_t attr) {
  int here = row() * kColumns + col();
  switch (mode) {
    case 0: FillCells(here, kRows * kColumns, attr); break;
    // The cursor's own cell is erased too, hence the + 1: at row 2, column 10, mode 1 blanks cells
    // 0 to 170 and mode 0 blanks 170 to 1999.
    case 1: FillCells(0, here + 1, attr); break;
    case 2: FillCells(0, kRows * kColumns, attr); break;
    default: break;
  }
}

void ScreenState::EraseLine(int mode, std::uint8_t attr) {
  int start = row() * kColumns;
  int here = start + col();
  switch (mode) {
    case 0: FillCells(here, start + kColumns, attr); break;
    case 1: FillCells(start, here + 1, attr); break;
    case 2: FillCells(start, start + kColumns, attr); break;
    default: break;
  }
}

void ScreenState::ScrollUp(std::uint8_t fill_attr) {
  auto& mem = video_.memory();
  constexpr std::size_t kRowBytes = kColumns * 2;
  // Source and target overlap, so this has to be memmove. The cursor stays where it was.
  std::memmove(mem.data(), mem.data() + kRowBytes, kRowBytes * (kRows - 1));
  FillCells((kRows - 1) * kColumns, kRows * kColumns, fill_attr);
}

}  // namespace platform
