// A text screen as a picture: an HTML page that a browser shows cell for cell as a PC colour
// terminal would.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen.h"

namespace platform {

// The 16 colours of the PC's colour adapter as "#rrggbb", by colour number.
const char* CgaColour(int colour);

// The whole screen (80 x 25 cells) as one HTML page: every cell one element of a fixed 9 x 16
// pixel grid, its code page 437 character as Unicode, its foreground and background from the
// attribute (bits 0-3 foreground, 4-6 background, bit 7 blink, shown steady). The cells are the
// page's <span> elements in row order, each with class "fN bM" (and " k" when blinking).
std::string ScreenHtml(const Screen& screen, std::string_view title);

inline constexpr int HTML_CELL_WIDTH = 9;  // pixels, as the VGA text font
inline constexpr int HTML_CELL_HEIGHT = 16;

}  // namespace platform
