// The caller's key stream: random bytes, arriving in random-sized reads, taken through the drain,
// PortReadChar and ConGetKey in a random mix. Every byte but XON and XOFF must come out exactly
// once and in order, whether or not the ring filled up in between; ConGetKey gives a keypad key
// (ESC O and its letter) as the one key it stands for, which a model of that escape state beside
// the door predicts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "../support/fakes.h"
#include "common/errors.h"
#include "comms/ansi.h"
#include "comms/keys.h"
#include "comms/layer.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "platform/layer.h"
#include "platform/screen.h"
#include "platform/wait.h"

namespace {

// The time of day and the call clock stand still, so no idle or time limit can end the call while
// the fuzzer feeds it. A wait that goes on longer than the remaining reads could feed it means a
// byte was lost. Short waits do end once the line has nothing more to give: the look-ahead for the
// rest of a keypad key gives up then, and only then.
class FrozenClock : public support::FakeClock {
 public:
  std::size_t SleepsLeft = 0;
  const std::deque<std::string>* Line = nullptr;
  long long Waited = 0;
  void SleepMs(int ms) override {
    if (SleepsLeft == 0) __builtin_trap();
    --SleepsLeft;
    if (Line && Line->empty()) Waited += ms;
  }
  long long MonotonicMs() override { return Waited; }
};

// The model: at `pos` of the stream (XON and XOFF taken out), the key ConGetKey gives and how many
// bytes it takes.
int KeypadModelKey(std::uint8_t letter) {
  if (letter >= 'p' && letter <= 'y') return '0' + (letter - 'p');
  static constexpr char OPERATORS[] = "M\rX=j*k+l,m-n.o/";
  for (int i = 0; OPERATORS[i]; i += 2)
    if (OPERATORS[i] == static_cast<char>(letter)) return static_cast<std::uint8_t>(OPERATORS[i + 1]);
  return -1;
}

char ModelKey(const std::string& stream, std::size_t& pos) {
  if (pos + 2 < stream.size() && stream[pos] == 27 && stream[pos + 1] == 'O') {
    int k = KeypadModelKey(static_cast<std::uint8_t>(stream[pos + 2]));
    if (k >= 0) {
      pos += 3;
      return static_cast<char>(k);
    }
  }
  return stream[pos++];
}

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
  comms::LayerReset();
  platform::LayerReset();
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
  clockDevice.Line = &line.Chunks;
  clockDevice.Waited = 0;

  comms::CallerInfo.BaudRate = 2400;
  comms::CallerInfo.ComPort = 1;
  comms::CallerInfo.TimeAllowed = 60;
  comms::StartCallClock();
  comms::PortUseDevice(std::move(device));
  comms::PortOpen(1);

  std::size_t pos = 0;  // of expected, the bytes taken so far
  std::size_t turns = 0;
  const std::size_t maxTurns = 8 * (chunkCount + expected.size()) + 64;
  try {
    while (pos < expected.size()) {
      if (++turns > maxTurns) __builtin_trap();  // bytes went missing
      clockDevice.SleepsLeft = chunkCount + 8;
      rng = rng * 1103515245u + 12345u;
      switch ((rng >> 16) % 3) {
        case 0: {
          const char want = ModelKey(expected, pos);
          if (static_cast<char>(comms::ConGetKey()) != want) __builtin_trap();
          break;
        }
        case 1:
          if (comms::PortCharReady() && static_cast<char>(comms::PortReadChar()) != expected[pos++])
            __builtin_trap();
          break;
        default:
          comms::PortTakeEvents(platform::WAIT_SERIAL_IN);  // may fill the ring without anybody reading it
          break;
      }
    }
  } catch (const common::ProgramExit&) {
    __builtin_trap();  // nothing here may end the call
  }
  // Whatever is left is flow control only.
  for (std::size_t i = 0; i <= chunkCount; ++i)
    if (comms::PortCharReady()) __builtin_trap();
  if (!line.Chunks.empty()) __builtin_trap();

  ResetAll();
  platform::SetClock(nullptr);
  platform::SetKeyboard(nullptr);
  return 0;
}
