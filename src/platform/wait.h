// Blocking until something happens, so a waiting program uses no CPU. The wait is open, as small
// event loops are: whoever has a descriptor to watch (the caller's line, a file-system watch) or a
// time to keep registers it with a handler, and every wait serves every registered source in its
// one poll(). The keyboard (with the mouse reports it carries) and the signal pipe are the
// platform's own sources; each wait says whether it is for them.
#pragma once

namespace platform {

// What one wait found (WaitRun's Events).
enum : unsigned {
  WAIT_TIMEOUT = 0,
  WAIT_KEYBOARD = 1,    // the local terminal's input woke the wait (keys or mouse reports may be waiting)
  WAIT_SIGNAL = 16,     // a termination signal arrived
  WAIT_MOUSE = 32,      // a mouse report is waiting
  WAIT_HANDED_UP = 64,  // a registered source's handler ended the wait with a code (WaitResult)
};

// Readiness of a registered descriptor: what it is watched for, and what its handler is told.
inline constexpr unsigned WAIT_IN = 1;
inline constexpr unsigned WAIT_OUT = 2;
inline constexpr unsigned WAIT_HUP = 4;  // hung up or failed; always reported, never asked for
// A source that is never the reason to block: with nothing else to poll, a wait looks at it
// without blocking and sleeps on the clock device (so a fake clock still moves in tests).
inline constexpr unsigned WAIT_BACKGROUND = 8;

// Runs inside a wait when its source is ready (`ready` holds WAIT_IN / WAIT_OUT / WAIT_HUP) or its
// deadline is due (`ready` 0). It does the source's own work (takes the input in, notes what
// arrived) and returns 0 to let the wait go on, or a code of its own (> 0) that ends the wait and is
// handed up to whoever waits. A handler may add or remove sources and deadlines; a deadline added
// by any handler is first looked at by the next wait, even when it is already due, so a handler
// that sets its own next time can never keep one wait running.
using WaitHandler = int (*)(int id, unsigned ready, void* data);

// At most this many descriptors and as many deadlines are registered at once.
inline constexpr int WAIT_SOURCES = 16;

// Registers fd, watched for `want` (WAIT_IN | WAIT_OUT, or WAIT_HUP alone for a hang-up only; with
// WAIT_BACKGROUND or not; 0 registers it unwatched).
// The source's id (> 0), or 0 when fd < 0 or there is no handler. With every slot taken the
// descriptor could never be watched: that is a run-time error (common::RunTimeError, thrown).
int WaitAddSource(int fd, unsigned want, WaitHandler handler, void* data);
// What the source is watched for from now on; 0 leaves it out of every wait until set again (a
// descriptor that has hung up must be left out, or it would wake every wait at once).
void WaitSetWant(int id, unsigned want);
void WaitRemoveSource(int id);
// A handler run once, by the first wait that finds the clock device's MonotonicMs() at or past
// atMs; no wait sleeps past it. The deadline's id (> 0), or 0 when there is no handler; with every
// slot taken, a run-time error as for a source.
int WaitAddDeadline(long long atMs, WaitHandler handler, void* data);
void WaitRemoveDeadline(int id);

// Runs before every wait that may sleep (a time-out other than 0), so whatever the program has
// still to show goes out before it sleeps: the door's flush. One hook, set once; it is never run
// from a wait inside itself, nor by a wait that says so (BeforeSleep false). nullptr removes it.
void WaitBeforeSleep(void (*hook)());
// Runs the hook now, as a wait about to sleep would: for a waiter whose loop looks at what it
// already has before it calls WaitRun (that WaitRun then says BeforeSleep false).
void WaitBeforeSleepNow();

// One wait: what it is for besides the registered sources, and how long it may last.
struct WaitRound {
  bool Keyboard = true;     // the local keyboard: a waiting key, or its descriptor readable
  bool Mouse = false;       // a waiting mouse report (reported by the keyboard's descriptor too)
  bool Signals = true;      // a termination signal ends the wait (pending ones at once)
  bool Pending = false;     // the waiter already has news of its own: one look, no sleep
  bool BeforeSleep = true;  // runs the before-sleep hook (false for the waits of the hook's own work)
  int TimeoutMs = -1;       // -1: no limit (registered deadlines still end it); 0: one look
};

struct WaitResult {
  unsigned Events = WAIT_TIMEOUT;  // WAIT_KEYBOARD, WAIT_MOUSE, WAIT_SIGNAL, WAIT_HANDED_UP
  int Code = 0;                    // with WAIT_HANDED_UP: the first code a handler returned
  int From = 0;                    // ... and the id of its source or deadline
};

// One pass of the wait: the before-sleep hook, then one poll() on what the round names and every
// watched source, until one of them is ready, a deadline falls due or the time-out; then the
// handlers of the ready sources, then those of the due deadlines. It returns after that one pass,
// whether or not a handler handed a code up. Input the keyboard has already taken in (a waiting
// key, a mouse report) counts at once, but it only makes the poll() a look without sleeping: the
// sources and deadlines are still served. When the keyboard's descriptor is readable the keyboard
// reads it (TakeInput) before the wait returns. With no descriptor to block on the clock device
// sleeps instead, so fakes advance their time: the time-out, or one second when there is none.
// A poll() that fails other than by a signal is a run-time error (thrown).
WaitResult WaitRun(const WaitRound& round);

// Every registered source and deadline dropped: the state of a fresh process, for tests (the
// before-sleep hook stays).
void WaitReset();

// Termination signals (SIGTERM, SIGHUP, SIGINT) are caught and remembered here, never acted on in
// the handler; the program's waits look at SignalPending() and end through the normal path.
void SignalsInstall();
int SignalPending();  // the signal number, or 0
void SignalsReset();  // for tests

}  // namespace platform
