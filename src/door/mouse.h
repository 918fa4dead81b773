// The mouse of the local console.
#pragma once

namespace door {

// Resets the mouse once at program start; the answer is not used by the door.
bool MouseReset();
// Hides the pointer.
void MouseHide();

}  // namespace door
