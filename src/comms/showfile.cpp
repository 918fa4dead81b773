#include "comms/showfile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "comms/console.h"
#include "comms/keys.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/wait.h"
#include "platform/devices.h"
#include "platform/files.h"

namespace comms {

namespace {

using common::Text;

constexpr int PAGE_LINES = 24;
constexpr const char* PAGE_PROMPT = "<S>top, <N>onstop, <ENTER> to continue";
constexpr int PAGE_PROMPT_LENGTH = 38;
constexpr int TICKS_PER_SECOND = 18;

// ESC [6n asks the terminal where its cursor is; the four backspace-blank-backspace triples wipe
// the request off a terminal that printed it instead.
constexpr const char* PROBE = "\x1b[6n\x08 \x08\x08 \x08\x08 \x08\x08 \x08";

constexpr int CR = 13, LF = 10, CTRL_Z = 26;

// A display file taken in pieces: only one piece is ever held, whatever the file's size.
class DisplayReader {
 public:
  int Open(const Text& path) { return file_.Open(path.view()); }
  // The next byte, or -1 at the end of the file (or after a read error, which Error() then names).
  int Peek() {
    if (pos_ == len_ && !Fill()) return -1;
    return static_cast<std::uint8_t>(buf_[pos_]);
  }
  void Skip() { ++pos_; }
  // The bytes from here up to the next CR or Ctrl-Z, at most n of them and only as far as the piece
  // held now; consumed. Empty when the next byte is CR or Ctrl-Z, or there is none.
  std::string_view TakeText(std::size_t n) {
    if (pos_ == len_ && !Fill()) return {};
    std::string_view run(buf_.get() + pos_, std::min(len_ - pos_, n));
    const void* cr = std::memchr(run.data(), CR, run.size());
    if (cr) run = run.substr(0, static_cast<std::size_t>(static_cast<const char*>(cr) - run.data()));
    if (const void* eof = std::memchr(run.data(), CTRL_Z, run.size()))
      run = run.substr(0, static_cast<std::size_t>(static_cast<const char*>(eof) - run.data()));
    pos_ += run.size();
    return run;
  }
  // True when the next byte is Ctrl-Z or there is none.
  bool Eof() {
    int c = Peek();
    return c < 0 || c == CTRL_Z;
  }
  int Error() const { return error_; }

 private:
  bool Fill() {
    if (end_) return false;
    std::size_t got = 0;
    error_ = file_.Read(buf_.get(), PIECE, &got);
    pos_ = 0;
    len_ = got;
    if (error_ != 0 || got == 0) end_ = true;
    return !end_;
  }

  static constexpr std::size_t PIECE = 64 * 1024;
  platform::InputFile file_;
  // Left unfilled: only what a read puts in it is ever looked at, and zeroing it cost each file
  // shown 16 pages of memory touched for nothing.
  std::unique_ptr<char[]> buf_{new char[PIECE]};
  std::size_t pos_ = 0, len_ = 0;
  bool end_ = false;
  int error_ = 0;
};

// The next line of the file through the console, whole: a line of art is often longer than 255
// bytes, and a cut there would split an escape sequence and show the rest of it as text. It goes
// out in pieces of at most 255 bytes, which is byte for byte what one write of the line sends.
void ShowLine(DisplayReader& r) {
  Text piece;
  for (;;) {
    piece += r.TakeText(common::TEXT_MAX - piece.size());
    if (piece.size() == common::TEXT_MAX) {
      ConWrite(piece);
      piece.resize(0);
      // An endless line (a huge file without a CR) must not keep an ending program.
      ExitIfSignalled();
      continue;
    }
    int c = r.Peek();
    if (c < 0 || c == CTRL_Z) break;  // the end of the file is not consumed
    if (c == CR) {
      r.Skip();
      if (r.Peek() == LF) r.Skip();
      break;
    }
    // Otherwise the piece held ran out in the middle of the line: the next one goes on with it.
  }
  ConWriteLn(piece);
}

// Waits at the page prompt for S, N or ENTER (either case); every other key is ignored.
std::uint8_t PageAnswer() {
  for (;;) {
    std::uint8_t k = ConGetKey();
    if (k >= 'a' && k <= 'z') k = static_cast<std::uint8_t>(k - 'a' + 'A');
    if (k == 'S' || k == 'N' || k == 13) return k;
  }
}

}  // namespace

// Each line of the file (whole, up to Ctrl-Z) through the console and a CR LF; with paging, a
// prompt after every 24 lines. A file that cannot be opened (or is no regular file) shows nothing;
// a read error after it was opened is a run-time error. The file is streamed, never held whole.
void ConShowFile(const Text& path, bool paging) {
  DisplayReader reader;
  if (reader.Open(path) != 0) return;

  int count = 0;
  bool nonstop = false;
  do {
    ShowLine(reader);
    if (reader.Error() != 0) common::ThrowRunTimeError(reader.Error(), path.str());
    ++count;
    if (paging && count >= PAGE_LINES && !nonstop) {
      count = 0;
      int fg = ConForeground(), bg = ConBackground();
      ConSetColor(15, 0);
      ConWrite(PAGE_PROMPT);
      ConSetColor(static_cast<std::int16_t>(fg), static_cast<std::int16_t>(bg));
      std::uint8_t answer = PageAnswer();
      if (answer == 'S') return;  // the prompt stays on the screen
      if (answer == 'N') nonstop = true;
      for (int i = 0; i < PAGE_PROMPT_LENGTH; ++i) ConWrite("\x08 \x08");
    }
  } while (!reader.Eof());
}

// The next byte from the caller, or -1 once `seconds` have passed without one. The wait blocks
// until a byte or the time-out; a lost carrier ends the program at once (exit code 0, no message).
std::int16_t WaitRemoteChar(std::int16_t seconds) {
  platform::ClockDevice& clock = platform::Clock();
  std::uint16_t t = clock.Ticks();
  long budget = static_cast<long>(seconds) * TICKS_PER_SECOND;
  WaitSet what;
  what.Remote = true;
  for (;;) {
    what.TimeoutMs = WaitTicksToMs(budget);
    switch (WaitFor(what)) {
      case WaitEvent::Signal:
        EndOnSignal(what);
        continue;
      case WaitEvent::HangUp:
        ExitDoor(0);
      case WaitEvent::RemoteByte:
        return PortReadChar();
      default:
        break;
    }
    // Count every tick that passed: the time-out must be `seconds` long whatever woke the wait.
    std::uint16_t now = clock.Ticks();
    budget -= static_cast<std::uint16_t>(now - t);
    t = now;
    if (budget <= 0) return -1;
  }
}

// True on a local call, or when the caller's terminal answers the cursor-position request with
// ESC; the rest of the answer is swallowed until one second passes without a byte.
bool AnsiProbe() {
  if (CallerInfo.BaudRate == 0) return true;
  while (PortCarrier() && PortCharReady()) PortReadChar();
  ConWrite(PROBE);
  std::int16_t c = WaitRemoteChar(CallerInfo.BaudRate < 2400 ? 6 : 3);
  if (c != 27) return false;
  while (PortCarrier()) {
    if (WaitRemoteChar(1) == -1) break;
  }
  return true;
}

}  // namespace comms
