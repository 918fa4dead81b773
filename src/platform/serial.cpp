// The COM port as a termios device: a real serial port, a USB adapter or a pseudo-terminal.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor_line.h"
#include "platform/devices.h"
#include "platform/serial_modes.h"
#include "platform/serial_termios2.h"

namespace platform {

namespace {

class TermiosSerial : public detail::DescriptorLine {
 public:
  TermiosSerial(int fd, bool modemLines) : DescriptorLine(fd, fd, true, modemLines) {}
  ~TermiosSerial() override { Close(); }

  // A pseudo-terminal accepts the rate and ignores it; a device that refuses it keeps its old one.
  void SetSpeed(std::int32_t bps) override {
    if (in_ >= 0 && bps > 0) detail::SerialSetSpeed(in_, bps);
  }

  void SetLine(int dataBits, int parity, int stopBits) override {
    if (in_ >= 0) detail::SerialSetLine(in_, dataBits, parity, stopBits);
  }

  void Close() override {
    if (in_ < 0) return;
    // DTR stays up (HUPCL is off) so the modem keeps the call for the BBS; RTS drops.
    int rts = TIOCM_RTS;
    ioctl(in_, TIOCMBIC, &rts);
    ::close(in_);
    in_ = out_ = -1;
  }
};

std::string OpenError(int port, const std::string& path, int err) {
  return "COM" + std::to_string(port) + " (" + path + "): " + strerror(err);
}

}  // namespace

void detail::SerialRawModes(termios& t) {
  cfmakeraw(&t);
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  // XON/XOFF and CTS are handled by the door itself; the kernel must pass every byte and hold none.
  t.c_cflag &= ~(HUPCL | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  // VMIN 1 matters: with VMIN 0 a non-blocking read of an empty line returns 0, which would look
  // like a hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

std::unique_ptr<SerialDevice> SerialOpen(int port, std::string* error) {
  auto fail = [&](std::string text) -> std::unique_ptr<SerialDevice> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  if (port < 1) return fail("COM" + std::to_string(port) + ": no such port");
  std::string var = "GLIMBAR_COM" + std::to_string(port);
  const char* env = getenv(var.c_str());
  std::string path = env && *env ? env : "/dev/ttyS" + std::to_string(port - 1);

  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(OpenError(port, path, errno));

  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    int err = errno;
    ::close(fd);
    return fail(OpenError(port, path, err));
  }
  detail::SerialRawModes(t);
  // TCSANOW, never TCSAFLUSH: bytes the caller sent before the door started are kept.
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    int err = errno;
    ::close(fd);
    return fail(OpenError(port, path, err));
  }

  int bits = 0;
  bool modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
  int raise = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &raise);  // ENOTTY on a pseudo-terminal, which has no such lines
  return std::make_unique<TermiosSerial>(fd, modemLines);
}

}  // namespace platform
