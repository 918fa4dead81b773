// The real clock, and the choice between it and a test's.
#include <time.h>

#include <cerrno>

#include "platform/devices.h"
#include "platform/wait.h"

namespace platform {

namespace {

class RealClock : public ClockDevice {
 public:
  TimeOfDay Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    TimeOfDay t;
    t.Hour = static_cast<std::uint16_t>(local.tm_hour);
    t.Minute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second (60) is shown as 59 so callers never see an impossible time.
    t.Second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    t.Hundredths = static_cast<std::uint16_t>(ts.tv_nsec / 10000000);
    return t;
  }

  // The PC timer input runs at 1193182 Hz and the BIOS counts every 65536th pulse. Both products
  // stay far inside 64 bits for any uptime.
  std::uint16_t Ticks() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::uint64_t pulses = static_cast<std::uint64_t>(ts.tv_sec) * 1193182u +
                           static_cast<std::uint64_t>(ts.tv_nsec) * 1193182u / 1000000000u;
    return static_cast<std::uint16_t>(pulses / 65536u);
  }

  long long MonotonicMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  // Sleeps the whole time unless a termination signal arrives, so an ending program is not held.
  void SleepMs(int ms) override {
    if (ms <= 0) return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
      if (SignalPending()) return;
    }
  }
};

RealClock realClock;

// The clock a test put in place of the real one; null for the real one.
struct ClockChoiceRecord {
  ClockDevice* Override = nullptr;
};
ClockChoiceRecord ClockChoice;

}  // namespace

ClockDevice& Clock() { return ClockChoice.Override ? *ClockChoice.Override : realClock; }

void SetClock(ClockDevice* clock) { ClockChoice.Override = clock; }

}  // namespace platform
