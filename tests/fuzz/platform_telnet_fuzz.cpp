// Arbitrary bytes from a telnet caller, cut into pieces where the input says: the filter hands on
// data only, never more than it was given, and an ENTER never leaves a NUL or LF behind it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::TelnetFilter filter;
  filter.Start();
  std::string out;
  // The first byte chooses the piece size, so negotiation split across reads is covered.
  std::size_t piece = size ? (data[0] % 16) + 1 : 1;
  for (std::size_t at = size ? 1 : 0; at < size; at += piece) {
    std::size_t n = size - at < piece ? size - at : piece;
    std::size_t before = out.size();
    filter.Receive(data + at, n, out);
    if (out.size() - before > n) std::abort();
  }
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] == '\n') std::abort();
  std::string wire;
  filter.Send(data, size, wire);
  std::size_t ffs = 0;
  for (std::size_t i = 0; i < size; ++i) ffs += data[i] == 0xFF;
  if (wire.size() != size + ffs) std::abort();
  filter.TakeControl();
  return 0;
}
