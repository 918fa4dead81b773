// The menu screen: background, buttons, the highlight bar, the bottom screen and the status bar on
// row 23, and the sysop's status text. Everything goes out through the console operations.
#pragma once

#include <cstdint>

namespace door {

struct MenuStateRecord {
  std::int16_t HighlightedButton = 0;  // the button under the bar
  std::int16_t PreviousButton = 0;     // the button under the bar before the current move
};

extern MenuStateRecord MenuState;

// The background screen, every one of the 33 slots in its normal colours, then the status bar.
void PaintMenu();
// Button n's title in its normal colours at the cursor.
void PaintButton(int n);
// The highlighted button's title in its highlight colours at the cursor.
void PaintHighlight();
// The previous button back to normal, then the highlighted one in its highlight colours.
void MoveHighlight();
// A whole repaint with the bar back on the default button.
void RepaintMenu();
// The bottom screen on rows 21-22 and the status bar on row 23.
void DrawStatusBar();
// The sysop's status text names the node and the highlighted button, and is shown.
void UpdateStatusText();

void MenuReset();

}  // namespace door
