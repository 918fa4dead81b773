// The caller's bytes queued and handed to the kernel at the flush points, in as few write() calls
// as it will take, honouring XOFF and CTS within a send budget; one short budget once the
// program is ending.
#include <algorithm>
#include <cstring>
#include <optional>

#include "comms/port.h"
#include "comms/port_internal.h"
#include "comms/startup.h"
#include "comms/wait.h"
#include "platform/devices.h"

namespace comms {

using namespace port_detail;

namespace {

// Ticks without a byte taken before the line is taken for gone: about 119 seconds at 18.2 Hz.
constexpr std::uint16_t SEND_BUDGET = 2160;
// Once the program is ending, all of its output together gets about five seconds, so an exit
// never hangs on a caller who stopped reading.
constexpr std::uint16_t CLOSE_BUDGET = 91;
// CTS changes no poll() event: while it is off the line is asked again after this long.
constexpr int CTS_RETRY_MS = 100;
// Counts down a tick budget; the tick counter wraps at 16 bits.
struct TickBudget {
  std::uint16_t Left;
  std::uint16_t Last;
  explicit TickBudget(std::uint16_t ticks) : Left(ticks), Last(platform::Clock().Ticks()) {}
  void Restart(std::uint16_t ticks) {
    Left = ticks;
    Last = platform::Clock().Ticks();
  }
  // False once the budget has run out.
  bool Spend() {
    std::uint16_t now = platform::Clock().Ticks();
    std::uint16_t passed = static_cast<std::uint16_t>(now - Last);
    Last = now;
    if (passed >= Left) {
      Left = 0;
      return false;
    }
    Left = static_cast<std::uint16_t>(Left - passed);
    return true;
  }
};

int BudgetMs(const TickBudget& budget) { return std::max(1, WaitTicksToMs(budget.Left)); }

struct SendBudgetsRecord {
  // The one budget of the program's end, shared by every flush from the moment it began: the
  // shutdown's colour reset may meet a full queue, and that flush, the close and anything after
  // them together get CLOSE_BUDGET, not a send budget each.
  std::optional<TickBudget> Ending;
  // The send budget of the caller's line. It lasts from flush to flush while the kernel holds
  // bytes the caller has not taken: a write the kernel accepts is no sign that anyone reads, so
  // such bytes count against the budget as a full queue does, however many flushes they sit
  // through.
  std::optional<TickBudget> Send;
};
SendBudgetsRecord SendBudgets;

// A look at what the kernel holds for the caller: fewer bytes than at the last look means the
// caller took some, and the budget starts afresh. At the start of a flush, a kernel that holds
// nothing (or a device that cannot tell) starts it afresh too, as a new flush always did; one
// that still holds as many spends the time since the last look, and false says the budget has
// run out. Within a flush only bytes taken count: the waits spend the budget themselves.
bool CallerTakesBytes(TickBudget& budget, bool atStart) {
  long held = PortState().Device->Unsent();
  long before = PortState().KernelHeld;
  PortState().KernelHeld = held;
  bool took = held >= 0 && before >= 0 && held < before;
  if (took || (atStart && (held <= 0 || before < 0))) {
    budget.Restart(SEND_BUDGET);
    return true;
  }
  return !atStart || budget.Spend();
}

// A line that has taken no byte for the whole send budget (a caller who stopped reading, an XOFF
// never followed by XON, CTS that never comes back) is as good as gone: the call ends as after a
// hang-up instead of every later flush waiting out a budget of its own.
void GiveUpStalledLine() {
  PortState().HungUp = true;
  DropQueue();
}

// What the home after a clear held back (below), sent as it came once the program ends.
void ReleaseHeldHome();

}  // namespace

// Sends the queue; with roomOnly, only until one write has taken bytes. Once the program is ending
// there are no signal checks (it is ending anyway) and every wait, the XOFF wait included, comes
// out of the one ending budget.
void port_detail::FlushQueue(bool closing, bool roomOnly) {
  struct Flushing {
    bool Outer = !PortState().Flushing;
    Flushing() { PortState().Flushing = true; }
    ~Flushing() {
      if (Outer) PortState().Flushing = false;
    }
  } flushing;
  if (closing) {
    PortBeginEnding();
    ReleaseHeldHome();
  }
  const bool ending = SendBudgets.Ending.has_value();
  if (!SendBudgets.Send) SendBudgets.Send.emplace(SEND_BUDGET);
  TickBudget& budget = ending ? *SendBudgets.Ending : *SendBudgets.Send;
  auto keepWaiting = [&]() {
    if (!ending) ExitIfSignalled();
    return budget.Spend();
  };
  // Out of budget: while ending the rest is dropped; before, the line has stalled.
  auto outOfBudget = [&]() {
    if (ending)
      DropQueue();
    else
      GiveUpStalledLine();
  };
  WaitSet lineWait;
  lineWait.LineInput = true;
  lineWait.Signals = !ending;
  // The wait for room looks at the line's input too: right after it reported room and no input,
  // a second look would only repeat it.
  bool lookedAtLine = false;
  bool atStart = true;
  while (PortState().SendHead != PortState().SendTail) {
    // A caller's XOFF that came in since the last wait must hold what follows.
    if (!lookedAtLine) LookAtLine();
    lookedAtLine = false;
    if (!LineUp()) break;
    if (!ending && !CallerTakesBytes(budget, atStart)) return outOfBudget();
    atStart = false;
    // A caller's XOFF holds output until XON, any other byte or the loss of the line; within
    // the budget, like any other way of taking no byte.
    while (ReceiveRing.XoffReceived) {
      if (PortLineLost()) break;
      if (!keepWaiting()) return outOfBudget();
      WaitSet held = lineWait;
      held.TimeoutMs = BudgetMs(budget);
      WaitFor(held);
    }
    if (!LineUp()) break;
    while (!PortState().Device->ClearToSend()) {
      if (!keepWaiting()) return outOfBudget();
      WaitSet cts = lineWait;
      cts.TimeoutMs = CTS_RETRY_MS;
      WaitFor(cts);
      if (!LineUp()) return DropQueue();
    }
    const std::size_t queued = PortState().SendTail - PortState().SendHead;
    long n = PortState().Device->Write(PortState().SendQueue + PortState().SendHead, queued);
    ++PortState().WriteCalls;
    if (n < 0) {
      // The line is gone: nobody will ever read these bytes, so they are not waited for.
      PortState().HungUp = true;
      break;
    }
    if (n > 0) {
      PortState().Fresh = false;
      PortState().SendHead += static_cast<std::size_t>(n);
      if (!ending) {
        // Bytes the kernel passed on at once (or a device that cannot tell) were taken; bytes it
        // holds are judged at the next look.
        PortState().KernelHeld = PortState().Device->Unsent();
        if (PortState().KernelHeld <= 0) budget.Restart(SEND_BUDGET);
      }
      if (roomOnly) return;
      // A write the kernel cut short has filled it: the next one would only be refused, so a
      // line that poll() can watch is waited on at once (a big background: half the calls).
      if (static_cast<std::size_t>(n) == queued || PortState().Device->PollFd() < 0) continue;
    }
    // The kernel is full: wait until it takes bytes again, within the budget.
    if (!keepWaiting()) return outOfBudget();
    WaitSet room = lineWait;
    room.Writable = true;
    room.TimeoutMs = BudgetMs(budget);
    lookedAtLine = WaitFor(room) == WaitEvent::Writable;
  }
  DropQueue();
}

void port_detail::SendBudgetReset() { SendBudgets.Send.reset(); }

void port_detail::EndingBudgetReset() { SendBudgets.Ending.reset(); }

void PortBeginEnding() {
  if (!SendBudgets.Ending) SendBudgets.Ending.emplace(CLOSE_BUDGET);
}

void PortSendChar(std::uint8_t b) { PortSendBytes(&b, 1); }

namespace {

// Queues the bytes for the next flush point, as many at a time as the queue has room for. A full
// queue first hands the kernel what it will take (waiting, as a flush does, only while it takes
// nothing), so a big screen is worked out while the line carries the part before it. Bytes for a
// line that is not there are dropped.
void QueueBytes(const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    if (!LineUp()) return;
    if (PortState().SendTail == SEND_QUEUE_SIZE) {
      if (PortState().SendHead == 0) FlushQueue(false, true);
      if (!LineUp()) return;
      // What is still queued moves to the front, so the room is at the end.
      std::memmove(PortState().SendQueue, PortState().SendQueue + PortState().SendHead,
                   PortState().SendTail - PortState().SendHead);
      PortState().SendTail -= PortState().SendHead;
      PortState().SendHead = 0;
      if (PortState().SendTail == SEND_QUEUE_SIZE) return;
    }
    std::size_t take = std::min(n, SEND_QUEUE_SIZE - PortState().SendTail);
    std::memcpy(PortState().SendQueue + PortState().SendTail, bytes, take);
    PortState().SendTail += take;
    bytes += take;
    n -= take;
  }
}

// Every clear the caller gets is followed by a home: xterm, PuTTY, tmux and xterm.js leave the
// cursor where it was on ESC [2J, and art that clears part way would go on from there (a BBS
// terminal homes anyway). A home that follows already is not sent twice. The filter spans writes
// and flushes: it holds at most the ESC [ of what may be that home.
constexpr std::uint8_t CLEAR[] = {27, '[', '2', 'J'};
constexpr std::uint8_t HOME[] = {27, '[', 'H'};
constexpr std::size_t CLEAR_LENGTH = sizeof CLEAR, HOME_LENGTH = sizeof HOME;
struct ClearFilterRecord {
  std::size_t Matched = 0;  // bytes of CLEAR just sent
  bool Homed = false;       // a home went out after a clear, and nothing since but Held
  std::size_t Held = 0;     // bytes of HOME held back after it
};
ClearFilterRecord ClearFilter;

// What was held back goes out as it came: it was not the home after all (or the program ends).
void ReleaseHeld() {
  ClearFilter.Homed = false;
  ClearFilter.Matched = ClearFilter.Held;  // ESC or ESC [ begin a clear as well
  QueueBytes(HOME, ClearFilter.Held);
  ClearFilter.Held = 0;
}

void ReleaseHeldHome() {
  if (ClearFilter.Held > 0) ReleaseHeld();
}

}  // namespace

