#include "door/mouse.h"

namespace door {

// Mouse mode comes with the sysop extras; until then there is no pointer to reset or hide.
bool MouseReset() { return false; }
void MouseHide() {}

}  // namespace door
