// The 80x25 text screen as the console drivers change it: cells in video
// memory and the BIOS cursor, moved the way the PC's teletype output moves
// them. Writing at column 80 wraps to the next row at once; a line feed on
// row 25 scrolls the whole screen up, the new row blank in the writer's
// attribute. Rows and columns here count from 0.
#pragma once

#include <cstdint>

namespace platform {

class Video;

class ScreenState {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  explicit ScreenState(Video& video) : video_(video) {}

  int row() const;
  int col() const;
  std::uint8_t CharAt(int row, int col) const;
  std::uint8_t AttributeAt(int row, int col) const;

  // Shows ch in attr at the cursor and moves it on, wrapping and scrolling.
  void Put(std::uint8_t ch, std::uint8_t attr);
  void CarriageReturn();
  void LineFeed(std::uint8_t fill_attr);
  // Back one column, never past column 0; nothing is erased.
  void Backspace();
  // Blanks up to the next tab stop (every 8 columns).
  void Tab(std::uint8_t attr);
  void Bell() { ++bells_; }
  // Cursor moves stop at the screen's edges.
  void MoveTo(int row, int col);
  void MoveBy(int rows, int cols);
  void SaveCursor();
  void RestoreCursor();
  // 0: cursor to end, 1: start to cursor, 2: everything. Cursor unchanged.
  void EraseDisplay(int mode, std::uint8_t attr);
  void EraseLine(int mode, std::uint8_t attr);
  void ScrollUp(std::uint8_t fill_attr);
  // With wrap off, writing at column 80 keeps overwriting that column.
  void SetWrap(bool on) { wrap_ = on; }
  bool wrap() const { return wrap_; }

  // Bells rung so far; the renderer sounds the new ones.
  std::uint64_t bells() const { return bells_; }

 private:
  void FillCells(int from, int to, std::uint8_t attr);  // cell indexes, to exclusive

  Video& video_;
  bool wrap_ = true;
  int saved_row_ = 0;
  int saved_col_ = 0;
  std::uint64_t bells_ = 0;
};

}  // namespace platform
