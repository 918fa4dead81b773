// Key input: the door's key wait for the caller, over the one wait (comms/wait.h). While it waits
// it watches the line, the caller's inactivity and time limit, and carries out the sysop's
// function keys.
#include "comms/keys.h"

#include <algorithm>
#include <string_view>

#include "comms/console.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "comms/sysopkeys.h"
#include "comms/wait.h"
#include "platform/devices.h"

namespace comms {

bool InChat = false;

namespace {

constexpr int INACTIVE_MINUTES = 3;

constexpr const char* CARRIER_MESSAGE = "Loss of Carrier Detected!  Returning to BBS!";
constexpr const char* INACTIVE_MESSAGE = "Keyboard input time has expired!";
constexpr const char* TIME_UP_MESSAGE = "Sorry, your time has expired!";

constexpr long long MINUTE_MS = 60 * 1000;

// How long the key wait may sleep before one of its checks falls due: the minute redraw (more
// than 60 whole seconds after `lastMs`) or the end of the time (the minute the used time reaches
// the allowed time). Both are measured on the call clock, as the checks are.
int MsUntilNextCheck(long long lastMs) {
  const long long now = CallClockMs();
  long long ms = lastMs + 61 * 1000 - now;
  if (TimeLeft() >= 1) ms = std::min(ms, StartClockMs + CallerInfo.TimeAllowed * MINUTE_MS - now);
  return static_cast<int>(std::max(0LL, ms));
}

// A terminal in keypad (application) mode sends each keypad key as ESC O and a letter. The keys
// are what they show, as on the local keypad: the digits, ENTER and the operators. Other ESC O
// sequences stay bytes (the cursor keys ESC O A-D among them, as ESC [ A does: the menu takes
// the final letter).
int KeypadKey(std::uint8_t letter) {
  if (letter >= 'p' && letter <= 'y') return '0' + (letter - 'p');
  switch (letter) {
    case 'M':
      return KEY_ENTER;
    case 'X':
      return '=';
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    default:
      return -1;
  }
}

std::uint8_t RingByte(int i) { return ReceiveRing.Buffer[(ReceiveRing.ReadIndex + i) % RING_SIZE]; }

// The unread bytes are the start of what could still become a keypad key.
bool KeypadKeyMayFollow() {
  const int n = PortRingUnread();
  return n >= 1 && n < 3 && RingByte(0) == KEY_ESC && (n < 2 || RingByte(1) == 'O');
}

// The terminal sends a keypad key's three bytes at once, so the rest of one comes within the time
// two bytes take on the line, with some slack for a network; a caller's own Esc waits that long.
// A lost line ends the look-ahead; the key wait then sees it.
void AwaitKeypadKey() {
  constexpr int SLACK_MS = 100;
  const long long baud = std::max<long long>(CallerInfo.BaudRate, 300);
  WaitSet what;
  what.LineInput = true;
  WaitWithin(what, static_cast<int>(SLACK_MS + 2 * 10 * 1000 / baud), [] { return !KeypadKeyMayFollow(); });
}

}  // namespace

// One key from the local keyboard or the caller, after a flush. Never returns a sysop key, XON or
// XOFF; ends the call (exit code 0) on a lost line, three idle minutes or the end of the time.
std::uint8_t ConGetKey() { return ConGetInput(KeyWaitOptions{}).Key; }

KeyInput ConGetInput(const KeyWaitOptions& options) {
  const bool remote = CallerInfo.BaudRate != 0;
  platform::KeyboardDevice& keyboard = platform::Keyboard();
  auto lineLost = [&]() -> KeyInput {
    if (!options.LineLost) EndCall(CARRIER_MESSAGE, false);
    KeyInput lost;
    lost.Kind = InputKind::LineLost;
    return lost;
  };
  for (;;) {
    long long last = CallClockMs();
    StatusLine(false);
    // Every pass starts by showing both sides what is pending, the redrawn status line and
    // what a sysop key just changed included.
    ConFlush();
    int count = 0;
    if (remote && PortLineLost()) return lineLost();
    WaitSet what;
    what.Local = keyboard.KeyWaiting() || !keyboard.AtEnd();
    what.Remote = remote;
    what.Handed = options.Handed;
    // The line is tested once more before a key already waiting is taken: poll() is what sees a
    // pseudo-terminal's closed end.
    what.LineFirst = remote;
    for (;;) {
      what.TimeoutMs = MsUntilNextCheck(last);
      if (SecondsSince(last) > 60 || TimeLeft() < 1) what.TimeoutMs = 0;
      KeyInput input;
      WaitEvent event = WaitFor(what, &input.Handed);
      what.LineFirst = false;
      if (event == WaitEvent::Signal) {
        EndOnSignal(what);
        continue;
      }
      if (event == WaitEvent::LocalKey) break;
      // A caller who hangs up mid-wait would otherwise hold the node until the idle limit.
      if (event == WaitEvent::HangUp) return lineLost();
      if (event == WaitEvent::RemoteByte) {
        input.Key = ReadRemoteKey();
        return input;
      }
      if (event == WaitEvent::Handed) {
        input.Kind = InputKind::Handed;
        return input;
      }
      if (event == WaitEvent::LocalEnd) {
        what.Local = false;
        continue;
      }
      if (SecondsSince(last) > 60) {
        StatusLine(false);
        ConFlush();
        last = CallClockMs();
        if (++count == INACTIVE_MINUTES) EndCall(INACTIVE_MESSAGE, true);
      }
      if (TimeLeft() < 1) EndCall(TIME_UP_MESSAGE, true);
    }
    KeyInput input;
    input.Key = ReadLocalKey();
    if (input.Key != 0) return input;
    // a sysop key starts a new pass: fresh idle count, carrier tested again
  }
}

// The caller's next key, from a ring known to hold a byte: a keypad key as the one key it stands
// for, every other byte as it came.
std::uint8_t ReadRemoteKey() {
  if (KeypadKeyMayFollow()) AwaitKeypadKey();
  if (PortRingUnread() >= 3 && RingByte(0) == KEY_ESC && RingByte(1) == 'O') {
    if (int k = KeypadKey(RingByte(2)); k >= 0) {
      for (int i = 0; i < 3; ++i) PortReadChar();
      return static_cast<std::uint8_t>(k);
    }
  }
  return PortReadChar();
}

// What the key wait tests when a sysop key has started a new pass, for chat, which reads the
// sysop's keys itself: a lost line, then the end of the caller's time (F6 may just have taken it).
void EndCallIfLineLostOrTimeUp() {
  if (CallerInfo.BaudRate != 0 && PortLineLost()) EndCall(CARRIER_MESSAGE, false);
  if (TimeLeft() < 1) EndCall(TIME_UP_MESSAGE, true);
}

// Reads a local key known to be waiting. An extended key gives 0 and, for the sysop keys, is
// carried out here.
std::uint8_t ReadLocalKey() {
  platform::KeyboardDevice& keyboard = platform::Keyboard();
  int k = keyboard.ReadKey();
  if (k > 0) return static_cast<std::uint8_t>(k);
  if (k < 0) return 0;
  if (const SysopKey* key = SysopKeyOf(keyboard.ReadKey())) key->Act();
  return 0;
}

// A line typed and echoed until ENTER; backspace takes back the last byte kept.
common::Text ConReadLine() {
  common::Text s;
  for (;;) {
    std::uint8_t k = ConGetKey();
    if (k == KEY_BACKSPACE) {
      if (!s.empty()) {
        s.pop_back();
        ConWrite(Text(std::string_view("\b", 1)));
      }
    } else if (k == KEY_ENTER) {
      ConWriteLn(Text());
      return s;
    } else {
      const char c = static_cast<char>(k);
      s.push_back(c);  // past 255 bytes the echo goes on but nothing more is kept
      ConWrite(Text(std::string_view(&c, 1)));
    }
  }
}

// The next local key byte, after a flush; -1 once the keyboard has ended.
int LocalWaitKey() {
  ConFlush();
  platform::KeyboardDevice& keyboard = platform::Keyboard();
  WaitSet what;
  what.Local = true;
  for (;;) {
    switch (WaitFor(what)) {
      case WaitEvent::Signal:
        EndOnSignal(what);
        break;
      case WaitEvent::LocalKey:
        if (int k = keyboard.ReadKey(); k >= 0) return k;
        break;
      case WaitEvent::LocalEnd:
        return -1;
      default:
        break;
    }
  }
}

// The message from row 23 in yellow (with ANSI), a pause when asked, then exit code 0.
void EndCall(const common::Text& message, bool pause) {
  ConGotoXY(1, 23);
  ConSetColor(14, 0);
  ConWriteLn(Text());
  ConWriteLn(message);
  if (pause) ConDelay(1000);
  ExitDoor(0);
}

void EndCallLineLost() { EndCall(CARRIER_MESSAGE, false); }

// Back to the state of a fresh process.
void KeysReset() { InChat = false; }

}  // namespace comms
