#include "comms/wait.h"

#include <algorithm>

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

void WaitForReset() { WaitForState = WaitForStateRecord{}; }

WaitEvent WaitFor(const WaitSet& what, HandedCode* handed) {
  platform::ClockDevice& clock = platform::Clock();
  platform::KeyboardDevice& keyboard = platform::Keyboard();
  platform::MouseDevice& mouse = platform::Mouse();
  const bool line = what.Remote || what.LineInput || what.Writable || what.LineLoss;
  const long long deadline = what.TimeoutMs >= 0 ? clock.MonotonicMs() + what.TimeoutMs : -1;
  bool lineFirst = what.LineFirst;

  auto localKey = [&] { return what.Local && keyboard.KeyWaiting(); };
  auto mouseReport = [&] { return what.Mouse && mouse.ReportWaiting(); };
  auto code = [&] { return what.Handed && WaitForState.KeptCount > 0; };

  bool cameIn = false;
  // What came in, or room, found before this wait is not this wait's news.
  PortTakeCameIn();
  PortTakeWritable();
  for (;;) {
    // A line without a descriptor has no poll() to say it holds input: it is read every time.
    if (line && PortPollFd() < 0 && !what.LineLoss) cameIn = PortTakeEvents(platform::WAIT_TIMEOUT) || cameIn;
    if (what.Signals && platform::SignalPending()) return WaitEvent::Signal;
    // Bytes that came in together (the three of a cursor key) share the look at the line that
    // took them in: the line is looked at again only once the door has written to it.
    const bool looked = what.Remote && PortRingUnread() > 0 && PortLineFresh();
    if (!lineFirst) {
      if (localKey()) return WaitEvent::LocalKey;
      if (mouseReport()) return WaitEvent::Mouse;
    }
    if (line && PortLineLost()) return WaitEvent::HangUp;
    if (lineFirst && looked) {
      if (localKey()) return WaitEvent::LocalKey;
      if (mouseReport()) return WaitEvent::Mouse;
    }
    if (what.Local && !keyboard.KeyWaiting() && keyboard.AtEnd()) return WaitEvent::LocalEnd;
    if (what.LineInput && cameIn) return WaitEvent::LineInput;
    if (looked) return WaitEvent::RemoteByte;

    // What is already there is reported after one look at the line, so a hang-up that poll()
    // alone can see still comes first.
    const bool pending = localKey() || mouseReport() || (what.Remote && PortRingUnread() > 0) || code();
    int timeout = -1;
    if (deadline >= 0) timeout = static_cast<int>(std::max(0LL, deadline - clock.MonotonicMs()));
    if (pending) timeout = 0;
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
    lineFirst = false;

    if (what.Signals && (events & platform::WAIT_SIGNAL)) return WaitEvent::Signal;
    if (localKey()) return WaitEvent::LocalKey;
    if (mouseReport()) return WaitEvent::Mouse;
    if (line && PortLineLost()) return WaitEvent::HangUp;
    if (what.Remote && PortRingUnread() > 0) return WaitEvent::RemoteByte;
    if (what.LineInput && cameIn) return WaitEvent::LineInput;
    if (what.Writable && (PortTakeWritable() || fd < 0)) return WaitEvent::Writable;
    if (what.Handed && TakeCode(handed)) return WaitEvent::Handed;
    if (deadline >= 0 && clock.MonotonicMs() >= deadline) return WaitEvent::Deadline;
  }
}

TimedWaitEnd WaitWithin(WaitSet what, int ms, const std::function<bool()>& done) {
  const long long end = platform::Clock().MonotonicMs() + ms;
  for (;;) {
    if (done && done()) return TimedWaitEnd::Done;
    const long long left = end - platform::Clock().MonotonicMs();
    if (left <= 0) return TimedWaitEnd::TimeUp;
    what.TimeoutMs = static_cast<int>(left);
    switch (WaitFor(what)) {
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
