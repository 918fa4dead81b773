#include "editor/edconsole.h"

#include <cstdint>

#include "platform/devices.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"

namespace editor {

namespace {

constexpr int KEY_BACKSPACE = 8, KEY_ENTER = 13, KEY_ESC = 27;

// Steps back over the last echoed character and blanks it. The echo is contiguous, so the cell
// before the cursor is always the character to erase, also across a wrap or after a scroll.
void EraseLastEchoed() {
  int x = platform::ScreenCursorX(), y = platform::ScreenCursorY();
  if (x > 1) {
    --x;
  } else if (y > 1) {
    x = platform::SCREEN_COLS;
    --y;
  } else {
    return;
  }
  platform::ScreenPlaceCursor(x, y);
  platform::ScreenWriteByte(' ');
  platform::ScreenPlaceCursor(x, y);
}

void Show() {
  if (platform::TerminalActive()) platform::TerminalFlush();
}

}  // namespace

void EdClearScreen() { platform::ScreenClearWindow(); }

void EdGotoXY(int x, int y) { platform::ScreenGotoXY(x, y); }

void EdTextColor(int fg) {
  const std::uint8_t a = platform::ScreenAttr();
  platform::ScreenSetAttr(static_cast<std::uint8_t>((a & 0x70) | (fg & 0x0F)));
}

void EdTextBackground(int bg) {
  const std::uint8_t a = platform::ScreenAttr();
  platform::ScreenSetAttr(static_cast<std::uint8_t>((a & 0x8F) | ((bg & 0x07) << 4)));
}

void EdWrite(std::string_view text) { platform::ScreenWrite(text); }

void EdWriteLn(std::string_view text) {
  platform::ScreenWrite(text);
  platform::ScreenWrite("\r\n");
}

int EdReadKey() {
  platform::KeyboardDevice& kb = platform::Keyboard();
  Show();
  for (;;) {
    if (kb.KeyWaiting()) {
      int k = kb.ReadKey();
      if (k >= 0) return k & 0xFF;
    }
    if (kb.AtEnd()) throw InputEnded{"glimset: the keyboard input ended; the layout was not saved"};
    if (int sig = platform::SignalPending())
      throw InputEnded{"glimset: ended by signal " + std::to_string(sig) + "; the layout was not saved"};
    // Sleeps until the terminal has input or a signal comes; nothing else can change the editor's
    // screen.
    platform::WaitRound keys;
    platform::WaitRun(keys);
  }
}

common::Text EdReadLine() {
  common::Text line;
  for (;;) {
    int k = EdReadKey();
    if (k == KEY_ENTER) {
      EdWriteLn();
      return line;
    }
    if (k == 0) {
      EdReadKey();  // the scan code of an extended key means nothing in a line
    } else if (k == KEY_BACKSPACE) {
      if (!line.empty()) {
        line.pop_back();
        EraseLastEchoed();
      }
    } else if (k == KEY_ESC) {
      while (!line.empty()) {
        line.pop_back();
        EraseLastEchoed();
      }
    } else if (k >= 32 && line.size() < static_cast<std::size_t>(LINE_INPUT_MAX)) {
      // Control characters are kept out: a Ctrl-Z or CR in a saved field would cut the layout
      // file short or shift its lines when it is read again.
      line.push_back(static_cast<char>(k));
      platform::ScreenWriteByte(static_cast<std::uint8_t>(k));
    }
  }
}

int EdUpperKey(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

}  // namespace editor
