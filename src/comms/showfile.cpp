#include "comms/showfile.h"

#include <string>

#include "common/dostext.h"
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

// Waits at the page prompt for S, N or ENTER (either case); every other key is ignored.
std::uint8_t PageAnswer() {
  for (;;) {
    std::uint8_t k = ConGetKey();
    if (k >= 'a' && k <= 'z') k = static_cast<std::uint8_t>(k - 'a' + 'A');
    if (k == 'S' || k == 'N' || k == 13) return k;
  }
}

}  // namespace

// Each line of the file (cut at 255 bytes, up to Ctrl-Z) through ConWriteLn; with paging, a
// prompt after every 24 lines. A file that cannot be opened shows nothing; a read error after it
// was opened is a run-time error.
void ConShowFile(const Text& path, bool paging) {
  std::string bytes;
  bool opened = false;
  if (int error = platform::FileReadAll(path.view(), bytes, &opened); error != 0) {
    if (!opened) return;
    common::ThrowRunTimeError(error, path.str());
  }

  common::DosTextReader reader(std::move(bytes));
  int count = 0;
  bool nonstop = false;
  do {
    ConWriteLn(reader.ReadLine(common::TEXT_MAX));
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
  ConFlush();
  platform::ClockDevice& clock = platform::Clock();
  std::uint16_t t = clock.Ticks();
  long budget = static_cast<long>(seconds) * TICKS_PER_SECOND;
  WaitSet what;
  what.Remote = true;
  for (;;) {
    what.TimeoutMs = WaitTicksToMs(budget);
    switch (WaitFor(what)) {
      case WaitEvent::Signal:
        ExitIfSignalled();
        what.Signals = false;  // only while the program is already ending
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
