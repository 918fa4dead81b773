// The local text screen: 80 x 25 cells laid out like PC video memory (character, attribute),
// a text window, a cursor and the current attribute. Pure data; Terminal shows it.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr int SCREEN_COLS = 80;
inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_BYTES = SCREEN_COLS * SCREEN_ROWS * 2;  // 4000, as video memory

struct Screen {
  // Cell (x, y), 1-based, at offset (y - 1) * 160 + (x - 1) * 2: character, then attribute.
  std::uint8_t Cells[SCREEN_BYTES];
  // Window, inclusive, in screen coordinates.
  int WinLeft = 1, WinTop = 1, WinRight = SCREEN_COLS, WinBottom = SCREEN_ROWS;
  // Cursor in screen coordinates.
  int CursorX = 1, CursorY = 1;
  std::uint8_t CurrentAttr = 7;
  bool CursorVisible = true;
  int PendingBells = 0;  // bells written since the terminal last sounded them
};

extern Screen LocalScreen;

// Blank screen in attribute 7, full window, cursor home, visible.
void ScreenReset();
void ScreenSetWindow(int left, int top, int right, int bottom);
// Cursor column and row relative to the window, 1-based.
int ScreenWhereX();
int ScreenWhereY();
// Window-relative move; a position outside the window (0 included) is ignored.
void ScreenGotoXY(int x, int y);
// The console's byte rule: 7 bell, 8 left unless in column 1, 10 down, 13 to column 1, others
// drawn in CurrentAttr with wrap after the last column; moving down from the last row scrolls.
void ScreenWriteByte(std::uint8_t c);
// Every byte by that rule, in order.
void ScreenWrite(std::string_view bytes);
// Window filled with blanks in CurrentAttr, cursor to its top left.
void ScreenClearWindow();
// Blanks in CurrentAttr from the cursor to the window's last column; the cursor stays.
void ScreenClearToEol();
std::uint8_t ScreenCharAt(int x, int y);  // screen coordinates
std::uint8_t ScreenAttrAt(int x, int y);
// A row's characters as a string of bytes (screen coordinates), for tests and diagnostics.
std::string_view ScreenRowChars(int y, char (&buf)[SCREEN_COLS]);

// What the logic layers read and set of the screen, so that none of them writes its fields.
std::uint8_t ScreenAttr();  // CurrentAttr
void ScreenSetAttr(std::uint8_t attr);
int ScreenCursorX();  // screen coordinates
int ScreenCursorY();
// The cursor put at (x, y) in screen coordinates, wherever the window is.
void ScreenPlaceCursor(int x, int y);
bool ScreenCursorVisible();
void ScreenSetCursorVisible(bool visible);
// One cell set in screen coordinates, with no wrap and no scroll.
void ScreenPutCell(int x, int y, std::uint8_t c, std::uint8_t attr);
// The cells as video memory holds them (SCREEN_BYTES), read only.
const std::uint8_t* ScreenCells();
// Columns x1-x2 of row y set from bytes (character, attribute, ...), as video memory takes them.
void ScreenPutRow(int x1, int x2, int y, const std::uint8_t* bytes);

// The window, the cursor and the attribute, kept around drawing somewhere else and put back
// exactly (ScreenSetWindow would move the cursor to the window's corner).
struct ScreenPen {
  int WinLeft, WinTop, WinRight, WinBottom;
  int CursorX, CursorY;
  std::uint8_t Attr;
};
ScreenPen ScreenSavePen();
void ScreenRestorePen(const ScreenPen& pen);

}  // namespace platform
