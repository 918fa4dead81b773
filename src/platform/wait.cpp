// Waiting on the keyboard and the serial line, and the termination signals that end a wait.
#include "platform/wait.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include "platform/devices.h"

namespace platform {

namespace {

volatile sig_atomic_t pendingSignal = 0;

void OnTerminationSignal(int sig) { pendingSignal = sig; }

constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : TERMINATION_SIGNALS) sigaddset(&set, sig);
  return set;
}

}  // namespace

unsigned WaitEvents(int serialFd, bool wantSerialWrite, int timeoutMs) {
  if (timeoutMs < 0) timeoutMs = 0;
  if (SignalPending()) return WAIT_SIGNAL;

  KeyboardDevice& keyboard = Keyboard();
  pollfd fds[2];
  int count = 0;
  int keyboardSlot = -1, serialSlot = -1;
  // A keyboard at end of input is left out: its descriptor would report a hang-up forever and the
  // wait would spin.
  if (!keyboard.AtEnd() && keyboard.PollFd() >= 0) {
    // Input the keyboard has already taken from its descriptor would never wake poll().
    if (keyboard.KeyWaiting()) return WAIT_KEYBOARD;
    keyboardSlot = count;
    fds[count++] = pollfd{keyboard.PollFd(), POLLIN, 0};
  }
  if (serialFd >= 0) {
    serialSlot = count;
    fds[count++] = pollfd{serialFd, static_cast<short>(POLLIN | (wantSerialWrite ? POLLOUT : 0)), 0};
  }

  if (count == 0) {
    // Sleeping on the clock device lets a fake clock advance its time.
    Clock().SleepMs(timeoutMs);
    return SignalPending() ? WAIT_SIGNAL : WAIT_TIMEOUT;
  }

  // The termination signals are let through only inside ppoll, so one that arrives just before the
  // wait still ends it at once instead of after the timeout.
  sigset_t blocked = TerminationSet(), previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  if (SignalPending()) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return WAIT_SIGNAL;
  }
  sigset_t during = previous;
  for (int sig : TERMINATION_SIGNALS) sigdelset(&during, sig);
  timespec limit{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
  int n = ppoll(fds, static_cast<nfds_t>(count), &limit, &during);
  int pollErrno = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  if (n < 0) {
    if (pollErrno == EINTR && SignalPending()) return WAIT_SIGNAL;
    // Another signal (a window size change) interrupted the wait: the keyboard is where the
    // terminal learns of it, so send the caller there.
    return keyboardSlot >= 0 ? WAIT_KEYBOARD : WAIT_TIMEOUT;
  }
  unsigned events = WAIT_TIMEOUT;
  if (keyboardSlot >= 0 && fds[keyboardSlot].revents != 0) events |= WAIT_KEYBOARD;
  if (serialSlot >= 0) {
    short r = fds[serialSlot].revents;
    if (r & POLLIN) events |= WAIT_SERIAL_IN;
    if (r & POLLOUT) events |= WAIT_SERIAL_OUT;
    if (r & (POLLHUP | POLLERR | POLLNVAL)) events |= WAIT_SERIAL_HUP;
  }
  return events;
}

void SignalsInstall() {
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

void SignalsReset() { pendingSignal = 0; }

}  // namespace platform
