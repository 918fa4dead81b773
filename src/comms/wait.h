// The one wait of the door: every wait for a key, a caller's byte, a mouse report, room on the
// line or a deadline goes through WaitFor, which sleeps in one poll() until something happens.
#pragma once

#include <functional>

namespace comms {

enum class WaitEvent {
  LocalKey,    // a local key is waiting: platform::Keyboard().ReadKey() (or ReadLocalKey) gives it
  RemoteByte,  // the receive ring holds a byte: PortReadChar() gives it
  Mouse,       // a mouse report is waiting: platform::Mouse().ReadReport() gives it
  LineInput,   // bytes came in from the line during this wait (XON and XOFF count)
  Writable,    // the line can take bytes again
  Deadline,    // TimeoutMs passed
  HangUp,      // the caller's line is gone (hung up, carrier lost, or no line at all)
  Signal,      // a termination signal is pending: ExitIfSignalled() acts on it
  LocalEnd,    // the local keyboard has ended: no local key will ever come
  Handed,      // a registered wait source handed a code up (WaitFor's *handed says which)
};

// A code a registered source's handler handed up (platform::WaitHandler), and its source's id.
struct HandedCode {
  int Code = 0;
  int From = 0;
};

// What a wait is for. The line (hang-up included) is watched when Remote, LineInput, Writable or
// LineLoss is asked. Registered sources and deadlines (platform/wait.h) are served by every wait.
struct WaitSet {
  bool Local = false;      // local keys (and LocalEnd)
  bool Remote = false;     // the caller's bytes
  bool Mouse = false;      // mouse reports
  bool LineInput = false;  // any input from the line, even one that leaves the ring as it was
  bool Writable = false;   // room on the line
  bool LineLoss = false;   // only the loss of the line: its input is left where it is
  bool Handed = false;     // codes handed up by registered sources
  bool Signals = true;     // false only while the program is already ending
  int TimeoutMs = -1;      // Deadline after this long (a deadline of the wait); -1 none, 0 one look
};

// The first event of `what`. Each pass of the wait first runs the before-sleep hook (the door's
// flush), then takes one look at the line and every source and deadline (a key already waiting
// only keeps it from sleeping) and reports, in this order: Signal, HangUp, LocalKey, Mouse,
// LocalEnd, RemoteByte, LineInput, Writable, Handed, Deadline.
// Bytes that came in together (the three of a cursor key) share the look that took them in: until
// the door writes to the line they, and a local key or mouse report with them, are reported without
// another. The line is read only when poll() says it holds input. A line whose hang-up poll()
// cannot see (modem lines) has its carrier asked once a second: the only wake-up that is not an
// event. A code handed up during a wait that does not ask for codes is kept (the first few, each
// once) for the next wait that does; with Handed it is given in *handed.
WaitEvent WaitFor(const WaitSet& what, HandedCode* handed = nullptr);

// What a wait does on WaitEvent::Signal: the program ends (ExitIfSignalled). While it is already
// ending, the call returns and `what` no longer watches for signals, so the wait can go on.
void EndOnSignal(WaitSet& what);

// How a wait with a time limit ended.
enum class TimedWaitEnd { Done, TimeUp, HangUp };

// Waits for `what` until done() holds (tested first, and after every event) or `ms` have passed on
// the monotonic clock (one deadline of the wait; what.TimeoutMs is not used); a termination signal
// ends the program (EndOnSignal). Without done() it is a pause that only a hang-up (when `what`
// watches the line) cuts short.
TimedWaitEnd WaitWithin(WaitSet what, int ms, const std::function<bool()>& done = {});

// The door's flush (ConFlush) as the one wait's before-sleep hook, so whatever is pending goes out
// before the door sleeps; set once at start-up. A wait inside a flush of the line flushes nothing.
void WaitInstall();

// Back to the state of a fresh process: no codes kept, the flush hook set (WaitInstall).
void WaitForReset();

// Milliseconds the PC tick counter needs to advance by `ticks`, rounded up.
int WaitTicksToMs(long ticks);

}  // namespace comms
