#include "comms/wait.h"

#include <algorithm>

#include "comms/console.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "platform/devices.h"
#include "platform/wait.h"

namespace comms {

namespace {

// A line without a descriptor (a test's fake) cannot say when it has room again: it is tried
// again after this long.
constexpr int NO_DESCRIPTOR_RETRY_MS = 100;

int Shorter(int a, int b) { return a < 0 ? b : (b < 0 ? a : std::min(a, b)); }

}  // namespace

int WaitTicksToMs(long ticks) {
  if (ticks <= 0) return 0;
  // 65536 timer pulses a tick at 1193182 Hz.
  long long ms = (static_cast<long long>(ticks) * 65536000LL + 1193181) / 1193182;
  return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

void EndOnSignal(WaitSet& what) {
  ExitIfSignalled();
  what.Signals = false;
}

namespace {

// Codes handed up during waits that did not ask for them, oldest first, each once.
constexpr int KEPT_CODES = 8;
struct WaitForStateRecord {
  HandedCode Kept[KEPT_CODES];
  int KeptCount = 0;
};
WaitForStateRecord WaitForState;

void KeepCode(const platform::WaitResult& r) {
  if (!(r.Events & platform::WAIT_HANDED_UP)) return;
  for (int i = 0; i < WaitForState.KeptCount; ++i)
    if (WaitForState.Kept[i].Code == r.Code && WaitForState.Kept[i].From == r.From) return;
  if (WaitForState.KeptCount == KEPT_CODES) return;
  WaitForState.Kept[WaitForState.KeptCount++] = HandedCode{r.Code, r.From};
}

struct LineWatched {
  explicit LineWatched(unsigned want) : On(want != 0) {
    if (On) PortWatch(want);
  }
  ~LineWatched() {
    if (On) PortWatch(0);
  }
  bool On;
};

bool TakeCode(HandedCode* handed) {
  if (WaitForState.KeptCount == 0) return false;
  if (handed) *handed = WaitForState.Kept[0];
  for (int i = 1; i < WaitForState.KeptCount; ++i) WaitForState.Kept[i - 1] = WaitForState.Kept[i];
  --WaitForState.KeptCount;
  return true;
}

}  // namespace

void WaitForReset() {
  WaitForState = WaitForStateRecord{};
  WaitInstall();
}

namespace {

void FlushBeforeSleep() {
  if (!PortFlushing()) ConFlush();
}

int MarkDue(int, unsigned, void* due) {
  *static_cast<bool*>(due) = true;
  return 0;
}

// WaitFor with the deadline as a time on the monotonic clock (-1 none), registered with the one
// wait for as long as this wait lasts.
WaitEvent WaitUntil(const WaitSet& what, long long untilMs, HandedCode* handed) {
  platform::KeyboardDevice& keyboard = platform::Keyboard();
  platform::MouseDevice& mouse = platform::Mouse();
  const bool line = what.Remote || what.LineInput || what.Writable || what.LineLoss;
  bool due = false;
  struct Deadline {
    int Id = 0;
    ~Deadline() { platform::WaitRemoveDeadline(Id); }
  } deadline;
  if (untilMs >= 0) deadline.Id = platform::WaitAddDeadline(untilMs, MarkDue, &due);

  auto localKey = [&] { return what.Local && keyboard.KeyWaiting(); };
  auto mouseReport = [&] { return what.Mouse && mouse.ReportWaiting(); };
  auto code = [&] { return what.Handed && WaitForState.KeptCount > 0; };
  auto localEnd = [&] { return what.Local && !keyboard.KeyWaiting() && keyboard.AtEnd(); };

  bool cameIn = false;
  // What came in, or room, found before this wait is not this wait's news.
  PortTakeCameIn();
  PortTakeWritable();
  for (;;) {
    platform::WaitBeforeSleepNow();
    // A line without a descriptor has no poll() to say it holds input: it is read every time.
    if (line && PortPollFd() < 0 && !what.LineLoss) cameIn = PortTakeEvents(platform::WAIT_IN) || cameIn;
    if (what.Signals && platform::SignalPending()) return WaitEvent::Signal;
    if (line && PortLineLost()) return WaitEvent::HangUp;
    // Bytes that came in together (the three of a cursor key) share the look at the line that
    // took them in: the line is looked at again only once the door has written to it.
    const bool looked = what.Remote && PortRingUnread() > 0 && PortLineFresh();
    if (looked && localKey()) return WaitEvent::LocalKey;
    if (looked && mouseReport()) return WaitEvent::Mouse;
    if (what.LineInput && cameIn) return WaitEvent::LineInput;
    if (looked) return WaitEvent::RemoteByte;

    // One pass of the wait. What is already there only keeps it from sleeping: the line, every
    // source and every due deadline are looked at first, so a hang-up that poll() alone can see
    // still comes first.
    int timeout = -1;
    const int fd = line ? PortPollFd() : -1;
    if (line) {
      int check = PortCarrierCheckMs();
      if (check > 0) timeout = Shorter(timeout, check);
      if (fd < 0 && what.Writable) timeout = Shorter(timeout, NO_DESCRIPTOR_RETRY_MS);
    }

    // A full ring cannot take the input, and a descriptor that stays readable would wake the wait
    // again and again: then only a hang-up is waited for.
    unsigned want = 0;
    if ((what.Remote || what.LineInput) && PortRingHasRoom()) want |= platform::WAIT_IN;
    if (what.Writable) want |= platform::WAIT_OUT;
    if (want == 0) want = platform::WAIT_HUP;
    platform::WaitRound round;
    round.Keyboard = what.Local;
    round.Mouse = what.Mouse;
    round.Signals = what.Signals;
    round.Pending = (what.Remote && PortRingUnread() > 0) || code() || localEnd();
    round.BeforeSleep = false;  // it ran above
    round.TimeoutMs = timeout;
    platform::WaitResult result;
    {
      // The line is watched for this wait only, whatever way it ends.
      LineWatched watched(fd >= 0 ? want : 0);
      result = platform::WaitRun(round);
    }
    KeepCode(result);
    const unsigned events = result.Events;
    if (line && fd >= 0) cameIn = PortTakeCameIn() || cameIn;

    if (what.Signals && (events & platform::WAIT_SIGNAL)) return WaitEvent::Signal;
    if (line && PortLineLost()) return WaitEvent::HangUp;
    if (localKey()) return WaitEvent::LocalKey;
    if (mouseReport()) return WaitEvent::Mouse;
    if (localEnd()) return WaitEvent::LocalEnd;
    if (what.Remote && PortRingUnread() > 0) return WaitEvent::RemoteByte;
    if (what.LineInput && cameIn) return WaitEvent::LineInput;
    if (what.Writable && (PortTakeWritable() || fd < 0)) return WaitEvent::Writable;
    if (what.Handed && TakeCode(handed)) return WaitEvent::Handed;
    if (due) return WaitEvent::Deadline;
  }
}

}  // namespace

void WaitInstall() { platform::WaitBeforeSleep(FlushBeforeSleep); }

WaitEvent WaitFor(const WaitSet& what, HandedCode* handed) {
  const long long until = what.TimeoutMs >= 0 ? platform::Clock().MonotonicMs() + what.TimeoutMs : -1;
  return WaitUntil(what, until, handed);
}

TimedWaitEnd WaitWithin(WaitSet what, int ms, const std::function<bool()>& done) {
  const long long until = platform::Clock().MonotonicMs() + ms;
  for (;;) {
    if (done && done()) return TimedWaitEnd::Done;
    if (platform::Clock().MonotonicMs() >= until) return TimedWaitEnd::TimeUp;
    switch (WaitUntil(what, until, nullptr)) {
      case WaitEvent::Signal:
        EndOnSignal(what);
        break;
      case WaitEvent::HangUp:
        return TimedWaitEnd::HangUp;
      default:
        break;
    }
  }
}

}  // namespace comms
