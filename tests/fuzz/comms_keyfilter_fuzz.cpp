// The caller's key stream, two ways. Random bytes, arriving in random-sized reads, taken through
// the drain, PortReadChar and ConGetKey in a random mix: every byte but XON and XOFF must come out
// exactly once and in order, whether or not the ring filled up in between, except that ConGetKey
// gives a keypad key (ESC O and its letter) as the one key it stands for and takes a terminal's
// report (a control sequence ending in R, a mouse report) out whole, which a model of the escape
// states beside the door predicts. And a terminal's stream made of keys, cursor position reports
// (the probe's answers, late, doubled, malformed) and mouse reports, split anywhere across reads:
// ConGetKey must give the keys, in order, and nothing of the reports.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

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

// What a control sequence's bytes are: ESC [, then parameters, intermediates and one final byte.
bool Parameter(unsigned char c) { return c >= '0' && c <= '?'; }
bool Intermediate(unsigned char c) { return c >= ' ' && c <= '/'; }
bool Final(unsigned char c) { return c >= '@' && c <= '~'; }

constexpr std::size_t LONGEST = 32;  // the longest sequence the key reader holds whole

struct Model {
  bool Skipping = false;  // the rest of an over-long sequence goes
};

// The key ConGetKey gives at `pos` and the bytes it takes, or -1 when the rest of the stream
// holds no key (ConGetKey would wait for ever). Reports are taken out on the way.
int ModelKey(const std::string& stream, std::size_t& pos, Model& m) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(stream[i]); };
  for (;;) {
    if (pos >= stream.size()) return -1;
    if (m.Skipping) {
      const unsigned char c = at(pos);
      m.Skipping = false;
      if (Parameter(c) || Intermediate(c)) {
        ++pos;
        m.Skipping = true;
        continue;
      }
      if (Final(c)) {
        ++pos;
        continue;
      }
    }
    const std::size_t left = stream.size() - pos;
    if (at(pos) != 27 || left == 1) return at(pos++);
    if (at(pos + 1) == 'O') {
      int k = left >= 3 ? KeypadModelKey(at(pos + 2)) : -1;
      if (k < 0) return at(pos++);
      pos += 3;
      return k;
    }
    if (at(pos + 1) != '[') return at(pos++);
    if (left == 2) return -1;
    if (at(pos + 2) == 'M') {  // a mouse report of the X10 form, not asked for
      if (left < 6) return -1;
      pos += 6;
      continue;
    }
    std::size_t end = pos + 2;
    const std::size_t limit = pos + std::min(left, LONGEST);
    while (end < limit && Parameter(at(end))) ++end;
    while (end < limit && Intermediate(at(end))) ++end;
    if (end == limit) {
      if (limit - pos < LONGEST) return -1;  // the rest never comes
      pos = limit;
      m.Skipping = true;
      continue;
    }
    const unsigned char f = at(end);
    const bool params = end > pos + 2;
    if (!Final(f)) {
      if (!params) return at(pos++);
      pos = end;  // broken off: gone, the byte that broke it stays
      continue;
    }
    if (f == 'R' || at(pos + 2) == '<' || ((f == 'M' || f == 'm') && params)) {
      pos = end + 1;
      continue;
    }
    return at(pos++);
  }
}

