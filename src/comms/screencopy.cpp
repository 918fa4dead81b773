#include "comms/screencopy.h"

#include <cstring>

#include "comms/console.h"
#include "comms/port.h"
#include "comms/startup.h"

namespace comms {

namespace {

using platform::SCREEN_COLS;
using platform::SCREEN_ROWS;

constexpr int REPAINT_ROWS = 23;
// Row 23 stops short of the last two columns: a terminal that wraps at column 80 would scroll.
constexpr int LAST_ROW_COLUMNS = 78;

bool AreaOnScreen(int x1, int y1, int x2, int y2) {
  return x1 >= 1 && y1 >= 1 && x2 <= SCREEN_COLS && y2 <= SCREEN_ROWS && x1 <= x2 && y1 <= y2;
}

int Offset(int x, int y) { return (y - 1) * SCREEN_COLS * 2 + (x - 1) * 2; }

int RowColumns(int y) { return y == REPAINT_ROWS ? LAST_ROW_COLUMNS : SCREEN_COLS; }

}  // namespace

void SaveScreenArea(int x1, int y1, int x2, int y2, std::uint8_t* buffer) {
  if (!AreaOnScreen(x1, y1, x2, y2)) return;
  const std::size_t rowBytes = static_cast<std::size_t>(x2 - x1 + 1) * 2;
  for (int y = y1; y <= y2; ++y, buffer += rowBytes)
    std::memcpy(buffer, &platform::ScreenCells()[Offset(x1, y)], rowBytes);
}

void RestoreScreenArea(int x1, int y1, int x2, int y2, const std::uint8_t* buffer) {
  if (!AreaOnScreen(x1, y1, x2, y2)) return;
  const std::size_t rowBytes = static_cast<std::size_t>(x2 - x1 + 1) * 2;
  for (int y = y1; y <= y2; ++y, buffer += rowBytes) platform::ScreenPutRow(x1, x2, y, buffer);
}

// One walk for both sides, so the caller and the sysop cannot come to see different colours.
void RepaintFromCopy(const std::uint8_t* copy) {
  const bool ansi = CallerInfo.AnsiGraphics;
  const bool remote = CallerInfo.BaudRate != 0;
  std::uint8_t attr = platform::ScreenAttr();
  std::uint8_t last = 0;  // the attribute last sent; a cleared terminal's is taken as 0
  for (int y = 1; y <= REPAINT_ROWS; ++y) {
    for (int x = 1; x <= RowColumns(y); ++x) {
      const int at = Offset(x, y);
      if (ansi && copy[at + 1] != last) {
        attr = last = copy[at + 1];
        if (remote) {
          const common::Text code = AnsiColorCode(last);
          for (char c : code.view()) PortSendChar(static_cast<std::uint8_t>(c));
        }
      }
      if (remote) PortSendChar(copy[at]);
      platform::ScreenPutCell(x, y, copy[at], attr);
    }
  }
  platform::ScreenSetAttr(attr);
  platform::ScreenPlaceCursor(LAST_ROW_COLUMNS + 1, REPAINT_ROWS);
}

void PutBackFromCopy(const std::uint8_t* copy, int x, int y, int fg, int bg) {
  const auto foreground = static_cast<std::int16_t>(fg), background = static_cast<std::int16_t>(bg);
  ConSetColor(foreground, background);
  ConClearScreen();
  RepaintFromCopy(copy);
  ConSetColor(foreground, background);
  ConWrite(" \x08");
  // The repaint leaves the last two cells of row 23 out (writing there could scroll the caller's
  // screen) and the blank above marks one of them: the sysop's screen gets them back as they were.
  platform::ScreenPutRow(LAST_ROW_COLUMNS + 1, SCREEN_COLS, REPAINT_ROWS,
                         &copy[Offset(LAST_ROW_COLUMNS + 1, REPAINT_ROWS)]);
  ConGotoXY(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
}

}  // namespace comms
