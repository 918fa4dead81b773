// The local ANSI interpreter, which every byte the door shows passes through: the demo's
// background screen (colour-heavy CP437 art) and plain text.
#include <benchmark/benchmark.h>

#include <string>

#include "comms/ansi.h"
#include "platform/screen.h"
#include "support/bbstree.h"

namespace {

void Feed(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    platform::ScreenReset();
    comms::AnsiReset();
    for (unsigned char c : bytes) comms::AnsiPutChar(c);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(bytes.size()));
}

void BM_AnsiDemoBackground(benchmark::State& state) {
  Feed(state, support::AnsiScreenBytes(support::demo::Background()));
}
BENCHMARK(BM_AnsiDemoBackground);

void BM_AnsiPlainText(benchmark::State& state) {
  std::string text;
  for (int row = 0; row < 22; ++row) text += std::string(79, static_cast<char>('A' + row)) + "\r\n";
  Feed(state, text);
}
BENCHMARK(BM_AnsiPlainText);

// Cursor moves and colour changes only: the shape of a button repaint.
void BM_AnsiMovesAndColours(benchmark::State& state) {
  std::string seq;
  for (int i = 0; i < 100; ++i)
    seq +=
        "\x1b[" + std::to_string(1 + i % 23) + ";" + std::to_string(1 + i % 60) + "H\x1b[0;1;33;44m Button ";
  Feed(state, seq);
}
BENCHMARK(BM_AnsiMovesAndColours);

}  // namespace

BENCHMARK_MAIN();
