// The one wait: the keyboard, the signal pipe and every registered source in one poll(), and the
// termination signals that end a wait.
#include "platform/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/errors.h"
#include "platform/devices.h"
#include "platform/files.h"

namespace platform {

namespace {

volatile sig_atomic_t pendingSignal = 0;
// The handler also writes a byte here, so a signal that arrives just before poll() still ends it
// at once, with no signal mask to change around every wait.
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int sig) {
  int saved = errno;
  pendingSignal = sig;
  if (signalPipe[1] >= 0) {
    char b = 0;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &b, 1);
  }
  errno = saved;
}

constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};
// With nothing at all to watch and no time-out, the clock device sleeps this long and the wait
// returns, so its caller can look again; nothing real ever waits that way.
constexpr int SLEEP_WITHOUT_LIMIT_MS = 1000;

void DrainSignalPipe() {
  if (signalPipe[0] < 0) return;
  char buf[16];
  while (::read(signalPipe[0], buf, sizeof buf) > 0) {
  }
}

struct SourceSlot {
  int Id = 0;  // 0: free
  int Fd = -1;
  unsigned Want = 0;
  WaitHandler Handler = nullptr;
  void* Data = nullptr;
};

struct DeadlineSlot {
  int Id = 0;  // 0: free
  long long AtMs = 0;
  WaitHandler Handler = nullptr;
  void* Data = nullptr;
};

struct WaitStateRecord {
  SourceSlot Sources[WAIT_SOURCES];
  DeadlineSlot Deadlines[WAIT_SOURCES];
  int LastId = 0;  // ids are never reused, so a stale id can never reach a newer source
  int DeadlineCount = 0;
  void (*BeforeSleep)() = nullptr;
  bool InBeforeSleep = false;
};

WaitStateRecord WaitState;

int NextId() {
  if (++WaitState.LastId <= 0) WaitState.LastId = 1;
  return WaitState.LastId;
}

SourceSlot* FindSource(int id) {
  if (id <= 0) return nullptr;
  for (SourceSlot& s : WaitState.Sources)
    if (s.Id == id) return &s;
  return nullptr;
}

int Shorter(int a, long long b) {
  if (b < 0) return a;
  int bb = static_cast<int>(std::min<long long>(b, 0x7fffffff));
  return a < 0 ? bb : std::min(a, bb);
}

// The earliest registered deadline, or -1 when there is none.
long long EarliestDeadline() {
  long long at = -1;
  for (const DeadlineSlot& d : WaitState.Deadlines)
    if (d.Id != 0 && (at < 0 || d.AtMs < at)) at = d.AtMs;
  return at;
}

void HandUp(WaitResult& result, int code, int from) {
  if (code <= 0 || (result.Events & WAIT_HANDED_UP)) return;
  result.Events |= WAIT_HANDED_UP;
  result.Code = code;
  result.From = from;
}

// Runs every deadline of this pass (ids up to maxId) that is due, each once. One a handler adds
// has a higher id and waits for the next pass, however soon it is due.
void RunDueDeadlines(WaitResult& result, int maxId) {
  if (WaitState.DeadlineCount == 0) return;
  const long long now = Clock().MonotonicMs();
  for (DeadlineSlot& d : WaitState.Deadlines) {
    if (d.Id == 0 || d.Id > maxId || d.AtMs > now) continue;
    DeadlineSlot due = d;
    d = DeadlineSlot{};
    --WaitState.DeadlineCount;
    HandUp(result, due.Handler(due.Id, 0, due.Data), due.Id);
  }
}

// As DOS says of a process with no handle left.
[[noreturn]] void TableFull(const char* what) {
  common::ThrowRunTimeError(DOS_TOO_MANY_OPEN, {},
                            std::string("the wait has no room for another ") + what + " (" +
                                std::to_string(WAIT_SOURCES) + " at most)");
}

void RunBeforeSleep() {
  if (!WaitState.BeforeSleep || WaitState.InBeforeSleep) return;
  WaitState.InBeforeSleep = true;
  struct Done {
    ~Done() { WaitState.InBeforeSleep = false; }  // whatever way the hook ends
  } done;
  WaitState.BeforeSleep();
}

unsigned ReadyOf(short revents) {
  unsigned ready = 0;
  if (revents & POLLIN) ready |= WAIT_IN;
  if (revents & POLLOUT) ready |= WAIT_OUT;
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) ready |= WAIT_HUP;
  return ready;
}

short EventsOf(unsigned want) {
  return static_cast<short>(((want & WAIT_IN) ? POLLIN : 0) | ((want & WAIT_OUT) ? POLLOUT : 0));
}

// The handlers of the sources poll() found ready. A source removed by an earlier handler in the
// same round is skipped.
void Dispatch(const pollfd* fds, const int* ids, int from, int to, WaitResult& result) {
  for (int i = from; i < to; ++i) {
    if (fds[i].revents == 0) continue;
    SourceSlot* s = FindSource(ids[i]);
    if (!s) continue;
    const int id = s->Id;
    HandUp(result, s->Handler(id, ReadyOf(fds[i].revents), s->Data), id);
  }
}

}  // namespace

int WaitAddSource(int fd, unsigned want, WaitHandler handler, void* data) {
  if (fd < 0 || !handler) return 0;
  for (SourceSlot& s : WaitState.Sources) {
    if (s.Id != 0) continue;
    s = SourceSlot{NextId(), fd, want, handler, data};
    return s.Id;
  }
  TableFull("descriptor");
}

void WaitSetWant(int id, unsigned want) {
  if (SourceSlot* s = FindSource(id)) s->Want = want;
}

void WaitRemoveSource(int id) {
  if (SourceSlot* s = FindSource(id)) *s = SourceSlot{};
}

