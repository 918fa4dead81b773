// Screen areas copied out of the local screen and back, and a saved screen repainted on both
// sides: what chat, the DOS shell and the help screen use to put the door's screen back.
#pragma once

#include <cstdint>

#include "platform/screen.h"

namespace comms {

// A whole-screen copy: the 80 x 25 cells as video memory holds them (character, attribute).
inline constexpr int SCREEN_COPY_BYTES = platform::SCREEN_BYTES;

// Columns x1-x2 of rows y1-y2 (1-based screen coordinates) of the local screen into buffer, row
// after row with no gaps, two bytes a cell. A rectangle that is not wholly on the screen, or
// whose corners are the wrong way round, copies nothing.
void SaveScreenArea(int x1, int y1, int x2, int y2, std::uint8_t* buffer);
// The same rectangle back from buffer onto the local screen; the cursor and colours stay.
void RestoreScreenArea(int x1, int y1, int x2, int y2, const std::uint8_t* buffer);

// Rows 1-23 of copy repainted on both sides, after a clear. The caller's terminal knows nothing
// then: it receives every cell of rows 1-22 and columns 1-78 of row 23 in order, each full row
// wrapping into the next (the last two cells would scroll the screen), with ANSI graphics a colour
// sequence before each change of attribute (the first one unless the attribute is 0). The local
// screen gets the same cells with the attributes the caller sees (without ANSI graphics,
// CurrentAttr), and its cursor and CurrentAttr end where the caller's do.
void RepaintFromCopy(const std::uint8_t* copy);

// The screen of copy back on both sides after chat or the shell: in colour fg on bg, a clear, the
// repaint of rows 1-23 and " \x08" (the caller's cursor back on the last cell sent); the two cells
// the repaint leaves out of row 23 are put back on the local screen from copy; then the cursor at
// x, y and the colour fg on bg.
void PutBackFromCopy(const std::uint8_t* copy, int x, int y, int fg, int bg);

}  // namespace comms
