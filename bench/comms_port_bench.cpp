// The serial port's queues: bytes queued one at a time and sent in batches at a flush point,
// and the drain of received bytes into the ring (the receive "interrupt") and out again.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "comms/console.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "platform/screen.h"
#include "platform/wait.h"
#include "support/bbstree.h"
#include "support/fakes.h"

namespace {

// A line that takes every write whole and answers reads from a buffer the benchmark refills.
class NullSerial : public support::FakeSerial {
 public:
  long Write(const std::uint8_t*, std::size_t n) override {
    ++Writes;
    return static_cast<long>(n);
  }
};

class OpenPort {
 public:
  OpenPort() {
    comms::PortReset();
    comms::StartupReset();
    platform::SetClock(&clock_);
    platform::SetKeyboard(&keyboard_);
    auto device = std::make_unique<NullSerial>();
    line = device.get();
    comms::PortUseDevice(std::move(device));
    comms::PortOpen(1);
  }
  ~OpenPort() {
    comms::PortClose();
    comms::PortReset();
    platform::SetClock(nullptr);
    platform::SetKeyboard(nullptr);
  }
  NullSerial* line = nullptr;

 private:
  support::FakeClock clock_;
  support::FakeKeyboard keyboard_;
};

void BM_PortSendThenFlush(benchmark::State& state) {
  OpenPort port;
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  long flushes = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) comms::PortSendChar(static_cast<std::uint8_t>('A' + i % 26));
    comms::PortFlush();
    ++flushes;
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(n));
  state.counters["writes_per_flush"] =
      static_cast<double>(comms::PortWriteCalls()) / static_cast<double>(flushes);
}
BENCHMARK(BM_PortSendThenFlush)->Arg(64)->Arg(6 * 1024)->Arg(60 * 1024);

void BM_PortDrainAndRead(benchmark::State& state) {
  OpenPort port;
  const std::string burst(1000, 'x');
  for (auto _ : state) {
    port.line->Incoming = burst;
    comms::PortTakeEvents(platform::WAIT_IN);
    while (comms::PortCharReady()) benchmark::DoNotOptimize(comms::PortReadChar());
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(burst.size()));
}
BENCHMARK(BM_PortDrainAndRead);

// The demo's first paint as a remote call makes it: every line through the console (local
// screen and port queue), then one flush.
void BM_ConsolePaintDemoRemote(benchmark::State& state) {
  OpenPort port;
  comms::CallerInfo.BaudRate = 38400;
  std::string screen = support::AnsiScreenBytes(support::demo::Background());
  std::vector<common::Text> lines;
  for (std::size_t at = 0; at < screen.size();) {
    std::size_t end = screen.find("\r\n", at);
    lines.emplace_back(std::string_view(screen).substr(at, end - at));
    at = end + 2;
  }
  long flushes = 0;
  const long writesBefore = comms::PortWriteCalls();
  for (auto _ : state) {
    platform::ScreenReset();
    for (const auto& l : lines) comms::ConWriteLn(l);
    comms::ConFlush();
    ++flushes;
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(screen.size()));
  state.counters["writes_per_paint"] =
      static_cast<double>(comms::PortWriteCalls() - writesBefore) / static_cast<double>(flushes);
}
BENCHMARK(BM_ConsolePaintDemoRemote);

}  // namespace

BENCHMARK_MAIN();
