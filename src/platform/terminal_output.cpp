// The sysop's terminal gets each refresh in one write, and never holds the program.
//
// ncurses hands its output to write() at every cursor move of a refresh (it flushes inside its
// cursor motion for as long as endwin() has never been called), so glimset's first picture took
// 56 writes of 15 to 90 bytes. The programs are linked with write() wrapped (-Wl,--wrap=write):
// while a flush draws and refreshes (and, for glimset, from the terminal's opening on), what
// ncurses writes to the terminal is gathered here, and it goes out in one write when the refresh
// is done. Where ncurses is a shared library, its writes reach the program's own write() below.
//
// The sysop's view mirrors the caller's picture, and a mirror must not stop the call: a terminal
// whose reader stopped (a stalled ssh session, a tmux pane on hold) would hold a blocking write
// for as long as it stays that way. So everything for the terminal is written without blocking,
// through a description of its own (the terminal's own one is shared with the shell that started
// the program, which must not find it non-blocking). What the terminal does not take at once waits
// here, and goes out when the one wait finds the terminal ready again. While bytes wait, later
// pictures join them up to PENDING_MAX; past that they are dropped, and once the terminal has
// taken everything it is painted again whole. Every other write passes straight through.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/devices.h"
#include "platform/terminal_state.h"
#include "platform/wait.h"

namespace {

int NoteRoom(int, unsigned ready, void* data) {
  *static_cast<unsigned*>(data) |= ready;
  return 0;
}

// The system call itself: a program linked without the wrap has no __real_write.
ssize_t RealWrite(int fd, const void* buf, size_t n) { return syscall(SYS_write, fd, buf, n); }

struct RefreshOutput {
  bool Gathering = false;
  bool Whole = false;  // the refresh being gathered paints every cell on a cleared terminal
  int Fd = -1;
  std::string Bytes;
};

RefreshOutput gathered;

// A whole picture of the 80 x 25 screen, even with a colour change at every cell, is well below
// this, so there is always room for the one that follows a stall.
constexpr std::size_t PENDING_MAX = 64 * 1024;
// The end of the program waits this long at most for a terminal that takes nothing (the restore
// of its modes is in what waits), and so does the hand-over to a child program.
constexpr int CLOSE_MS = 1000;

// A descriptor for writing to fd without blocking: the terminal opened again (its own description
// is shared), or fd itself when that cannot be, then non-blocking only around each write.
struct NonBlocking {
  int Fd = -1;
  bool Own = false;

  NonBlocking() = default;
  explicit NonBlocking(int fd) : Fd(fd) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0) {
      Fd = own;
      Own = true;
    }
  }
  void Close() {
    if (Own) ::close(Fd);
    Fd = -1;
    Own = false;
  }
  ssize_t Write(const char* p, std::size_t n) const {
    if (Own) return RealWrite(Fd, p, n);
    int flags = fcntl(Fd, F_GETFL);
    if (flags < 0) return -1;
    fcntl(Fd, F_SETFL, flags | O_NONBLOCK);
    ssize_t r = RealWrite(Fd, p, n);
    int saved = errno;
    fcntl(Fd, F_SETFL, flags);
    errno = saved;
    return r;
  }
};

enum class Output { Control, Frame, Whole };

struct MirrorState {
  bool Active = false;
  NonBlocking Out;
  std::string Pending;   // taken from ncurses, not yet by the terminal
  bool Dropped = false;  // a picture was dropped: the next one that goes out must be whole
  bool Failed = false;   // the terminal is gone (its other end closed): nothing more goes to it
  bool Ending = false;   // the terminal is being closed: no picture is painted any more
  int Source = 0;        // the wait's source for the terminal's room
};

MirrorState mirror;
long long endByMs = -1;  // when the program's end must be over, -1 no such time

void Watch() {
  // Only while bytes wait: a terminal with room would wake every wait at once.
  platform::WaitSetWant(mirror.Source, !mirror.Failed && !mirror.Pending.empty() ? platform::WAIT_OUT : 0);
}

// Hands the terminal what it takes now.
void Push() {
  while (!mirror.Pending.empty() && !mirror.Failed) {
    ssize_t r = mirror.Out.Write(mirror.Pending.data(), mirror.Pending.size());
    if (r > 0) {
      mirror.Pending.erase(0, static_cast<std::size_t>(r));
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      mirror.Failed = true;
      mirror.Pending.clear();
      mirror.Dropped = false;
    }
  }
  Watch();
}

void Send(std::string_view bytes, Output kind) {
  if (mirror.Failed || bytes.empty()) return;
  Push();
  if (mirror.Pending.empty() && (!mirror.Dropped || kind != Output::Frame)) {
    mirror.Pending.assign(bytes);
    if (kind == Output::Whole) mirror.Dropped = false;
    Push();
    return;
  }
  // A change of the terminal's modes (the restore at the end above all) has twice the room.
  const std::size_t room = kind == Output::Control ? 2 * PENDING_MAX : PENDING_MAX;
  if ((kind == Output::Frame && mirror.Dropped) || mirror.Pending.size() + bytes.size() > room) {
    mirror.Dropped = true;
    return;
  }
  mirror.Pending.append(bytes);
  if (kind == Output::Whole) mirror.Dropped = false;
  Push();
}