// A terminal's stream of keys and reports, from the fuzzer's bytes; `keys` gets the keys it holds.
std::string TerminalStream(FuzzedDataProvider& fdp, std::string& keys) {
  static constexpr const char* SAFE_SEQUENCES[] = {"\x1b[A", "\x1b[B", "\x1b[C",
                                                   "\x1b[D", "\x1bOA", "\x1b[6~"};
  std::string out;
  auto number = [&] { return std::to_string(fdp.ConsumeIntegralInRange<int>(0, 120000)); };
  while (fdp.remaining_bytes() > 0) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: {  // a key the menu knows, or any printable byte
        char c = static_cast<char>(fdp.ConsumeIntegralInRange<int>(' ', '~'));
        out += c;
        keys += c;
        break;
      }
      case 1: {
        const char* seq = SAFE_SEQUENCES[fdp.ConsumeIntegralInRange<int>(0, 5)];
        out += seq;
        keys += seq;
        break;
      }
      case 2: {  // a keypad key
        char letter = static_cast<char>(fdp.ConsumeIntegralInRange<int>('p', 'y'));
        out += std::string("\x1bO") + letter;
        keys += static_cast<char>('0' + (letter - 'p'));
        break;
      }
      case 3: {  // a cursor position report
        const std::string row = number(), column = number();
        out += "\x1b[" + row + ";" + column + "R";
        break;
      }
      case 4: {  // a malformed or extended one
        static constexpr const char* FORMS[] = {"\x1b[;2R",          "\x1b[2;R",          "\x1b[R",
                                                "\x1b[;R",           "\x1b[?1;2;1R",      "\x1b[1;2;3R",
                                                "\x1b[99999;99999R", "\x1b[1;2R\x1b[1;2R"};
        out += FORMS[fdp.ConsumeIntegralInRange<int>(0, 7)];
        break;
      }
      case 5: {  // a mouse report, SGR form: press, release, motion, wheel, any modifiers
        const std::string button = std::to_string(fdp.ConsumeIntegralInRange<int>(0, 255));
        const std::string column = number(), row = number();
        out += "\x1b[<" + button + ";" + column + ";" + row + (fdp.ConsumeBool() ? "M" : "m");
        break;
      }
      case 6: {  // X10 form: three bytes of 32 and more, as a terminal sends them
        out += "\x1b[M";
        for (int i = 0; i < 3; ++i) out += static_cast<char>(fdp.ConsumeIntegralInRange<int>(32, 255));
        break;
      }
      case 7:  // a report cut off by a control key, which stays a key
        out += "\x1b[" + number() + ";\r";
        keys += '\r';
        break;
      case 8:  // an over-long one
        out += "\x1b[" + std::string(fdp.ConsumeIntegralInRange<std::size_t>(30, 90), '2') + ";2R";
        break;
      default: {  // urxvt's form
        const std::string button = number(), column = number(), row = number();
        out += "\x1b[" + button + ";" + column + ";" + row + "M";
        break;
      }
    }
  }
  out += 'Z';  // a last key, so every report before it has been read
  keys += 'Z';
  return out;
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

void StartCall(std::unique_ptr<ChunkedSerial> device) {
  comms::CallerInfo.BaudRate = 2400;
  comms::CallerInfo.ComPort = 1;
  comms::CallerInfo.TimeAllowed = 60;
  comms::StartCallClock();
  comms::PortUseDevice(std::move(device));
  comms::PortOpen(1);
}

// The terminal's stream, cut anywhere into reads: the keys and nothing else come out.
void TerminalCase(FuzzedDataProvider& fdp) {
  auto device = std::make_unique<ChunkedSerial>();
  ChunkedSerial& line = *device;
  std::vector<std::size_t> cuts;
  const int pieces = fdp.ConsumeIntegralInRange<int>(0, 16);
  for (int i = 0; i < pieces; ++i) cuts.push_back(fdp.ConsumeIntegralInRange<std::size_t>(0, 4096));
  std::string keys;
  const std::string stream = TerminalStream(fdp, keys);
  std::sort(cuts.begin(), cuts.end());
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    cut = std::min(cut, stream.size());
    if (cut > from) line.Chunks.push_back(stream.substr(from, cut - from));
    from = std::max(from, cut);
  }
  line.Chunks.push_back(stream.substr(from));
  clockDevice.Line = &line.Chunks;
  clockDevice.Waited = 0;
  StartCall(std::move(device));
  try {
    for (char want : keys) {
      clockDevice.SleepsLeft = line.Chunks.size() + 8;
      if (static_cast<char>(comms::ConGetKey()) != want) __builtin_trap();
    }
  } catch (const common::ProgramExit&) {
    __builtin_trap();
  }
  if (comms::PortCharReady()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  ResetAll();
  platform::SetClock(&clockDevice);
  platform::SetKeyboard(&keyboardDevice);
  keyboardDevice.Keys.clear();
  if (fdp.ConsumeBool()) {
    TerminalCase(fdp);
    ResetAll();
    platform::SetClock(nullptr);
    platform::SetKeyboard(nullptr);
    return 0;
  }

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
  StartCall(std::move(device));

  std::size_t pos = 0;  // of expected, the bytes taken so far
  Model model;
  std::size_t turns = 0;
  const std::size_t maxTurns = 8 * (chunkCount + expected.size()) + 64;
  try {
    while (pos < expected.size()) {
      if (++turns > maxTurns) __builtin_trap();  // bytes went missing
      clockDevice.SleepsLeft = chunkCount + 8;
      rng = rng * 1103515245u + 12345u;
      switch ((rng >> 16) % 3) {
        case 0: {
          std::size_t after = pos;
          Model next = model;
          const int want = ModelKey(expected, after, next);
          if (want < 0) break;  // only the start of a report is left: no key will come
          if (comms::ConGetKey() != want) __builtin_trap();
          pos = after;
          model = next;
          break;
        }
        case 1:
          if (comms::PortCharReady() && static_cast<char>(comms::PortReadChar()) != expected[pos++])
            __builtin_trap();
          break;
        default:
          comms::PortTakeEvents(platform::WAIT_IN);  // may fill the ring without anybody reading it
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
