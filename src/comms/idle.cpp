#include "comms/idle.h"

#include "comms/port.h"
#include "platform/wait.h"

namespace comms {

namespace {

// What a plain DOS answers: no DESQview, no Windows, DOS 7.10. Linux has none of the DOS
// multitaskers, so the host reports exactly that.
class HostProbes : public MultitaskerProbes {
 public:
  bool DesqviewPresent() override { return false; }
  std::uint8_t WindowsEnhancedAnswer() override { return 0x00; }
  void DosVersion(std::uint8_t& major, std::uint8_t& minor) override {
    major = 7;
    minor = 10;
  }
};

HostProbes hostProbes;

struct IdleStateRecord {
  MultitaskerProbes* Probes = &hostProbes;
  std::int16_t Kind = 0;  // the multitasker found at start-up; kept, though the wait is the same
};

IdleStateRecord IdleState;

bool DesqviewTest(MultitaskerProbes& p) { return p.DesqviewPresent(); }

// 0x00, 0x01, 0x02 and 0x80 are the answers of a DOS without enhanced-mode Windows.
bool WindowsTest(MultitaskerProbes& p) {
  std::uint8_t al = p.WindowsEnhancedAnswer();
  return al != 0x00 && al != 0x01 && al != 0x02 && al != 0x80;
}

// OS/2 reports its DOS boxes as DOS 20.x: 20.00 for OS/2 2.0, 20.10 and up for 2.1 and later.
bool Os2OldTest(MultitaskerProbes& p) {
  std::uint8_t major = 0, minor = 0;
  p.DosVersion(major, minor);
  return major >= 20 && minor < 10;
}

bool Os2NewTest(MultitaskerProbes& p) {
  std::uint8_t major = 0, minor = 0;
  p.DosVersion(major, minor);
  return major >= 20 && minor >= 10;
}

struct Probe {
  std::int16_t Kind;
  bool (*Present)(MultitaskerProbes&);
};

// Tried in this order; the first that answers wins.
constexpr Probe PROBES[] = {
    {1, DesqviewTest},
    {2, WindowsTest},
    {3, Os2OldTest},
    {4, Os2NewTest},
};

}  // namespace

void SetMultitaskerProbes(MultitaskerProbes* probes) { IdleState.Probes = probes ? probes : &hostProbes; }

// 1 DESQview, 2 Windows enhanced mode, 3 OS/2 2.0, 4 OS/2 2.1 or later, 0 none; remembered.
std::int16_t DetectMultitasker() {
  IdleState.Kind = 0;
  for (const Probe& probe : PROBES) {
    if (probe.Present(*IdleState.Probes)) {
      IdleState.Kind = probe.Kind;
      break;
    }
  }
  return IdleState.Kind;
}

// On this host giving time back means blocking in poll(), whatever multitasker was detected: the
// waiting door then uses no measurable CPU. A serial line that has hung up reports POLLHUP at
// once and for ever, so it is left out of the wait; otherwise the wait would return at once and
// the caller's loop would spin.
void ReleaseTimeSlice() {
  int fd = PortHungUp() ? -1 : PortPollFd();
  unsigned events = platform::WaitEvents(fd, false, 100);
  if (fd >= 0 && (events & platform::WAIT_SERIAL_HUP)) platform::WaitEvents(-1, false, 100);
}

void IdleReset() { IdleState = IdleStateRecord{}; }

}  // namespace comms
