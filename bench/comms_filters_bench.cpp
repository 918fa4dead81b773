// The filters on the caller's line: the demo's background written through the character set's
// UTF-8 translation and through telnet to a line that takes every write whole.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "comms/charset.h"
#include "platform/telnet.h"
#include "support/bbstree.h"
#include "support/fakes.h"

namespace {

class NullSerial : public support::FakeSerial {
 public:
  long Write(const std::uint8_t*, std::size_t n) override { return static_cast<long>(n); }
};

void WriteScreens(benchmark::State& state, platform::SerialDevice& line) {
  const std::string screen = support::AnsiScreenBytes(support::demo::Background());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(screen.data());
  for (auto _ : state) {
    for (std::size_t at = 0; at < screen.size();)
      at += static_cast<std::size_t>(line.Write(bytes + at, screen.size() - at));
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(screen.size()));
}

void BM_CharsetLineUtf8(benchmark::State& state) {
  comms::CharsetLine line(std::make_unique<NullSerial>());
  line.SpeakUtf8("");
  WriteScreens(state, line);
}
BENCHMARK(BM_CharsetLineUtf8);

void BM_TelnetLine(benchmark::State& state) {
  auto line = platform::TelnetOver(std::make_unique<NullSerial>());
  WriteScreens(state, *line);
}
BENCHMARK(BM_TelnetLine);

}  // namespace

BENCHMARK_MAIN();
