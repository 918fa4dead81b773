// The mouse of the local console: a left click on a button's title moves the bar there (held
// down, it follows), a right or middle click chooses.
#pragma once

#include <cstdint>

#include "comms/keys.h"

namespace door {

// Resets the mouse once at program start (reporting off); the answer is not used by the door.
bool MouseReset();
// The pointer shown (the terminal reports the mouse) and hidden (it does not).
void MouseShow();
void MouseHide();
// One pass of mouse mode: waits for a key or a mouse event. A typed key is returned as read (an
// extended key as 0, its scan code left for the next read); a right or middle click gives ENTER.
// Ends the door when the keyboard has ended.
std::uint8_t MouseSelect();
// The button whose title covers the cell, 0 for none.
int ButtonAt(int column, int row);

// A remote ANSI caller's terminal for the menu, with the first picture: its cursor hidden and, with
// the layout's mouse flag, its mouse's reports asked for (both given back at the end,
// comms::ConCallerModesOff).
void CallerTerminalForMenu();
// True while the caller's terminal reports its mouse to the door.
bool CallerMouseOn();
// What a press of the caller's mouse does at the menu: a left press on a button's title moves the
// bar there (0, no key: the move is done), on the highlighted button's it chooses; a right or
// middle press chooses (ENTER) wherever it is; the wheel moves as the Up and Down keys do.
std::uint8_t CallerClick(const comms::CallerMouseReport& r);

}  // namespace door
