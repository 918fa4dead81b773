// The door's bytes out through the line's filters (the character set, in UTF-8 through any code
// page or as the bytes are, on telnet or not) to a line that takes as many bytes a write as the
// input says, the queue dropped now and then as at the program's end, then closed. Beside it a
// model keeps what the caller must get: the whole wire form of every byte counted as sent, and of
// one part way out when its queue was dropped (unless the next queue starts with the same byte,
// which is taken for it) or the line closed; on telnet the door's requests lead. The wire must be
// that, at every step a prefix of it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "../support/fakes.h"
#include "comms/charset.h"
#include "platform/telnet.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool telnet = in.ConsumeBool();
  const bool utf8 = in.ConsumeBool();
  const auto pages = platform::CodePages();
  const platform::CodePage& page = pages[in.ConsumeIntegralInRange<std::size_t>(0, pages.size() - 1)];

  auto owned = std::make_unique<support::FakeSerial>();
  support::FakeSerial* wire = owned.get();
  std::unique_ptr<platform::SerialDevice> line = std::move(owned);
  std::string want;  // what the wire must hold once every form in it is whole
  if (telnet) {
    platform::TelnetFilter f;
    f.Start();
    want = f.TakeControl();
    line = platform::TelnetOver(std::move(line));
  }
  const std::size_t requests = want.size();
  comms::CharsetLine filter(std::move(line));
  if (utf8) filter.SpeakUtf8("", page);
  auto form = [&](std::uint8_t b) {
    std::string f = utf8 ? std::string(comms::Utf8FormOf(b, page)) : std::string(1, static_cast<char>(b));
    if (!telnet) return f;
    std::string doubled;
    for (char c : f) doubled += c == '\xff' ? std::string("\xff\xff") : std::string(1, c);
    return doubled;
  };

  std::string queue;
  while (in.remaining_bytes() > 0) {
    if (queue.empty() || in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      // A new queue: the old one dropped (or sent whole).
      std::string next = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(1, 16));
      if (next.empty()) break;
      // A form part way out is finished ahead of the new bytes, unless they start with its byte.
      if (wire->Sent.size() > want.size() && next[0] != queue[0])
        want += form(static_cast<std::uint8_t>(queue[0]));
      queue = next;
    }
    wire->MaxWrite = in.ConsumeIntegralInRange<std::size_t>(0, 8);
    long n = filter.Write(reinterpret_cast<const std::uint8_t*>(queue.data()), queue.size());
    Check(n >= 0 && static_cast<std::size_t>(n) <= queue.size());
    for (long i = 0; i < n; ++i) want += form(static_cast<std::uint8_t>(queue[static_cast<std::size_t>(i)]));
    queue.erase(0, static_cast<std::size_t>(n));
    // Every counted form is out, and beyond them only the start of the next one.
    std::string bound = want + (queue.empty() ? std::string() : form(static_cast<std::uint8_t>(queue[0])));
    Check(n == 0 || wire->Sent.size() >= want.size());
    Check(wire->Sent.size() <= bound.size() && wire->Sent == bound.substr(0, wire->Sent.size()));
  }
  if (wire->Sent.size() > want.size() && !queue.empty()) want += form(static_cast<std::uint8_t>(queue[0]));
  wire->MaxWrite = 1 << 20;
  filter.Close();
  // Telnet's requests wait for the door's first bytes: a line closed before it wrote any gets only
  // what of them went out.
  if (want.size() == requests && wire->Sent.size() < requests) want.resize(wire->Sent.size());
  Check(wire->Sent == want);
  return 0;
}
