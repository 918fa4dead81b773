// The local ANSI interpreter against any byte stream from a caller's screen file: no crash, the
// cursor always inside the window, nothing drawn outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "comms/ansi.h"
#include "platform/screen.h"

namespace {

using platform::LocalScreen;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::ScreenReset();
  comms::AnsiReset();
  // The first byte picks a window, so narrow and one-row windows are exercised as well as the
  // door's work window.
  int left = 1, top = 1, right = 80, bottom = 23;
  if (size > 0) {
    std::uint8_t w = data[0];
    if (w & 0x80) {
      left = 1 + (w & 0x0F);
      top = 1 + ((w >> 4) & 0x07);
      right = left + (w & 0x0F) * 4;
      bottom = top + ((w >> 2) & 0x07);
    }
    ++data;
    --size;
  }
  platform::ScreenSetWindow(left, top, right, bottom);
  for (std::size_t i = 0; i < size; ++i) {
    comms::AnsiPutChar(data[i]);
    Check(LocalScreen.CursorX >= left && LocalScreen.CursorX <= right);
    Check(LocalScreen.CursorY >= top && LocalScreen.CursorY <= bottom);
    Check(comms::AnsiState().EscapeBuffer.size() <= 255);
  }
  for (int y = 1; y <= platform::SCREEN_ROWS; ++y) {
    for (int x = 1; x <= platform::SCREEN_COLS; ++x) {
      if (x >= left && x <= right && y >= top && y <= bottom) continue;
      Check(platform::ScreenCharAt(x, y) == ' ' && platform::ScreenAttrAt(x, y) == 7);
    }
  }
  return 0;
}
