/*
 * Draws console output into one grid in memory, LocalScreen, whose window, cursor and attribute
 * steer the drawing. Text enters through ScreenWrite, which lays runs of drawn bytes straight into
 * a row and leaves control bytes to ScreenWriteByte; both move down through LineFeed, which
 * scrolls once the window's last row is reached. ScreenPutCell and ScreenPutRow bypass all that
 * and touch cells alone. ScreenReset belongs before the first drawing, since until then the cells
 * hold zeros, not blanks.
 */
#include "platform/screen.h"

#include <cstring>

namespace platform {

Screen LocalScreen;

namespace {

// Nothing is checked here, so callers keep x in 1-80 and y in 1-25: Cell(80, 25) is offset 3840 +
// 158 = 3998, the last pair.
std::uint8_t* Cell(int x, int y) { return &LocalScreen.Cells[(y - 1) * 160 + (x - 1) * 2]; }

void BlankRow(int y, int from, int to) {
  for (int x = from; x <= to; ++x) {
    Cell(x, y)[0] = ' ';
    Cell(x, y)[1] = LocalScreen.CurrentAttr;
  }
}

// Rows move up from the top down, so each is copied before it is overwritten; the bottom row is
// then blanked in the current attribute. A full window moves 160 * 24 = 3840 bytes.
void ScrollUp() {
  Screen& s = LocalScreen;
  int width = (s.WinRight - s.WinLeft + 1) * 2;
  if (width == SCREEN_COLS * 2)  // the rows of a full-width window are one block
    std::memmove(Cell(1, s.WinTop), Cell(1, s.WinTop + 1),
                 static_cast<std::size_t>(width * (s.WinBottom - s.WinTop)));
  else
    for (int y = s.WinTop; y < s.WinBottom; ++y)
      std::memmove(Cell(s.WinLeft, y), Cell(s.WinLeft, y + 1), width);
  BlankRow(s.WinBottom, s.WinLeft, s.WinRight);
}

// The column stays. A cursor placed below the window scrolls it too, and does not move.
void LineFeed() {
  Screen& s = LocalScreen;
  if (s.CursorY < s.WinBottom)
    ++s.CursorY;
  else
    ScrollUp();
}

}  // namespace

void ScreenReset() {
  LocalScreen = Screen{};
  for (int i = 0; i < SCREEN_BYTES; i += 2) {
    LocalScreen.Cells[i] = ' ';
    LocalScreen.Cells[i + 1] = 7;
  }
}

// A bad rectangle leaves window and cursor as they were; Cell relies on this check.
void ScreenSetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > SCREEN_COLS || bottom > SCREEN_ROWS || left > right || top > bottom)
    return;
  Screen& s = LocalScreen;
  s.WinLeft = left;
  s.WinTop = top;
  s.WinRight = right;
  s.WinBottom = bottom;
  s.CursorX = left;
  s.CursorY = top;
}

int ScreenWhereX() { return LocalScreen.CursorX - LocalScreen.WinLeft + 1; }
int ScreenWhereY() { return LocalScreen.CursorY - LocalScreen.WinTop + 1; }

void ScreenGotoXY(int x, int y) {
  Screen& s = LocalScreen;
  if (x < 1 || y < 1 || x > s.WinRight - s.WinLeft + 1 || y > s.WinBottom - s.WinTop + 1) return;
  s.CursorX = s.WinLeft + x - 1;
  s.CursorY = s.WinTop + y - 1;
}

void ScreenWriteByte(std::uint8_t c) {
  Screen& s = LocalScreen;
  switch (c) {
    case 7:
      ++s.PendingBells;
      return;
    case 8:
      if (s.CursorX > s.WinLeft) --s.CursorX;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      s.CursorX = s.WinLeft;
      return;
    default:
      break;
  }
  Cell(s.CursorX, s.CursorY)[0] = c;
  Cell(s.CursorX, s.CursorY)[1] = s.CurrentAttr;
  if (s.CursorX < s.WinRight) {
    ++s.CursorX;
  } else {
    // The wrap comes at once, not with the next byte: drawing in the window's bottom right corner
    // scrolls it.
    s.CursorX = s.WinLeft;
    LineFeed();
  }
}

