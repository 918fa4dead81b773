#include "door/help.h"

namespace door {

// The help screen comes with the sysop extras; until then "?" shows nothing and leaves the menu
// as it is.
bool ShowKeyHelp() { return false; }

}  // namespace door
