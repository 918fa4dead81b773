// The caller's key stream: random bytes, arriving in random-sized reads, taken through the drain,
// PortReadChar and ConGetKey in a random mix. Every byte but XON and XOFF must come out exactly
// once and in order, whether or not the ring filled up in between.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "../support/fakes.h"
#include "common/errors.h"
#include "comms/ansi.h"
#include "comms/keys.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "platform/screen.h"
#include "platform/wait.h"

namespace {

// Time stands still, so no idle or time limit can end the call while the fuzzer feeds it. A wait
// that goes on longer than the remaining reads could feed it means a byte was lost.
class FrozenClock : public support::FakeClock {
 public:
  std::size_t SleepsLeft = 0;
  void SleepMs(int) override {
    if (SleepsLeft == 0) __builtin_trap();
    --SleepsLeft;
  }
};

class ChunkedSerial : public support::FakeSerial {
 public:
  std::deque<std::string> Chunks;
  long Read(std::uint8_t* buf, std::size_t n) override {
    if (Chunks.empty()) return 0;
    std::string& front = Chunks.front();
    std::size_t k = std::min(n, front.size());
    for (std::size_t i = 0; i < k; ++i) buf[i] = static_cast<std::uint8_t>(front[i]);
    front.erase(0, k);
    if (front.empty()) Chunks.pop_front();
    return static_cast<long>(k);
  }
};

FrozenClock clockDevice;
support::FakeKeyboard keyboardDevice;

void ResetAll() {
  comms::PortReset();
  comms::StartupReset();
  comms::KeysReset();
  comms::StatusLineReset();
  comms::AnsiReset();
  platform::ScreenReset();
  platform::SignalsReset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  ResetAll();
  platform::SetClock(&clockDevice);
  platform::SetKeyboard(&keyboardDevice);
  keyboardDevice.Keys.clear();

  std::uint32_t rng = fdp.ConsumeIntegral<std::uint32_t>();
  auto device = std::make_unique<ChunkedSerial>();
  ChunkedSerial& line = *device;
  std::string expected;
  while (fdp.remaining_bytes() > 0) {
    // A chunk may repeat its bytes, so a short input can still arrive in reads that overfill the
    // ring.
    const int repeat = fdp.ConsumeIntegralInRange<int>(1, 8);
    const std::string piece = fdp.ConsumeBytesAsString(fdp.ConsumeIntegralInRange<std::size_t>(0, 600));
    std::string chunk;
    for (int i = 0; i < repeat; ++i) chunk += piece;
    for (char c : chunk)
      if (c != 0x11 && c != 0x13) expected += c;
    line.Chunks.push_back(std::move(chunk));
  }
  const std::size_t chunkCount = line.Chunks.size();

  comms::CallerInfo.BaudRate = 2400;
  comms::CallerInfo.ComPort = 1;
  comms::CallerInfo.TimeAllowed = 60;
  comms::StartCallClock();
  comms::PortUseDevice(std::move(device));
  comms::PortOpen(1);

  std::string got;
  std::size_t turns = 0;
  const std::size_t maxTurns = 8 * (chunkCount + expected.size()) + 64;
  try {
    while (got.size() < expected.size()) {
      if (++turns > maxTurns) __builtin_trap();  // bytes went missing
      clockDevice.SleepsLeft = chunkCount + 8;
      rng = rng * 1103515245u + 12345u;
      switch ((rng >> 16) % 3) {
        case 0:
          got += static_cast<char>(comms::ConGetKey());
          break;
        case 1:
          if (comms::PortCharReady()) got += static_cast<char>(comms::PortReadChar());
          break;
        default:
          comms::PortTakeEvents(platform::WAIT_SERIAL_IN);  // may fill the ring without anybody reading it
          break;
      }
    }
  } catch (const common::ProgramExit&) {
    __builtin_trap();  // nothing here may end the call
  }
  if (got != expected) __builtin_trap();
  // Whatever is left is flow control only.
  for (std::size_t i = 0; i <= chunkCount; ++i)
    if (comms::PortCharReady()) __builtin_trap();
  if (!line.Chunks.empty()) __builtin_trap();

  ResetAll();
  platform::SetClock(nullptr);
  platform::SetKeyboard(nullptr);
  return 0;
}