int WaitAddDeadline(long long atMs, WaitHandler handler, void* data) {
  if (!handler) return 0;
  for (DeadlineSlot& d : WaitState.Deadlines) {
    if (d.Id != 0) continue;
    d = DeadlineSlot{NextId(), atMs, handler, data};
    ++WaitState.DeadlineCount;
    return d.Id;
  }
  TableFull("deadline");
}

void WaitRemoveDeadline(int id) {
  if (id <= 0) return;
  for (DeadlineSlot& d : WaitState.Deadlines) {
    if (d.Id != id) continue;
    d = DeadlineSlot{};
    --WaitState.DeadlineCount;
  }
}

void WaitBeforeSleep(void (*hook)()) { WaitState.BeforeSleep = hook; }

void WaitBeforeSleepNow() { RunBeforeSleep(); }

WaitResult WaitRun(const WaitRound& round) {
  WaitResult result;
  if (round.BeforeSleep && round.TimeoutMs != 0) RunBeforeSleep();
  if (round.Signals && SignalPending()) {
    result.Events = WAIT_SIGNAL;
    return result;
  }
  // Deadlines added from here on, by any handler of this pass, wait for the next one.
  const int maxId = WaitState.LastId;

  KeyboardDevice& keyboard = Keyboard();
  // Input the keyboard has already taken from its descriptor would never wake poll(); it makes
  // this pass a look, which still serves every source and due deadline.
  if (round.Keyboard && keyboard.KeyWaiting()) result.Events |= WAIT_KEYBOARD;
  if (round.Mouse && Mouse().ReportWaiting()) result.Events |= WAIT_MOUSE;

  int timeout = round.TimeoutMs;
  if (WaitState.DeadlineCount > 0)
    timeout = Shorter(timeout, std::max(0LL, EarliestDeadline() - Clock().MonotonicMs()));
  if (result.Events != WAIT_TIMEOUT || round.Pending) timeout = 0;

  pollfd fds[WAIT_SOURCES + 2];
  int ids[WAIT_SOURCES + 2] = {};
  int count = 0;
  int keyboardSlot = -1;
  bool blocking = false;  // a descriptor this wait may sleep on
  // A keyboard at end of input is left out: its descriptor would report a hang-up forever and the
  // wait would spin.
  if ((round.Keyboard || round.Mouse) && !keyboard.AtEnd() && keyboard.PollFd() >= 0) {
    keyboardSlot = count;
    fds[count++] = pollfd{keyboard.PollFd(), POLLIN, 0};
    blocking = true;
  }
  const int firstSource = count;
  for (const SourceSlot& s : WaitState.Sources) {
    if (s.Id == 0 || s.Want == 0) continue;
    ids[count] = s.Id;
    fds[count++] = pollfd{s.Fd, EventsOf(s.Want), 0};
    if (!(s.Want & WAIT_BACKGROUND)) blocking = true;
  }
  const int endSources = count;

  if (!blocking) {
    // Background sources are looked at; the sleep itself is the clock device's, which lets a fake
    // clock advance its time.
    if (count > 0 && ::poll(fds, static_cast<nfds_t>(count), 0) > 0) {
      Dispatch(fds, ids, firstSource, endSources, result);
    } else {
      int ms = timeout >= 0 ? timeout : SLEEP_WITHOUT_LIMIT_MS;
      if (ms > 0) Clock().SleepMs(ms);
      if (round.Signals && SignalPending()) result.Events |= WAIT_SIGNAL;
    }
    RunDueDeadlines(result, maxId);
    return result;
  }
  if (round.Signals && signalPipe[0] >= 0) fds[count++] = pollfd{signalPipe[0], POLLIN, 0};

  int n = ::poll(fds, static_cast<nfds_t>(count), timeout < 0 ? -1 : timeout);
  if (n < 0) {
    if (errno != EINTR)
      common::ThrowRunTimeError(common::UNHANDLED_EXCEPTION, {},
                                std::string("poll: ") + std::strerror(errno));
    if (round.Signals && SignalPending()) {
      result.Events = WAIT_SIGNAL;
      return result;
    }
    // Another signal (a window size change) interrupted the wait: the keyboard is where the
    // terminal learns of it, so it is asked.
    if (keyboardSlot < 0) return result;
    keyboard.TakeInput();
    result.Events |= WAIT_KEYBOARD;
    return result;
  }
  if (round.Signals && SignalPending()) result.Events |= WAIT_SIGNAL;
  if (keyboardSlot >= 0 && fds[keyboardSlot].revents != 0) {
    keyboard.TakeInput();
    result.Events |= WAIT_KEYBOARD;
    if (round.Mouse && Mouse().ReportWaiting()) result.Events |= WAIT_MOUSE;
  }
  if (n > 0) Dispatch(fds, ids, firstSource, endSources, result);
  RunDueDeadlines(result, maxId);
  return result;
}

void WaitReset() {
  // An id a test still holds must not name a newer source; the hook is the program's, set once.
  const int lastId = WaitState.LastId;
  void (*hook)() = WaitState.BeforeSleep;
  WaitState = WaitStateRecord{};
  WaitState.LastId = lastId;
  WaitState.BeforeSleep = hook;
}

void SignalsInstall() {
  if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) signalPipe[0] = signalPipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking call must return so the program can end through its normal path.
  sa.sa_flags = 0;
  for (int sig : TERMINATION_SIGNALS) sigaction(sig, &sa, nullptr);
  // A caller who hangs up must show as a failed write, not kill the program.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int SignalPending() { return pendingSignal; }

void SignalsReset() {
  pendingSignal = 0;
  DrainSignalPipe();
}

}  // namespace platform