void port_detail::ClearFilterReset() { ClearFilter = ClearFilterRecord{}; }

void PortSendBytes(const std::uint8_t* bytes, std::size_t n) {
  ClearFilterRecord& f = ClearFilter;
  std::size_t run = 0;  // the bytes from here on go out as they are
  for (std::size_t i = 0; i < n; ++i) {
    // Between sequences only an ESC can begin a clear: a long run is skipped up to the next one.
    if (f.Matched == 0 && !f.Homed && n - i >= 16) {
      const void* esc = std::memchr(bytes + i, CLEAR[0], n - i);
      if (!esc) break;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(esc) - bytes);
    }
    const std::uint8_t b = bytes[i];
    if (f.Homed) {
      if (b == HOME[f.Held]) {
        run = i + 1;
        if (++f.Held == HOME_LENGTH) f = ClearFilterRecord{};  // the door's own home, sent already
        continue;
      }
      ReleaseHeld();
    }
    if (b == CLEAR[f.Matched]) {
      if (++f.Matched < CLEAR_LENGTH) continue;
      QueueBytes(bytes + run, i + 1 - run);
      QueueBytes(HOME, HOME_LENGTH);
      run = i + 1;
      f = ClearFilterRecord{};
      f.Homed = true;
    } else {
      f.Matched = b == CLEAR[0] ? 1 : 0;
    }
  }
  QueueBytes(bytes + run, n - run);
}

// Sends every queued byte, honouring XOFF and CTS; at once nothing when the line has gone, and a
// line that takes no byte for about 119 seconds is taken for gone.
void PortFlush() { FlushQueue(false); }

}  // namespace comms
