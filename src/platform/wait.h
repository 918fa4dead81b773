// Blocking until something happens, so a waiting program uses no CPU.
#pragma once

namespace platform {

enum : unsigned {
  WAIT_TIMEOUT = 0,
  WAIT_KEYBOARD = 1,    // the local terminal's input woke the wait (keys or mouse reports may be waiting)
  WAIT_SERIAL_IN = 2,   // the serial descriptor is readable
  WAIT_SERIAL_OUT = 4,  // the serial descriptor can take bytes
  WAIT_SERIAL_HUP = 8,  // the serial line hung up (POLLHUP / POLLERR)
  WAIT_SIGNAL = 16,     // a termination signal arrived
  WAIT_MOUSE = 32,      // a mouse report is waiting
};

// What one wait watches.
struct WaitSources {
  bool Keyboard = true;    // the local keyboard: a waiting key, or its descriptor readable
  bool Mouse = false;      // a waiting mouse report (reported by the keyboard's descriptor too)
  int SerialFd = -1;       // the caller's line, -1 none; a hang-up on it always ends the wait
  bool SerialIn = true;    // wake when SerialFd is readable
  bool SerialOut = false;  // wake when SerialFd can take bytes
  bool Signals = true;     // a termination signal ends the wait (pending ones at once)
  int TimeoutMs = -1;      // -1: no limit
};

// One poll() on what `set` names, until one of it happens or the time-out. Input the keyboard has
// already taken in counts at once; when the keyboard's descriptor is readable the keyboard reads
// it (TakeInput) before the wait returns. With no descriptor at all the clock device sleeps
// instead, so fakes advance their time: the time-out, or one second when there is none.
unsigned WaitEvents(const WaitSources& set);
// The keyboard and serialFd (-1 = none) for at most timeoutMs (below 0 counts as 0).
unsigned WaitEvents(int serialFd, bool wantSerialWrite, int timeoutMs);

// Termination signals (SIGTERM, SIGHUP, SIGINT) are caught and remembered here, never acted on in
// the handler; the program's waits look at SignalPending() and end through the normal path.
void SignalsInstall();
int SignalPending();  // the signal number, or 0
void SignalsReset();  // for tests

}  // namespace platform