void ScreenWrite(std::string_view bytes) {
  Screen& s = LocalScreen;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t first = static_cast<std::uint8_t>(bytes[i]);
    // Art is mostly drawn bytes: a run of them is laid into the row at once, up to the window's
    // edge, where the cursor wraps as it does after one byte.
    const int room = s.WinRight - s.CursorX + 1;
    // A cursor placed right of the window leaves no room; ScreenWriteByte draws that one byte
    // where the cursor stands and wraps into the window.
    if (first == 7 || first == 8 || first == 10 || first == 13 || room <= 0) {
      ScreenWriteByte(first);
      ++i;
      continue;
    }
    std::uint8_t* cell = Cell(s.CursorX, s.CursorY);
    const std::uint8_t attr = s.CurrentAttr;
    int n = 0;
    for (; n < room && i < bytes.size(); ++n, ++i) {
      const std::uint8_t c = static_cast<std::uint8_t>(bytes[i]);
      if (c == 7 || c == 8 || c == 10 || c == 13) break;
      cell[2 * n] = c;
      cell[2 * n + 1] = attr;
    }
    // With the cursor at 78 and the edge at 80, "ABCDE" lays three cells, CursorX reaches 81 and
    // wraps, and the next pass lays the other two.
    s.CursorX += n;
    if (s.CursorX > s.WinRight) {
      s.CursorX = s.WinLeft;
      LineFeed();
    }
  }
}

void ScreenClearWindow() {
  Screen& s = LocalScreen;
  for (int y = s.WinTop; y <= s.WinBottom; ++y) BlankRow(y, s.WinLeft, s.WinRight);
  s.CursorX = s.WinLeft;
  s.CursorY = s.WinTop;
}

void ScreenClearToEol() { BlankRow(LocalScreen.CursorY, LocalScreen.CursorX, LocalScreen.WinRight); }

std::uint8_t ScreenCharAt(int x, int y) { return Cell(x, y)[0]; }
std::uint8_t ScreenAttrAt(int x, int y) { return Cell(x, y)[1]; }

// The view points into buf and lives no longer than it.
std::string_view ScreenRowChars(int y, char (&buf)[SCREEN_COLS]) {
  for (int x = 1; x <= SCREEN_COLS; ++x) buf[x - 1] = static_cast<char>(ScreenCharAt(x, y));
  return std::string_view(buf, SCREEN_COLS);
}

std::uint8_t ScreenAttr() { return LocalScreen.CurrentAttr; }

void ScreenSetAttr(std::uint8_t attr) { LocalScreen.CurrentAttr = attr; }

int ScreenCursorX() { return LocalScreen.CursorX; }

int ScreenCursorY() { return LocalScreen.CursorY; }

void ScreenPlaceCursor(int x, int y) {
  if (x < 1 || x > SCREEN_COLS || y < 1 || y > SCREEN_ROWS) return;
  LocalScreen.CursorX = x;
  LocalScreen.CursorY = y;
}

bool ScreenCursorVisible() { return LocalScreen.CursorVisible; }

void ScreenSetCursorVisible(bool visible) { LocalScreen.CursorVisible = visible; }

void ScreenPutCell(int x, int y, std::uint8_t c, std::uint8_t attr) {
  if (x < 1 || x > SCREEN_COLS || y < 1 || y > SCREEN_ROWS) return;
  Cell(x, y)[0] = c;
  Cell(x, y)[1] = attr;
}

const std::uint8_t* ScreenCells() { return LocalScreen.Cells; }

void ScreenPutRow(int x1, int x2, int y, const std::uint8_t* bytes) {
  if (x1 < 1 || x2 > SCREEN_COLS || x1 > x2 || y < 1 || y > SCREEN_ROWS) return;
  std::memcpy(Cell(x1, y), bytes, static_cast<std::size_t>(x2 - x1 + 1) * 2);
}

ScreenPen ScreenSavePen() {
  const Screen& s = LocalScreen;
  return {s.WinLeft, s.WinTop, s.WinRight, s.WinBottom, s.CursorX, s.CursorY, s.CurrentAttr};
}

// Values go back unchecked, so pen should come from ScreenSavePen; cells, cursor visibility and
// pending bells are untouched.
void ScreenRestorePen(const ScreenPen& pen) {
  Screen& s = LocalScreen;
  s.WinLeft = pen.WinLeft;
  s.WinTop = pen.WinTop;
  s.WinRight = pen.WinRight;
  s.WinBottom = pen.WinBottom;
  s.CursorX = pen.CursorX;
  s.CursorY = pen.CursorY;
  s.CurrentAttr = pen.Attr;
}

}  // namespace platform
