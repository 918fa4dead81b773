// Line settings by the kernel's termios2 interface (serial_termios2.cpp); used by the serial device.
#pragma once

namespace platform::detail {

// Any rate in bits per second; false when the device refuses it.
bool SerialSetSpeed(int fd, long bps);
// dataBits 5-8 (others mean 8), parity 0 none / 1 even / 2 odd, stopBits 1-2.
bool SerialSetLine(int fd, int dataBits, int parity, int stopBits);

}  // namespace platform::detail
