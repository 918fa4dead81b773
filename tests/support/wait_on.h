// One pass of the program's wait with a descriptor registered for it alone: a test's look at a
// line or a terminal the way the programs see it.
#pragma once

#include "platform/wait.h"

namespace support {

// fd watched for `want` (platform WAIT_IN / WAIT_OUT; 0 for a hang-up only) during one pass of the
// wait (the keyboard and signals as well): what fd's handler was told, WAIT_HUP included.
inline unsigned WaitOn(int fd, unsigned want, int timeoutMs) {
  unsigned ready = 0;
  auto note = [](int, unsigned r, void* data) {
    *static_cast<unsigned*>(data) |= r;
    return 0;
  };
  const int id = platform::WaitAddSource(fd, want != 0 ? want : platform::WAIT_HUP, note, &ready);
  platform::WaitRound round;
  round.TimeoutMs = timeoutMs;
  platform::WaitRun(round);
  platform::WaitRemoveSource(id);
  return ready;
}

}  // namespace support
