// The sysop's terminal: LocalScreen drawn with ncursesw, only what changed, at every flush. Opening
// and closing it are in terminal_open.cpp, the plain output in terminal_plain.cpp, the keyboard
// and the mouse in terminal_input.cpp.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/devices.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/terminal_state.h"
#include "platform/terminfo_probe.h"

namespace platform {

namespace detail {

namespace {

TerminalState Terminal;

}  // namespace

TerminalState& Term() { return Terminal; }

}  // namespace detail

namespace {

using detail::Colours;
using detail::RingBells;
using detail::Terminal;

// PC colour numbers in curses order: the PC counts blue, green, red; curses red, green, blue.
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair n draws PC foreground n / 8 on PC background n % 8. Pair 0 is the terminal's own default
// and cannot be set, so black on black (nothing visible) is drawn as a blank in pair 7 * 8.
constexpr short BLANK_PAIR = 7 * 8;
// With eight colours dark grey is bold black, and on black its colours would be pair 0's: it gets
// the pair that stands for dark grey on black with sixteen, set to black on black.
constexpr short DARK_GREY_PAIR = 8 * 8;

// A pair is given to ncurses when it is first drawn with. Setting all 127 at the start cost the
// editor's first picture more than drawing it; a picture uses a handful. False when ncurses
// refused it.
bool Pair(short n) {
  if (!Terminal.PairsSet[n]) {
    int fg = n / 8, bg = n % 8;
    int bright = (fg & 8) && Terminal.Mode == Colours::Sixteen ? 8 : 0;
    if (init_pair(n, static_cast<short>(PC_TO_CURSES[fg & 7] + bright), PC_TO_CURSES[bg]) != OK) return false;
    Terminal.PairsSet[n] = true;
  }
  return true;
}

void CellStyle(std::uint8_t attr, attr_t* a, short* pair, bool* blank) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 7;
  *a = (attr & 0x80) ? A_BLINK : A_NORMAL;
  *pair = 0;
  *blank = false;
  switch (Terminal.Mode) {
    case Colours::Sixteen:
      *pair = static_cast<short>(fg * 8 + bg);
      break;
    case Colours::Eight:
      *pair = static_cast<short>((fg & 7) * 8 + bg);
      if (fg & 8) *a |= A_BOLD;
      // A terminal of eight colours names 64 pairs, pair 0 among them; ncurses keeps room past
      // them (for pairs in the terminal's own colours). Where it has none, the cell stays blank.
      if (fg == 8 && bg == 0 && Pair(DARK_GREY_PAIR)) {
        *pair = DARK_GREY_PAIR;
        return;
      }
      break;
    case Colours::None:
      if (fg & 8) *a |= A_BOLD;
      if (bg != 0) *a |= A_REVERSE;
      return;
  }
  if (*pair == 0) {
    *pair = BLANK_PAIR;
    *blank = true;
  }
  Pair(*pair);
}

// Cells x .. end - 1 of row y, put in the window as they are: every cell already carries its own
// colours (the window's attributes have nothing to add), and none is a control, so they are not
// passed one by one through waddch's rendering, which cost a whole picture more than its refresh.
void DrawCells(int y, int x, int end) {
  const std::array<char32_t, 256>& chars = CurrentCodePage().Chars;
  cchar_t run[SCREEN_COLS];
  for (int i = x; i < end; ++i) {
    const std::uint8_t* cell = &LocalScreen.Cells[(y * SCREEN_COLS + i) * 2];
    // Runs of one character in one colour (blanks above all) are common.
    if (i > x && cell[0] == cell[-2] && cell[1] == cell[-1]) {
      run[i - x] = run[i - x - 1];
      continue;
    }
    attr_t a;
    short pair;
    bool blank;
    CellStyle(cell[1], &a, &pair, &blank);
    wchar_t glyph[2] = {blank || cell[0] == 0 ? L' ' : static_cast<wchar_t>(chars[cell[0]]), 0};
    setcchar(&run[i - x], glyph, a, pair, nullptr);
  }
  mvadd_wchnstr(y, x, run, end - x);
}

void FollowWindowSize() {
  struct winsize ws {};
  if (ioctl(Terminal.OutFd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (ws.ws_row != LINES || ws.ws_col != COLS) {
    resizeterm(ws.ws_row, ws.ws_col);
    Terminal.ShownValid = false;
  }
}

void ShowWarning() {
  if (Terminal.Warning && Terminal.WarnCols == COLS && Terminal.WarnRows == LINES) return;
  std::string text = "Terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) + "; " +
                     program_invocation_short_name + " needs 80x25 -- enlarge it";
  // The warning keeps the white on black that pair 0 had before it became the terminal's own.
  chtype plain = Terminal.DefaultPair0 && Pair(BLANK_PAIR) ? COLOR_PAIR(BLANK_PAIR) : A_NORMAL;
  bkgdset(plain | ' ');
  attrset(plain);
  erase();
  // Wrapped rather than cut on a very narrow terminal, so the advice is read in full.
  mvaddstr(0, 0, text.c_str());
  Terminal.Warning = true;
  Terminal.WarnCols = COLS;
  Terminal.WarnRows = LINES;
  Terminal.ShownValid = false;
}

bool ModelRowBlank(int y) {
  for (int x = 0; x < SCREEN_COLS; ++x) {
    std::uint8_t c = LocalScreen.Cells[((y - 1) * SCREEN_COLS + x) * 2];
    if (c != ' ' && c != 0 && c != 0xFF) return false;
  }
  return true;
}

// Most terminals open at 80 x 24. Such a terminal still shows the whole picture but the screen's
// last row (the second row of the door's status line; the editor leaves it empty), and says so
// on its own last row: for the first seconds of the view, and as long as the screen's row 24,
// which that line covers, is empty. The seconds are the clock device's, which tests move.
constexpr long long SHORT_NOTE_MS = 3000;

bool ShortViewNote() {
  const long long now = Clock().MonotonicMs();
  const bool shortNow = LINES == SCREEN_ROWS - 1;
  if (shortNow != Terminal.Short) {
    Terminal.Short = shortNow;
    Terminal.ShortSinceMs = now;
  }
  bool note = shortNow && (now - Terminal.ShortSinceMs < SHORT_NOTE_MS || ModelRowBlank(SCREEN_ROWS - 1));
  if (note != Terminal.NoteShown) {
    Terminal.NoteShown = note;
    Terminal.ShownValid = false;
  }
  return note;
}

void DrawShortNote() {
  std::string text = "Terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) +
                     ": row 25 of the screen is left out; 80x25 shows it all";
  chtype plain = Terminal.DefaultPair0 && Pair(BLANK_PAIR) ? COLOR_PAIR(BLANK_PAIR) : A_NORMAL;
  attrset(plain | A_REVERSE);
  mvaddstr(SCREEN_ROWS - 2, 0, text.c_str());
  attrset(plain);
  clrtoeol();
}

void Draw() {
  // The cursor's visibility and the bells, which ncurses sends at once, go in the refresh's write.
  detail::GatherOutput();
  FollowWindowSize();
  if (LINES < SCREEN_ROWS - 1 || COLS < SCREEN_COLS) {
    ShowWarning();
    RingBells();
    detail::RefreshAtOnce();
    return;
  }
  if (Terminal.Warning) {
    bkgdset(' ');
    attrset(A_NORMAL);
    erase();
    Terminal.Warning = false;
    Terminal.ShownValid = false;
  }
  const bool note = ShortViewNote();
  const int rows = LINES < SCREEN_ROWS ? SCREEN_ROWS - 1 : SCREEN_ROWS;
  auto shown = [](int y, int x) {
    int at = (y * SCREEN_COLS + x) * 2;
    return Terminal.ShownValid && Terminal.Shown[at] == LocalScreen.Cells[at] &&
           Terminal.Shown[at + 1] == LocalScreen.Cells[at + 1];
  };
  for (int y = 0; y < rows; ++y) {
    if (note && y == rows - 1) {
      DrawShortNote();
      continue;
    }
    // Runs of the cells that changed since the last flush.
    for (int x = 0; x < SCREEN_COLS;) {
      if (shown(y, x)) {
        ++x;
        continue;
      }
      int end = x + 1;
      while (end < SCREEN_COLS && !shown(y, end)) ++end;
      DrawCells(y, x, end);
      x = end;
    }
  }
  std::memcpy(Terminal.Shown, LocalScreen.Cells, SCREEN_BYTES);
  Terminal.ShownValid = true;
  int visible = LocalScreen.CursorVisible ? 1 : 0;
  if (visible != Terminal.CursorShown) {
    curs_set(visible);
    Terminal.CursorShown = visible;
  }
  int cx = LocalScreen.CursorX, cy = LocalScreen.CursorY;
  if (cx < 1) cx = 1;
  if (cx > SCREEN_COLS) cx = SCREEN_COLS;
  if (cy < 1) cy = 1;
  if (cy > rows) cy = rows;
  move(cy - 1, cx - 1);
  RingBells();
  detail::RefreshAtOnce();
}

}  // namespace

void detail::WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void detail::SetUpColours() {
  Terminal.Mode = Colours::None;
  Terminal.DefaultPair0 = false;
  Terminal.PairsSet.reset();
  if (!has_colors() || start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 128)
    Terminal.Mode = Colours::Sixteen;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64)
    Terminal.Mode = Colours::Eight;
  else
    return;
  // A terminal that cannot clear in colour (tmux, screen) would otherwise be cleared by writing
  // white-on-black blanks over all of it and then painted again. With the terminal's own colours
  // as pair 0, ncurses clears it with its clear sequence, and every cell of ours, which always
  // has a pair of its own, is drawn once.
  Terminal.DefaultPair0 = tigetflag(const_cast<char*>("bce")) <= 0 && use_default_colors() == OK;
}

// ncurses learns of a new size from SIGWINCH only while reading keys; a program busy drawing would
// draw for the old size, so the size is also checked at every flush.
void detail::RingBells() {
  // Bells sent together sound as one anyway.
  if (LocalScreen.PendingBells > 0) beep();
  LocalScreen.PendingBells = 0;
}

void detail::Redraw() {
  Terminal.ShownValid = false;
  clearok(curscr, TRUE);
  detail::GatherWhole();
  Draw();
}

void detail::RepaintAfterDrops() {
  if (!Terminal.Active || Terminal.Suspended) return;
  detail::GatherWhole();
  // ncurses sends a visibility only when it changes, and it may have been in a dropped picture.
  if (Terminal.CursorShown >= 0) curs_set(Terminal.CursorShown ? 0 : 1);
  Terminal.CursorShown = -1;
  Redraw();
}

void TerminalFlush() {
  if (!Terminal.Active || Terminal.Suspended) return;
  // Once pictures were dropped only a whole one puts the terminal right, and it goes out when the
  // terminal has taken what waits (or the wait finds it ready).
  if (detail::MirrorDropping()) {
    if (detail::MirrorCaughtUp()) detail::RepaintAfterDrops();
    return;
  }
  Draw();
}

void TerminalEndWithin(int ms) { detail::MirrorEndWithin(ms); }

}  // namespace platform
