// Whether terminfo knows a terminal type, and which type to use (terminfo_probe.cpp).
#pragma once

#include <string>

namespace platform::detail {

// True when the terminal ncurses has set up last (cur_term) can move the cursor.
bool CurrentTerminalAddressable();

// True when setupterm() accepts type for the terminal on fd and the type can move the cursor;
// leaves no terminal set up.
bool TerminalTypeUsable(const char* type, int fd);

struct TerminalTypeChoice {
  std::string Type;  // the type to draw with; empty when none can be used
  std::string Note;  // one line for the sysop when Type is not TERM itself, or why there is none
};

// The type for the terminal on fd whose TERM is term (null when unset): term itself when the
// machine has its description; else a close one it has (xterm-256color for an xterm-like type,
// such as xterm-kitty without its entry), with a note saying so; else none, with a note saying
// why the screen cannot be shown.
TerminalTypeChoice ChooseTerminalType(const char* term, int fd);

}  // namespace platform::detail
