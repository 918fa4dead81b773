// The sysop's terminal gets each refresh in one write.
//
// ncurses hands its output to write() at every cursor move of a refresh (it flushes inside its
// cursor motion for as long as endwin() has never been called), so glimset's first picture took
// 56 writes of 15 to 90 bytes. The programs are linked with write() wrapped (-Wl,--wrap=write):
// while a flush draws and refreshes (and, for glimset, from the terminal's opening on), what
// ncurses writes to the terminal is gathered here, and it goes out in one write when the refresh
// is done. Every other write, and every write outside those times, passes straight through. Where ncurses is
// a shared library, or in a program linked without the wrap (the tests), nothing is gathered and its writes
// go out as before.
#include <errno.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/terminal_state.h"

namespace {

// The system call itself: a program linked without the wrap has no __real_write.
ssize_t RealWrite(int fd, const void* buf, size_t n) { return syscall(SYS_write, fd, buf, n); }

struct RefreshOutput {
  bool Gathering = false;
  int Fd = -1;
  std::string Bytes;
};

RefreshOutput gathered;

}  // namespace

extern "C" ssize_t __wrap_write(int fd, const void* buf, size_t n) {
  if (gathered.Gathering && fd == gathered.Fd) {
    gathered.Bytes.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
  }
  return RealWrite(fd, buf, n);
}

namespace platform::detail {

void GatherOutput() {
  if (gathered.Gathering) return;
  gathered.Fd = term.OutFd;
  gathered.Gathering = true;
}

void WriteGathered() {
  if (!gathered.Gathering) return;
  gathered.Gathering = false;
  // As ncurses itself writes: on until all of it is taken, through interruptions and a terminal
  // that is not ready for a moment.
  const char* p = gathered.Bytes.data();
  std::size_t left = gathered.Bytes.size();
  while (left > 0) {
    ssize_t r = RealWrite(gathered.Fd, p, left);
    if (r > 0) {
      p += r;
      left -= static_cast<std::size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else if (r < 0 && errno == EAGAIN) {
      // A terminal set non-blocking by someone else: wait for room rather than spin.
      pollfd room{gathered.Fd, POLLOUT, 0};
      poll(&room, 1, 1000);
    } else {
      break;
    }
  }
  gathered.Bytes.clear();
}

void RefreshAtOnce() {
  GatherOutput();
  refresh();
  WriteGathered();
}

}  // namespace platform::detail
