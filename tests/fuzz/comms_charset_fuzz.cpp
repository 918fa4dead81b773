// A UTF-8 caller's key stream: arbitrary bytes, in pieces and read into rooms of the sizes the
// input says, through the character-set filter, with a cursor-position answer looked for or not.
// On a telnet line the pieces are the caller's data, answers to the probe, the client's terminal
// type and its option answers, in whatever order the input says. Beside it runs a model that
// reads the whole stream at once: the first answer taken out, then every whole character turned
// into its printable CP437 byte, ASCII kept, the rest dropped; the type the last one given. The
// filter must give exactly that, never more bytes from a read than it had room for.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>

#include "comms/charset.h"
#include "platform/cp437.h"
#include "platform/telnet.h"

namespace {

class Pieces : public platform::SerialDevice {
 public:
  std::string Incoming;
  long Read(std::uint8_t* buf, std::size_t n) override {
    std::size_t k = n < Incoming.size() ? n : Incoming.size();
    for (std::size_t i = 0; i < k; ++i) buf[i] = static_cast<std::uint8_t>(Incoming[i]);
    Incoming.erase(0, k);
    return static_cast<long>(k);
  }
  long Write(const std::uint8_t*, std::size_t n) override { return static_cast<long>(n); }
  bool Carrier() override { return true; }
  bool ClearToSend() override { return true; }
  void SetSpeed(std::int32_t) override {}
  void SetLine(int, int, int) override {}
  int PollFd() override { return -1; }
  void Close() override {}
};

bool Digit(char c) { return c >= '0' && c <= '9'; }

const std::string IAC = "\xff";

// One piece of a telnet caller's stream: what goes on the wire, and the data the door is to get
// from it. Data avoids CR, LF and NUL (telnet's forms of ENTER) and has its 0xFF doubled.
void TelnetPiece(FuzzedDataProvider& in, std::size_t piece, std::string& wire, std::string& data,
                 std::string& type) {
  auto digits = [&] { return std::to_string(in.ConsumeIntegralInRange<int>(0, 9999)); };
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      for (char c : in.ConsumeBytesAsString(piece)) {
        if (c == '\r' || c == '\n' || c == '\0') c = 'x';
        data += c;
        wire += c == IAC[0] ? IAC + IAC : std::string(1, c);
      }
      break;
    case 1:  // the terminal's answer to the probe
      data = "\x1b[" + digits() + ";" + digits() + "R";
      wire = data;
      break;
    case 2: {  // the client's terminal type
      std::string name;
      for (char c : in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(1, 40)))
        name += static_cast<char>('!' + static_cast<unsigned char>(c) % 94);
      wire = IAC + "\xfa\x18" + std::string(1, '\0') + name + IAC + "\xf0";
      type = name;
      break;
    }
    default:  // its answers to the door's options
      wire = IAC + "\xfb\x18" + IAC + "\xfb\x1f" + IAC + "\xfd\x01";
      break;
  }
}

// The first ESC [ row ; column R (1-4 digits each) taken out; its column, or 0.
int TakeAnswer(std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b' || i + 1 >= s.size() || s[i + 1] != '[') continue;
    std::size_t j = i + 2, d = 0;
    while (j < s.size() && Digit(s[j]) && d < 4) ++j, ++d;
    if (d == 0 || j >= s.size() || s[j] != ';') continue;
    std::size_t k = j + 1, e = 0;
    int column = 0;
    while (k < s.size() && Digit(s[k]) && e < 4) column = column * 10 + (s[k++] - '0'), ++e;
    if (e == 0 || k >= s.size() || s[k] != 'R') continue;
    s.erase(i, k + 1 - i);
    return column;
  }
  return 0;
}

std::string ModelDecode(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += s[i++];
      continue;
    }
    int need = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
    if (need == 0) {
      ++i;
      continue;
    }
    char32_t code = b & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
    std::size_t j = i + 1;
    while (j < s.size() && j <= i + static_cast<std::size_t>(need) &&
           (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80)
      code = code << 6 | (static_cast<unsigned char>(s[j++]) & 0x3F);
    if (j != i + 1 + static_cast<std::size_t>(need)) {
      i = j;  // cut short: dropped, the byte that cut it read afresh
      continue;
    }
    i = j;
    char32_t least = need == 1 ? 0x80 : need == 2 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) continue;
    int c = platform::UnicodeToCp437(code);
    if (c >= 0x80 || (c >= 0x20 && c < 0x7F)) out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool utf8 = in.ConsumeBool();
  const bool looking = in.ConsumeBool();
  const bool telnet = in.ConsumeBool();
  auto pieces = std::make_unique<Pieces>();
  Pieces* line = pieces.get();
  std::unique_ptr<platform::SerialDevice> wire = std::move(pieces);
  if (telnet) wire = platform::TelnetOver(std::move(wire));
  comms::CharsetLine filter(std::move(wire));
  if (utf8) filter.SpeakUtf8("");
  if (looking) filter.AwaitReport(true);

  std::string stream, got, type;
  std::size_t leastRoom = 1024;
  while (in.remaining_bytes() > 0) {
    std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 64);
    std::size_t room = in.ConsumeIntegralInRange<std::size_t>(1, 1024);
    if (room < leastRoom) leastRoom = room;
    std::string bytes, onWire;
    if (telnet) {
      TelnetPiece(in, piece, onWire, bytes, type);
    } else {
      bytes = onWire = in.ConsumeBytesAsString(piece);
    }
    stream += bytes;
    line->Incoming += onWire;
    std::uint8_t buf[1024];
    // As the drain does: read while the line holds bytes (a read may give nothing for a
    // character not yet whole).
    for (int guard = 0; guard < 4096; ++guard) {
      long n = filter.Read(buf, room);
      if (n < 0 || static_cast<std::size_t>(n) > room) __builtin_trap();
      got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
      if (n == 0 && line->Incoming.empty()) break;
    }
  }
  if (filter.Peer().Type != type) __builtin_trap();
  // A room smaller than the longest answer (a ring all but full) gives a half answer up as keys,
  // so that a read always makes progress: then only the bounds above hold.
  if (looking && leastRoom <= 11) return 0;
  // An answer still being put together at the end is held, not lost: the model leaves it alone.
  std::string model = stream;
  int column = looking ? TakeAnswer(model) : 0;
  if (filter.ReportedColumn() != column) __builtin_trap();
  std::string want = utf8 ? ModelDecode(model) : model;
  // The filter holds the start of an answer that may still come (at most "ESC [ dddd ; dddd").
  if (got.size() > want.size() || want.compare(0, got.size(), got) != 0 || want.size() - got.size() > 11) {
    __builtin_trap();
  }
  return 0;
}
