// The termios modes of a line the door drives itself: the COM port it opens (serial.cpp) and a
// terminal a BBS hands over (line.cpp).
#pragma once

#include <termios.h>

namespace platform::detail {

// t made raw for the caller's line: 8-bit bytes passed as they are, no flow control by the
// kernel (the door honours XON/XOFF and CTS itself), no hang-up on close, reads that wait for one
// byte.
void SerialRawModes(termios& t);

}  // namespace platform::detail
