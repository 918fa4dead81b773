#include "platform/descriptor_line.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/line.h"

namespace platform::detail {

namespace {

// How to ask the kernel for the bytes it holds that the other end has not taken. A pseudo-terminal
// always says 0 (its queue is the other end's input), so it is not asked at all: that saves two
// system calls a key on the line most BBS hosts and every bridge use.
unsigned long OutQueueRequest(int out, bool socket) {
  if (out < 0) return 0;
  if (socket) return SIOCOUTQ;
  struct stat st;
  if (fstat(out, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  unsigned m = major(st.st_rdev);
  // Unix 98 pty slaves (136-143) and masters (/dev/ptmx, 5:2), and the old BSD ones (2 and 3).
  if ((m >= 136 && m <= 143) || m == 2 || m == 3 || st.st_rdev == makedev(5, 2)) return 0;
  return TIOCOUTQ;
}

}  // namespace

DescriptorLine::DescriptorLine(int in, int out, bool tty, bool modemLines)
    : in_(in),
      out_(out),
      tty_(tty),
      modemLines_(modemLines),
      outSocket_(DescriptorIsSocket(out)),
      outQueueRequest_(OutQueueRequest(out, outSocket_)) {}

long DescriptorLine::Read(std::uint8_t* buf, std::size_t n) {
  if (in_ < 0 || gone_) return -1;
  if (n == 0) return 0;
  for (;;) {
    ssize_t r = ::read(in_, buf, n);
    if (r > 0) return r;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    gone_ = true;  // end of file, EIO on a hung-up terminal, a reset connection
    return -1;
  }
}

long DescriptorLine::Write(const std::uint8_t* buf, std::size_t n) {
  if (out_ < 0 || gone_) return -1;
  if (n == 0) return 0;
  for (;;) {
    // MSG_NOSIGNAL keeps a caller who has gone from killing the door with SIGPIPE.
    ssize_t r = outSocket_ ? ::send(out_, buf, n, MSG_NOSIGNAL) : ::write(out_, buf, n);
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    gone_ = true;
    return -1;
  }
}

bool DescriptorLine::Carrier() {
  if (in_ < 0 || gone_) return false;
  if (modemLines_) {
    int bits = 0;
    if (ioctl(in_, TIOCMGET, &bits) != 0) return false;
    return (bits & TIOCM_CD) != 0;
  }
  // Without modem lines the carrier is "the other end is still open": a socket whose caller
  // closed reports POLLRDHUP; a hung-up terminal (a pty's closed end) POLLHUP at once.
  pollfd p[2] = {{in_, static_cast<short>(tty_ ? 0 : POLLRDHUP), 0}, {out_, 0, 0}};
  if (poll(p, in_ == out_ ? 1 : 2, 0) < 0) return true;
  for (const pollfd& q : p)
    if (q.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) return false;
  return true;
}

bool DescriptorLine::ClearToSend() {
  if (!modemLines_ || in_ < 0) return true;
  int bits = 0;
  if (ioctl(in_, TIOCMGET, &bits) != 0) return true;
  return (bits & TIOCM_CTS) != 0;
}

long DescriptorLine::Unsent() {
  if (out_ < 0 || gone_ || outQueueRequest_ == 0) return -1;
  int n = 0;
  return ioctl(out_, outQueueRequest_, &n) == 0 ? n : -1;
}

}  // namespace platform::detail
