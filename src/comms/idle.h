// Giving idle time back while the door waits. The DOS multitasker probes stay behind an interface
// (they find nothing on Linux); the wait itself always blocks in poll().
#pragma once

#include <cstdint>

namespace comms {

class MultitaskerProbes {
 public:
  virtual ~MultitaskerProbes() = default;
  virtual bool DesqviewPresent() = 0;
  // AL after interrupt 0x2F, AX 0x1600.
  virtual std::uint8_t WindowsEnhancedAnswer() = 0;
  virtual void DosVersion(std::uint8_t& major, std::uint8_t& minor) = 0;
};

// Null = the host's probes, which report nothing.
void SetMultitaskerProbes(MultitaskerProbes* probes);
std::int16_t DetectMultitasker();
// Blocks up to 100 ms for keyboard or serial input, returning as soon as some arrives.
void ReleaseTimeSlice();

// Host probes back in place, no multitasker remembered (tests).
void IdleReset();

}  // namespace comms
