// The editor's console: the whole 80 x 25 LocalScreen as one window, shown on the sysop's terminal
// at every key wait, and the local keyboard.
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace editor {

inline constexpr int LINE_INPUT_MAX = 126;  // characters one line of input holds

// Thrown when no key will ever come (the terminal's input ended, or a termination signal
// arrived): the editor leaves without saving. Why is the one line for stderr.
struct InputEnded {
  std::string Why;
};

// The screen blank in the current background, the cursor at the top left.
void EdClearScreen();
// Moves the cursor; a position off the 80 x 25 screen is ignored.
void EdGotoXY(int x, int y);
// Foreground 0-15 for what is written next; the background stays.
void EdTextColor(int fg);
// Background from the low three bits only (15 gives light grey); the foreground stays.
void EdTextBackground(int bg);
// Bytes drawn from the cursor in the current colours, wrapping after column 80 and scrolling at
// the bottom; CR, LF, BS and BEL act as on the PC console.
void EdWrite(std::string_view text);
// Then CR LF.
void EdWriteLn(std::string_view text = {});

// One key without echo, after showing the screen: a byte, an extended key as 0 and then its scan
// code on the next call. Throws InputEnded instead of waiting forever.
int EdReadKey();
// A line with echo from the cursor: Backspace erases the last character, Esc the whole line, Enter
// ends it (the cursor then goes to the start of the next line). At most LINE_INPUT_MAX
// characters; control characters and extended keys are not taken into the line.
common::Text EdReadLine();

// a-z to A-Z; every other key unchanged.
int EdUpperKey(int key);

}  // namespace editor
