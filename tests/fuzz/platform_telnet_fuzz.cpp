// Arbitrary bytes from a telnet caller, cut into pieces where the input says. Beside the filter
// runs a model of the stream, read whole rather than byte by byte: the caller's data is exactly
// the bytes outside every command, option negotiation and subnegotiation (IAC IAC being one 0xFF),
// with each ENTER one CR, and the terminal type is the name of the last whole TTYPE IS the filter
// keeps, wherever it came among the data (a terminal's answer to the door's probe, keys). Any byte
// of a command, of a subnegotiation however long, or of a compressed stream the filter inflated
// that came out as data would differ from it, and so would a type lost or taken from a broken
// subnegotiation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/telnet.h"

namespace {

constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254, TTYPE = 24, IS = 0;
// The most of one subnegotiation's bytes (IAC IAC counted as two) the filter keeps.
constexpr std::size_t SUB_MAX = 1024;

// The terminal type a whole subnegotiation d[from, to) (after IAC SB, up to its IAC SE) gives, if
// it gives one: TTYPE IS and the name, up to a NUL in it.
void ModelType(const std::uint8_t* d, std::size_t from, std::size_t to, std::string& type) {
  if (to - from > SUB_MAX + 1 || to - from < 2 || d[from] != TTYPE || d[from + 1] != IS) return;
  std::string name;
  for (std::size_t i = from + 2; i < to; ++i) {
    if (d[i] == IAC) ++i;  // IAC IAC inside is one 0xFF
    name.push_back(static_cast<char>(d[i]));
  }
  type = name.substr(0, name.find('\0'));
}

// The data bytes of the stream in, as a telnet peer means them, and the terminal type last given;
// a command cut off by the end of the input gives nothing.
std::string ModelData(const std::uint8_t* d, std::size_t n, std::string& type) {
  std::string plain;
  std::size_t i = 0;
  while (i < n) {
    if (d[i] != IAC) {
      plain.push_back(static_cast<char>(d[i++]));
      continue;
    }
    if (i + 1 >= n) break;
    std::uint8_t c = d[i + 1];
    if (c == IAC) {
      plain.push_back(static_cast<char>(IAC));
      i += 2;
    } else if (c >= WILL && c <= DONT) {
      i += 3;
    } else if (c == SB) {
      // The option byte, then everything up to IAC SE; IAC IAC inside is part of it, and IAC with
      // anything else breaks it off, that IAC starting a command of its own.
      std::size_t j = i + 3;
      while (j + 1 < n && (d[j] != IAC || d[j + 1] == IAC)) j += d[j] == IAC ? 2 : 1;
      if (j + 1 >= n) break;  // still inside at the end: nothing more is data
      if (d[j + 1] == SE && i + 2 < j) ModelType(d, i + 2, j, type);
      i = d[j + 1] == SE ? j + 2 : j;
    } else {
      i += 2;
    }
  }
  // CR NUL and CR LF are one ENTER, and so is a lone LF.
  std::string keys;
  bool afterCr = false;
  for (char c : plain) {
    if (afterCr && (c == '\0' || c == '\n')) {
      afterCr = false;
      continue;
    }
    afterCr = c == '\r';
    keys.push_back(c == '\n' ? '\r' : c);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::TelnetFilter filter;
  filter.Start();
  std::string out;
  // The first byte chooses the piece size, so negotiation split across reads is covered.
  std::size_t piece = size ? (data[0] % 16) + 1 : 1;
  std::size_t from = size ? 1 : 0;
  for (std::size_t at = from; at < size; at += piece) {
    std::size_t n = size - at < piece ? size - at : piece;
    filter.Receive(data + at, n, out);
  }
  std::string type;
  if (out != ModelData(data + from, size - from, type)) std::abort();
  if (filter.TerminalType() != type) std::abort();
  std::string wire;
  filter.Send(data, size, wire);
  std::size_t ffs = 0;
  for (std::size_t i = 0; i < size; ++i) ffs += data[i] == 0xFF;
  if (wire.size() != size + ffs) std::abort();
  filter.TakeControl();
  return 0;
}
