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

WaitEvent WaitFor(const WaitSet& what) {
  platform::ClockDevice& clock = platform::Clock();
  platform::KeyboardDevice& keyboard = platform::Keyboard();
  platform::MouseDevice& mouse = platform::Mouse();
  const bool line = what.Remote || what.LineInput || what.Writable;
  const long long deadline = what.TimeoutMs >= 0 ? clock.MonotonicMs() + what.TimeoutMs : -1;
  bool lineFirst = what.LineFirst;

  auto localKey = [&] { return what.Local && keyboard.KeyWaiting(); };
  auto mouseReport = [&] { return what.Mouse && mouse.ReportWaiting(); };

  bool cameIn = false;
  for (;;) {
    // A line without a descriptor has no poll() to say it holds input: it is read every time.
    if (line && PortPollFd() < 0) cameIn = PortTakeEvents(platform::WAIT_TIMEOUT) || cameIn;
    if (what.Signals && platform::SignalPending()) return WaitEvent::Signal;
    if (!lineFirst) {
      if (localKey()) return WaitEvent::LocalKey;
      if (mouseReport()) return WaitEvent::Mouse;
    }
    if (line && PortLineLost()) return WaitEvent::HangUp;
    if (what.Local && !keyboard.KeyWaiting() && keyboard.AtEnd()) return WaitEvent::LocalEnd;
    if (what.LineInput && cameIn) return WaitEvent::LineInput;

    // What is already there is reported after one look at the line, so a hang-up that poll()
    // alone can see still comes first.
    const bool pending = localKey() || mouseReport() || (what.Remote && PortRingUnread() > 0);
    int timeout = -1;
    if (deadline >= 0) timeout = static_cast<int>(std::max(0LL, deadline - clock.MonotonicMs()));
    if (pending) timeout = 0;
    const int fd = line ? PortPollFd() : -1;
    if (line) {
      int check = PortCarrierCheckMs();
      if (check > 0) timeout = Shorter(timeout, check);
      if (fd < 0 && what.Writable) timeout = Shorter(timeout, NO_DESCRIPTOR_RETRY_MS);
    }

    platform::WaitSources sources;
    sources.Keyboard = what.Local;
    sources.Mouse = what.Mouse;
    sources.SerialFd = fd;
    // A full ring cannot take the input, and a descriptor that stays readable would wake the wait
    // again and again: then only a hang-up is waited for.
    sources.SerialIn = (what.Remote || what.LineInput) && PortRingHasRoom();
    sources.SerialOut = what.Writable;
    sources.Signals = what.Signals;
    sources.TimeoutMs = timeout;
    unsigned events = platform::WaitEvents(sources);
    if (line && fd >= 0) cameIn = PortTakeEvents(events) || cameIn;
    lineFirst = false;

    if (what.Signals && (events & platform::WAIT_SIGNAL)) return WaitEvent::Signal;
    if (localKey()) return WaitEvent::LocalKey;
    if (mouseReport()) return WaitEvent::Mouse;
    if (line && PortLineLost()) return WaitEvent::HangUp;
    if (what.Remote && PortRingUnread() > 0) return WaitEvent::RemoteByte;
    if (what.LineInput && cameIn) return WaitEvent::LineInput;
    if (what.Writable && ((events & platform::WAIT_SERIAL_OUT) || fd < 0)) return WaitEvent::Writable;
    if (deadline >= 0 && clock.MonotonicMs() >= deadline) return WaitEvent::Deadline;
  }
}

}  // namespace comms
