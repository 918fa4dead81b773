// Waiting on the keyboard and the serial line, and the termination signals that end a wait.
#include "platform/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/devices.h"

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

}  // namespace

unsigned WaitEvents(const WaitSources& set) {
  if (set.Signals && SignalPending()) return WAIT_SIGNAL;

  KeyboardDevice& keyboard = Keyboard();
  unsigned ready = WAIT_TIMEOUT;
  // Input the keyboard has already taken from its descriptor would never wake poll().
  if (set.Keyboard && keyboard.KeyWaiting()) ready |= WAIT_KEYBOARD;
  if (set.Mouse && Mouse().ReportWaiting()) ready |= WAIT_MOUSE;
  if (ready != WAIT_TIMEOUT) return ready;

  pollfd fds[3];
  int count = 0;
  int keyboardSlot = -1, serialSlot = -1;
  // A keyboard at end of input is left out: its descriptor would report a hang-up forever and the
  // wait would spin.
  if ((set.Keyboard || set.Mouse) && !keyboard.AtEnd() && keyboard.PollFd() >= 0) {
    keyboardSlot = count;
    fds[count++] = pollfd{keyboard.PollFd(), POLLIN, 0};
  }
  if (set.SerialFd >= 0) {
    serialSlot = count;
    short events = static_cast<short>((set.SerialIn ? POLLIN : 0) | (set.SerialOut ? POLLOUT : 0));
    fds[count++] = pollfd{set.SerialFd, events, 0};
  }

  if (count == 0) {
    // Sleeping on the clock device lets a fake clock advance its time.
    int ms = set.TimeoutMs >= 0 ? set.TimeoutMs : SLEEP_WITHOUT_LIMIT_MS;
    if (ms > 0) Clock().SleepMs(ms);
    return set.Signals && SignalPending() ? WAIT_SIGNAL : WAIT_TIMEOUT;
  }
  if (set.Signals && signalPipe[0] >= 0) fds[count++] = pollfd{signalPipe[0], POLLIN, 0};

  int n = ::poll(fds, static_cast<nfds_t>(count), set.TimeoutMs < 0 ? -1 : set.TimeoutMs);
  if (n < 0) {
    if (set.Signals && SignalPending()) return WAIT_SIGNAL;
    // Another signal (a window size change) interrupted the wait: the keyboard is where the
    // terminal learns of it, so it is asked.
    if (keyboardSlot < 0) return WAIT_TIMEOUT;
    keyboard.TakeInput();
    return WAIT_KEYBOARD;
  }
  unsigned events = WAIT_TIMEOUT;
  if (set.Signals && SignalPending()) events |= WAIT_SIGNAL;
  if (keyboardSlot >= 0 && fds[keyboardSlot].revents != 0) {
    keyboard.TakeInput();
    events |= WAIT_KEYBOARD;
    if (set.Mouse && Mouse().ReportWaiting()) events |= WAIT_MOUSE;
  }
  if (serialSlot >= 0) {
    short r = fds[serialSlot].revents;
    if (r & POLLIN) events |= WAIT_SERIAL_IN;
    if (r & POLLOUT) events |= WAIT_SERIAL_OUT;
    if (r & (POLLHUP | POLLERR | POLLNVAL)) events |= WAIT_SERIAL_HUP;
  }
  return events;
}

unsigned WaitEvents(int serialFd, bool wantSerialWrite, int timeoutMs) {
  WaitSources set;
  set.SerialFd = serialFd;
  set.SerialOut = wantSerialWrite;
  set.TimeoutMs = timeoutMs < 0 ? 0 : timeoutMs;
  return WaitEvents(set);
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
