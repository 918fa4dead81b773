// Blocking until something happens, so a waiting program uses no CPU.
#pragma once

namespace platform {

enum : unsigned {
  WAIT_TIMEOUT = 0,
  WAIT_KEYBOARD = 1,    // the keyboard descriptor is readable
  WAIT_SERIAL_IN = 2,   // the serial descriptor is readable
  WAIT_SERIAL_OUT = 4,  // the serial descriptor can take bytes
  WAIT_SERIAL_HUP = 8,  // the serial line hung up (POLLHUP / POLLERR)
  WAIT_SIGNAL = 16,     // a termination signal arrived
};

// poll() on the keyboard's descriptor and serialFd (-1 = none) for at most timeoutMs. With no
// descriptor at all it sleeps on the clock device instead, so fakes advance their time.
unsigned WaitEvents(int serialFd, bool wantSerialWrite, int timeoutMs);

// Termination signals (SIGTERM, SIGHUP, SIGINT) are caught and remembered here, never acted on in
// the handler; the program's waits look at SignalPending() and end through the normal path.
void SignalsInstall();
int SignalPending();  // the signal number, or 0
void SignalsReset();  // for tests

}  // namespace platform
