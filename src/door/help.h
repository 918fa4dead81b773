// The key help screen behind "?".
#pragma once

namespace door {

// Shows the key help and waits for a key. Returns true when a screen was shown (the menu must
// then be painted again), false when there is no help screen to show.
bool ShowKeyHelp();

}  // namespace door
