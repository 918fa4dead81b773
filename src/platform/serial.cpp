// The COM port as a termios device: a real serial port, a USB adapter or a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/devices.h"
#include "platform/serial_modes.h"
#include "platform/serial_termios2.h"

namespace platform {

namespace {

class TermiosSerial : public SerialDevice {
 public:
  TermiosSerial(int fd, bool modemLines) : fd_(fd), modemLines_(modemLines) {}
  ~TermiosSerial() override { Close(); }

  long Read(std::uint8_t* buf, std::size_t n) override {
    if (fd_ < 0 || gone_) return -1;
    if (n == 0) return 0;
    for (;;) {
      ssize_t r = ::read(fd_, buf, n);
      if (r > 0) return r;
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
      // End of file or EIO: the other end hung up.
      gone_ = true;
      return -1;
    }
  }

  long Write(const std::uint8_t* buf, std::size_t n) override {
    if (fd_ < 0 || gone_) return -1;
    if (n == 0) return 0;
    for (;;) {
      ssize_t r = ::write(fd_, buf, n);
      if (r >= 0) return r;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      gone_ = true;
      return -1;
    }
  }

  bool Carrier() override {
    if (fd_ < 0 || gone_) return false;
    if (modemLines_) {
      int bits = 0;
      if (ioctl(fd_, TIOCMGET, &bits) != 0) return false;
      return (bits & TIOCM_CD) != 0;
    }
    // Without modem lines the carrier is "the other end is still open": a hung-up pty reports
    // POLLHUP at once.
    pollfd p{fd_, 0, 0};
    if (poll(&p, 1, 0) < 0) return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
  }

  bool ClearToSend() override {
    if (!modemLines_ || fd_ < 0) return true;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CTS) != 0;
  }

  // A pseudo-terminal accepts the rate and ignores it; a device that refuses it keeps its old one.
  void SetSpeed(std::int32_t bps) override {
    if (fd_ >= 0 && bps > 0) detail::SerialSetSpeed(fd_, bps);
  }

  void SetLine(int dataBits, int parity, int stopBits) override {
    if (fd_ >= 0) detail::SerialSetLine(fd_, dataBits, parity, stopBits);
  }

  int PollFd() override { return fd_; }
  long Unsent() override {
    int n = 0;
    return fd_ >= 0 && ioctl(fd_, TIOCOUTQ, &n) == 0 ? n : -1;
  }

  // A carrier drop on a port with modem lines changes no poll() event (CLOCAL is set), so the line
  // is asked once a second; a pseudo-terminal's closed end shows as POLLHUP at once.
  int CarrierCheckMs() override { return modemLines_ ? 1000 : 0; }

  void Close() override {
    if (fd_ < 0) return;
    // DTR stays up (HUPCL is off) so the modem keeps the call for the BBS; RTS drops.
    int rts = TIOCM_RTS;
    ioctl(fd_, TIOCMBIC, &rts);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool modemLines_;
  bool gone_ = false;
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
