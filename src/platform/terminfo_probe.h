// Whether terminfo knows a terminal type (terminfo_probe.cpp).
#pragma once

namespace platform::detail {

// True when setupterm() accepts type for the terminal on fd; leaves no terminal set up.
bool TerminalTypeUsable(const char* type, int fd);

}  // namespace platform::detail