int OnTerminalReady(int, unsigned ready, void*) {
  Push();
  // A hang-up that still takes nothing: the terminal is gone.
  if ((ready & platform::WAIT_HUP) && !mirror.Pending.empty()) {
    mirror.Failed = true;
    mirror.Pending.clear();
    Watch();
  }
  if (!mirror.Failed && !mirror.Ending && mirror.Pending.empty() && mirror.Dropped)
    platform::detail::RepaintAfterDrops();
  return 0;
}

// Waits, through the one wait, until the terminal has taken everything or the clock reads untilMs.
void Drain(long long untilMs) {
  for (;;) {
    Push();
    if (mirror.Pending.empty() || mirror.Failed) return;
    long long left = untilMs - platform::Clock().MonotonicMs();
    if (left <= 0) return;
    platform::WaitRound room;
    room.Keyboard = false;
    room.Signals = false;
    room.BeforeSleep = false;  // the terminal's own close: nothing more is drawn
    room.TimeoutMs = static_cast<int>(left);
    platform::WaitRun(room);
  }
}

void MirrorReset() {
  if (mirror.Active) {
    platform::WaitRemoveSource(mirror.Source);
    mirror.Out.Close();
  }
  mirror = MirrorState{};
}

}  // namespace

extern "C" ssize_t __wrap_write(int fd, const void* buf, size_t n) {
  if (gathered.Gathering && fd == gathered.Fd) {
    gathered.Bytes.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
  }
  if (mirror.Active && fd == platform::detail::Term().OutFd) {
    Send(std::string_view(static_cast<const char*>(buf), n), Output::Control);
    return static_cast<ssize_t>(n);
  }
  return RealWrite(fd, buf, n);
}

// Where ncurses is a shared library (a dynamic link, the sanitizer builds), the link's wrap does
// not reach its write() calls; they find this one, since a program's own definitions come first.
// The C library's write() is a weak symbol, which this replaces in a static link as well.
extern "C" ssize_t write(int fd, const void* buf, size_t n) { return __wrap_write(fd, buf, n); }

namespace platform::detail {

void GatherOutput() {
  if (gathered.Gathering) return;
  gathered.Fd = Term().OutFd;
  gathered.Gathering = true;
}

void GatherWhole() {
  GatherOutput();
  gathered.Whole = true;
}

void WriteGathered() {
  if (!gathered.Gathering) return;
  gathered.Gathering = false;
  const Output kind = gathered.Whole ? Output::Whole : Output::Frame;
  gathered.Whole = false;
  if (mirror.Active) {
    Send(gathered.Bytes, kind);
  } else {
    // No terminal is open: the bytes go where they were written, as before.
    WriteAll(gathered.Fd, gathered.Bytes);
  }
  gathered.Bytes.clear();
}

void RefreshAtOnce() {
  GatherOutput();
  refresh();
  WriteGathered();
}

void MirrorOpen(int fd) {
  MirrorReset();
  mirror.Out = NonBlocking(fd);
  mirror.Source = WaitAddSource(mirror.Out.Fd, 0, OnTerminalReady, nullptr);
  mirror.Active = true;
}

bool MirrorDropping() {
  Push();
  return mirror.Active && !mirror.Failed && mirror.Dropped;
}

bool MirrorCaughtUp() { return mirror.Pending.empty(); }

void MirrorDrain() { Drain(Clock().MonotonicMs() + CLOSE_MS); }

void MirrorEndWithin(int ms) { endByMs = Clock().MonotonicMs() + ms; }

long long MirrorEndBy() {
  long long by = Clock().MonotonicMs() + CLOSE_MS;
  return endByMs >= 0 && endByMs < by ? endByMs : by;
}

void MirrorClose(long long untilMs) {
  mirror.Ending = true;
  if (mirror.Active) Drain(untilMs);
  MirrorReset();
}

void WriteWithin(int fd, std::string_view bytes, long long untilMs) {
  if (!isatty(fd)) {
    WriteAll(fd, bytes);
    return;
  }
  NonBlocking out(fd);
  while (!bytes.empty()) {
    ssize_t r = out.Write(bytes.data(), bytes.size());
    if (r > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(r));
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    long long left = untilMs - Clock().MonotonicMs();
    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || left <= 0) break;
    unsigned ready = 0;
    const int id = WaitAddSource(out.Fd, WAIT_OUT, NoteRoom, &ready);
    WaitRound room;
    room.Keyboard = false;
    room.Signals = false;  // often the very end a signal asked for: the time limit bounds it
    room.BeforeSleep = false;
    room.TimeoutMs = static_cast<int>(left);
    WaitRun(room);
    WaitRemoveSource(id);
  }
  out.Close();
}

}  // namespace platform::detail
