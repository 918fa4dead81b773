// Speed and line format through the Linux termios2 interface, which takes any rate (14400 and 28800
// have no Bxxxx constant). It lives apart because the kernel's termios structures clash with the C
// library's <termios.h>.
#include "platform/serial_termios2.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform::detail {

bool SerialSetSpeed(int fd, long bps) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  // Input speed 0 in CIBAUD means "the same as the output speed".
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER;
  t.c_ispeed = static_cast<speed_t>(bps);
  t.c_ospeed = static_cast<speed_t>(bps);
  return ioctl(fd, TCSETS2, &t) == 0;
}

bool SerialSetLine(int fd, int dataBits, int parity, int stopBits) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  switch (dataBits) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    default:
      t.c_cflag |= CS8;
      break;
  }
  if (parity == 1) t.c_cflag |= PARENB;
  if (parity == 2) t.c_cflag |= PARENB | PARODD;
  if (stopBits == 2) t.c_cflag |= CSTOPB;
  return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace platform::detail
