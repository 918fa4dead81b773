// glimbar --paint LAYOUT [NODE]: the menu's first screen painted by the door's own code with no
// call at all, written on stdout as the caller's 80 x 25 screen in PC video-memory form (4000
// bytes: character, attribute per cell). glimset --preview turns it into a picture.
#pragma once

#include <string>

#include "platform/screen.h"

namespace door {

// The first screen of a call on layout for node, as the caller's terminal shows it (the sysop's
// status rows 24-25 blank), painted on LocalScreen by the door's own code. A layout or screen
// file that cannot be read is a run-time error (common::RunTimeError).
void PaintCallerScreen(const std::string& layout, const std::string& node, platform::Screen& caller);

// The whole mode; returns the exit code: 0, 64 without a layout, or the DOS error number when the
// layout (or a screen file being shown) cannot be read, or 203 when the memory runs out, after its
// run-time error line on stderr.
int FirstScreenMain();

}  // namespace door
