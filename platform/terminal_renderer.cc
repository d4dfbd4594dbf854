/*
 * Paints the PC text screen through curses, working from a copy of what was shown last. Open
 * prepares the locale, two streams of its own and the curses screen, in that order. Render hands
 * the cells that differ from shown_ to DrawCell and lets curses send them, Changed is the same
 * behind a time limit, and Close ends curses and prints the copy as plain text. Once closed_ is
 * set, these three do nothing.
 */
#include "platform/terminal_renderer.h"

// Has to come before curses.h, which declares cchar_t, setcchar and mvwadd_wch under it.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <term.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "platform/cp437.h"
#include "platform/terminal_keyboard.h"

namespace platform {
namespace {

bool Utf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Terminal strings without their padding marks ("$<5>"), for writing raw.
std::string Unpadded(const char* capability) {
  char* s = tigetstr(const_cast<char*>(capability));
  std::string out;
  // tigetstr gives null for a string the terminal lacks and -1 for a name that is no string
  // capability; both become an empty string here.
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        // p is left on the '>', and the loop's own step moves past it, so "ab$<5>c" comes out as
        // "abc".
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

bool HasCapability(const char* capability) {
  char* s = tigetstr(const_cast<char*>(capability));
  return s != nullptr && s != reinterpret_cast<char*>(-1);
}

}  // namespace

int CursesColour(std::uint8_t pc_colour) {
  // PC colour bits: blue 1, green 2, red 4; curses: red 1, green 2, blue 4.
  static constexpr int kBase[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return kBase[pc_colour & 7] + ((pc_colour & 8) ? 8 : 0);
}

std::unique_ptr<TerminalRenderer> TerminalRenderer::Open(int out_fd) {
  // curses goes by LC_CTYPE when it writes wide characters, so the locale must be set before
  // newterm.
  std::setlocale(LC_CTYPE, "");
  if (!Utf8Locale() && (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr || !Utf8Locale())) return nullptr;

  std::unique_ptr<TerminalRenderer> r(new TerminalRenderer());
  // Close-on-exec, so that the programs the door runs do not get them.
  int fd = ::fcntl(out_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  r->out_fd_ = out_fd;
  // The stream owns the duplicate, so closing it later leaves the caller's out_fd open.
  r->out_ = ::fdopen(fd, "w");
  r->in_ = std::fopen("/dev/null", "re");  // keys come through the keyboard, never through curses
  if (!r->out_ || !r->in_) {
    if (r->out_) std::fclose(r->out_); else ::close(fd);
    if (r->in_) std::fclose(r->in_);
    // The destructor runs on this return; null pointers keep it from closing the streams a second
    // time.
    r->out_ = r->in_ = nullptr;
    r->closed_ = true;
    return nullptr;
  }
  r->screen_ = newterm(nullptr, r->out_, r->in_);
  if (!r->screen_) {
    r->closed_ = true;
    return nullptr;
  }
  if (!HasCapability("cup")) {  // cannot place the cells: not a screen
    // Done by hand because closed_ makes the destructor's Close skip it.
    endwin();
    r->closed_ = true;
    return nullptr;
  }
  noecho();
  nonl();
  typeahead(-1);  // draw completely even while keys wait
  r->SetupColours();
  r->reset_ = Unpadded("rmcup") + Unpadded("sgr0") + Unpadded("cnorm");
  return r;
}

TerminalRenderer::~TerminalRenderer() {
  // Close still uses screen_ and writes to out_, so they are released after it.
  Close();
  if (screen_) delscreen(screen_);
  if (out_) std::fclose(out_);
  if (in_) std::fclose(in_);
}

void TerminalRenderer::SetupColours() {
  if (!has_colors() || start_color() == ERR) return;
  colours_ = true;
  // 8 backgrounds by 16 foregrounds take pairs 1 to 128, as pair 0 is curses' default, so
  // COLOR_PAIRS must be above 128. Attribute 0x1E, yellow on blue, is pair 1 + 14 + 16 = 31.
  sixteen_colours_ = COLORS >= 16 && COLOR_PAIRS > 128;
  if (sixteen_colours_) {
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        init_pair(static_cast<short>(1 + fg + bg * 16), static_cast<short>(CursesColour(static_cast<std::uint8_t>(fg))),
                  static_cast<short>(CursesColour(static_cast<std::uint8_t>(bg))));
  } else {
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (1 + fg + bg * 8 < COLOR_PAIRS)
          init_pair(static_cast<short>(1 + fg + bg * 8), static_cast<short>(CursesColour(static_cast<std::uint8_t>(fg))),
                    static_cast<short>(CursesColour(static_cast<std::uint8_t>(bg))));
  }
}

void TerminalRenderer::DrawCell(int row, int col, std::uint8_t ch, std::uint8_t attr) {
  if (row >= LINES || col >= COLS) return;
  int fg = attr & 15, bg = (attr >> 4) & 7;
  attr_t a = A_NORMAL;
  short pair = 0;
  if (colours_ && sixteen_colours_) {
    pair = static_cast<short>(1 + fg + bg * 16);
  } else if (colours_) {
    pair = static_cast<short>(1 + (fg & 7) + bg * 8);
    // With 64 pairs, white on white would be pair 64, which SetupColours left out; pair 0 stands
    // in.
    if (pair >= COLOR_PAIRS) pair = 0;
    if (fg & 8) a |= A_BOLD;
  } else {
    if (bg != 0) a |= A_REVERSE;
    if (fg & 8) a |= A_BOLD;
  }
  if (attr & 0x80) a |= A_BLINK;
  wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), 0};
  cchar_t cell;
  setcchar(&cell, glyph, a, pair, nullptr);
  mvwadd_wch(stdscr, row, col, &cell);
}

void TerminalRenderer::Changed(const Video& video, std::uint64_t bells) {
  if (closed_) return;
  // A change skipped here is not lost: shown_ still holds the older cells, so the next Render
  // finds the difference.
  if (SteadyMs() - last_render_ms_ >= kMinIntervalMs) Render(video, bells);
}

void TerminalRenderer::Render(const Video& video, std::uint64_t bells) {
  if (closed_) return;
  const auto& cells = video.memory();
  int row = video.cursor_row(), col = video.cursor_col();
  bool visible = video.CursorVisible();
  // shown_ starts as zeros, so before the first drawing an equal compare would say nothing about
  // the terminal.
  bool same_cells = drawn_once_ && std::memcmp(cells.data(), shown_.data(), cells.size()) == 0;
  if (same_cells && row == shown_row_ && col == shown_col_ && visible == shown_visible_ && bells == shown_bells_)
    return;
  set_term(screen_);
  if (!same_cells) {
    for (std::size_t i = 0; i < cells.size(); i += 2) {
      if (drawn_once_ && cells[i] == shown_[i] && cells[i + 1] == shown_[i + 1]) continue;
      int cell = static_cast<int>(i / 2);
      DrawCell(cell / Video::kColumns, cell % Video::kColumns, cells[i], cells[i + 1]);
    }
    shown_ = cells;
  }
  if (bells > shown_bells_) beep();
  shown_bells_ = bells;
  if (!drawn_once_ || visible != shown_visible_) curs_set(visible ? 1 : 0);
  shown_visible_ = visible;
  shown_row_ = row;
  shown_col_ = col;
  // Drawing the cells moved curses' cursor, so it is placed after them.
  if (row < LINES && col < COLS) wmove(stdscr, row, col);
  wnoutrefresh(stdscr);
  doupdate();
  drawn_once_ = true;
  last_render_ms_ = SteadyMs();
}

void TerminalRenderer::Close() {
  if (closed_) return;
  closed_ = true;
  set_term(screen_);
  endwin();
  if (!drawn_once_) return;
  // The last screen, as plain text, on the terminal's own screen.
  int last = -1;
  // Finds the last row with something on it, so the blank rows below are not printed; on an empty
  // screen last stays -1 and no line comes out.
  for (int r = 0; r < Video::kRows; ++r)
    for (int c = 0; c < Video::kColumns; ++c)
      if (std::uint8_t ch = shown_[static_cast<std::size_t>((r * Video::kColumns + c) * 2)]; ch != ' ' && ch != 0)
        last = r;
  std::string text;
  for (int r = 0; r <= last; ++r) {
    std::string line;
    for (int c = 0; c < Video::kColumns; ++c) AppendUtf8(Cp437ToUnicode(shown_[static_cast<std::size_t>((r * Video::kColumns + c) * 2)]), line);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
    text += "\r\n";
  }
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace platform
