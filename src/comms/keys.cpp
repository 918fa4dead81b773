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
#include "platform/wait.h"

namespace comms {

namespace {

constexpr int INACTIVE_MINUTES = 3;

constexpr const char* CARRIER_MESSAGE = "Loss of Carrier Detected!  Returning to BBS!";
constexpr const char* INACTIVE_MESSAGE = "Keyboard input time has expired!";
constexpr const char* TIME_UP_MESSAGE = "Sorry, your time has expired!";

constexpr long long MINUTE_MS = 60 * 1000;

// The key wait's checks, a deadline of the one wait for as long as one pass of the key wait lasts:
// the minute redraw (more than 60 whole seconds after Last), which ends the call after three idle
// minutes, and the end of the time (the minute the used time reaches the allowed time). Both are
// measured on the call clock, as the checks are; the handler sets the next one itself.
struct KeyChecks {
  long long Last = CallClockMs();
  int IdleMinutes = 0;
  int Deadline = 0;
  KeyChecks() { Arm(); }
  ~KeyChecks() { platform::WaitRemoveDeadline(Deadline); }
  KeyChecks(const KeyChecks&) = delete;
  KeyChecks& operator=(const KeyChecks&) = delete;
  void Arm() {
    long long at = Last + 61 * 1000;
    if (TimeLeft() >= 1)
      at = std::min(at, StartTime.ClockMs + CallerInfo.TimeAllowed * MINUTE_MS);
    else
      at = CallClockMs();
    Deadline = platform::WaitAddDeadline(at, OnDue, this);
  }
  static int OnDue(int, unsigned, void* data) {
    KeyChecks& checks = *static_cast<KeyChecks*>(data);
    checks.Deadline = 0;
    if (SecondsSince(checks.Last) > 60) {
      StatusLine(false);
      checks.Last = CallClockMs();
      if (++checks.IdleMinutes == INACTIVE_MINUTES) EndCall(INACTIVE_MESSAGE, true);
    }
    if (TimeLeft() < 1) EndCall(TIME_UP_MESSAGE, true);
    checks.Arm();
    return 0;
  }
};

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

// The unread bytes are the start of what could still become a keypad key or a control sequence.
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

// The longest control sequence the key reader holds whole: a cursor or mouse report is well below
// it. A longer one is taken out as it comes.
constexpr int SEQUENCE_MAX = 32;

// Control sequences: ESC [, parameter bytes, intermediate bytes, a final byte.
bool ParameterByte(std::uint8_t b) { return b >= 0x30 && b <= 0x3f; }
bool IntermediateByte(std::uint8_t b) { return b >= 0x20 && b <= 0x2f; }
bool FinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7e; }

struct KeysStateRecord {
  bool Skipping = false;  // the rest of an over-long sequence is taken out as it comes
  // An ESC went out as a key when nothing came soon after it: a "[" that comes later may still
  // be the rest of a report the line split there.
  bool AfterLoneEsc = false;
};
KeysStateRecord KeysState;

enum class Scan {
  Plain,    // the first byte is a key as it came
  Short,    // ESC or ESC O alone: what follows decides, if it comes soon
  Keypad,   // a keypad key
  Partial,  // the start of a control sequence whose rest has not come
  Report,   // a report or a malformed sequence: taken out, no key
  Mouse,    // a mouse press
  Overlong  // SEQUENCE_MAX bytes without an end
};
struct ScanResult {
  Scan What = Scan::Plain;
  int Length = 1;  // the bytes it takes
  int Key = 0;
  CallerMouseReport Mouse;
};

// What a mouse report's button code and press-or-release mean; false for a release, motion, and
// the buttons the door has no use for. The modifier bits (shift, meta, control) do not count.
bool MousePress(int code, bool press, int column, int row, CallerMouseReport* out) {
  if (!press || column < 1 || row < 1 || (code & (32 | 128))) return false;
  static constexpr CallerMouseKind BUTTONS[3] = {CallerMouseKind::Left, CallerMouseKind::Middle,
                                                 CallerMouseKind::Right};
  const int button = code & 3;
  if (code & 64) {
    if (button > 1) return false;
    out->Kind = button == 0 ? CallerMouseKind::WheelUp : CallerMouseKind::WheelDown;
  } else {
    if (button == 3) return false;  // the X10 form's release
    out->Kind = BUTTONS[button];
  }
  out->Column = column;
  out->Row = row;
  return true;
}

// The SGR form's parameters after the "<": button;column;row, three numbers.
bool SgrNumbers(const std::uint8_t* p, int n, int numbers[3]) {
  int count = 0, value = 0, digits = 0;
  for (int i = 0; i <= n; ++i) {
    if (i < n && p[i] >= '0' && p[i] <= '9') {
      if (++digits > 5) return false;
      value = value * 10 + (p[i] - '0');
      continue;
    }
    if ((i < n && p[i] != ';') || digits == 0 || count == 3) return false;
    numbers[count++] = value;
    value = digits = 0;
  }
  return count == 3;
}

ScanResult Result(Scan what, int length = 1, int key = 0) {
  ScanResult r;
  r.What = what;
  r.Length = length;
  r.Key = key;
  return r;
}

// What the bytes b[0..n) begin with (n from 1 to SEQUENCE_MAX).
ScanResult ScanRemote(const std::uint8_t* b, int n) {
  ScanResult r;
  if (b[0] != KEY_ESC) return r;
  if (n < 2) return Result(Scan::Short);
  if (b[1] == 'O') {
    if (n < 3) return Result(Scan::Short);
    const int k = KeypadKey(b[2]);
    if (k < 0) return r;
    return Result(Scan::Keypad, 3, k);
  }
  if (b[1] != '[') return r;
  if (n < 3) return Result(Scan::Partial);
  // The X10 form: ESC [ M and three bytes, each 32 more than its number.
  if (b[2] == 'M') {
    if (n < 6) return Result(Scan::Partial);
    r.Length = 6;
    r.What = MousePress(b[3] - 32, true, b[4] - 32, b[5] - 32, &r.Mouse) ? Scan::Mouse : Scan::Report;
    return r;
  }
  int i = 2;
  while (i < n && ParameterByte(b[i])) ++i;
  while (i < n && IntermediateByte(b[i])) ++i;
  if (i == n) return Result(n >= SEQUENCE_MAX ? Scan::Overlong : Scan::Partial, n);
  const std::uint8_t final = b[i];
  // A sequence broken off by a byte that cannot be part of it is no key; the byte itself is one.
  // ESC [ alone before such a byte stays bytes, as a caller's own Esc and [ would be.
  if (!FinalByte(final)) return i > 2 ? Result(Scan::Report, i) : r;
  r.Length = i + 1;
  // A cursor position report in any form: ESC [ row ; column R, empty, doubled or out of range.
  if (final == 'R') return Result(Scan::Report, r.Length);
  if (b[2] == '<') {
    int v[3];
    const bool mouse = (final == 'M' || final == 'm') && SgrNumbers(b + 3, i - 3, v) &&
                       MousePress(v[0], final == 'M', v[1], v[2], &r.Mouse);
    r.What = mouse ? Scan::Mouse : Scan::Report;
    return r;
  }
  // Numbers before M or m: another terminal's mouse report form, never a key.
  if ((final == 'M' || final == 'm') && i > 2) return Result(Scan::Report, r.Length);
  r.Length = 1;
  return r;  // a key's sequence (a cursor key, a function key): bytes as they came, as always
}

// The unread bytes of the ring, as far as a sequence can reach, scanned; after a lone ESC that
// went out as a key, a "[" is scanned with it. The length is of the ring's bytes.
ScanResult ScanRing() {
  std::uint8_t b[SEQUENCE_MAX] = {KEY_ESC};
  const int esc = KeysState.AfterLoneEsc && PortRingUnread() > 0 && RingByte(0) == '[' ? 1 : 0;
  const int n = std::max(1, std::min<int>(PortRingUnread(), SEQUENCE_MAX - esc));
  for (int i = 0; i < n; ++i) b[esc + i] = RingByte(i);
  ScanResult r = ScanRemote(b, esc + n);
  if (esc == 1) {
    // What is no report goes on as bytes, the "[" first.
    if (r.What == Scan::Plain)
      r = ScanResult{};
    else
      r.Length -= 1;
  }
  return r;
}

void Take(int n) {
  for (int i = 0; i < n; ++i) PortReadChar();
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
    // Every pass starts with the status line redrawn; the wait shows both sides what is pending
    // (what a sysop key just changed included) before it sleeps.
    StatusLine(false);
    if (remote && PortLineLost()) return lineLost();
    KeyChecks checks;
    WaitSet what;
    what.Local = keyboard.KeyWaiting() || !keyboard.AtEnd();
    what.Handed = options.Handed;
    for (;;) {
      if (remote) WatchRemote(what);
      KeyInput input;
      WaitEvent event = WaitFor(what, &input.Handed);
      if (event == WaitEvent::Signal) {
        EndOnSignal(what);
        continue;
      }
      if (event == WaitEvent::LocalKey) break;
      // A caller who hangs up mid-wait would otherwise hold the node until the idle limit.
      if (event == WaitEvent::HangUp) return lineLost();
      if (event == WaitEvent::RemoteByte || event == WaitEvent::LineInput) {
        RemoteInput in = ReadRemoteInput();
        if (in.Kind == RemoteKind::Key) {
          input.Key = in.Key;
          return input;
        }
        // A report the door did not ask for is thrown away; so are releases and motion.
        if (in.Kind == RemoteKind::Mouse && options.Mouse) {
          input.Kind = InputKind::Mouse;
          input.Mouse = in.Mouse;
          return input;
        }
        continue;
      }
      if (event == WaitEvent::Handed) {
        input.Kind = InputKind::Handed;
        return input;
      }
      if (event == WaitEvent::LocalEnd) what.Local = false;
    }
    KeyInput input;
    input.Key = ReadLocalKey();
    if (input.Key != 0) return input;
    // a sysop key starts a new pass: fresh idle count, carrier tested again
  }
}

// What the caller's next bytes are, from a ring known to hold one.
RemoteInput ReadRemoteInput() {
  RemoteInput in;
  if (PortRingUnread() == 0) return in;
  if (KeysState.Skipping) {
    while (PortRingUnread() > 0) {
      const std::uint8_t b = RingByte(0);
      if (!ParameterByte(b) && !IntermediateByte(b) && !FinalByte(b)) break;
      PortReadChar();
      if (FinalByte(b)) break;
      if (PortRingUnread() == 0) return in;
    }
    KeysState.Skipping = false;
    return in;
  }
  if (KeypadKeyMayFollow()) AwaitKeypadKey();
  const ScanResult r = ScanRing();
  KeysState.AfterLoneEsc = r.What == Scan::Partial && KeysState.AfterLoneEsc;
  switch (r.What) {
    case Scan::Plain:
    case Scan::Short:
      in.Kind = RemoteKind::Key;
      in.Key = PortReadChar();
      KeysState.AfterLoneEsc = r.What == Scan::Short && in.Key == KEY_ESC && PortRingUnread() == 0;
      break;
    case Scan::Keypad:
      Take(r.Length);
      in.Kind = RemoteKind::Key;
      in.Key = static_cast<std::uint8_t>(r.Key);
      break;
    case Scan::Partial:
      break;
    case Scan::Report:
      Take(r.Length);
      break;
    case Scan::Mouse:
      Take(r.Length);
      in.Kind = RemoteKind::Mouse;
      in.Mouse = r.Mouse;
      break;
    case Scan::Overlong:
      Take(r.Length);
      KeysState.Skipping = true;
      break;
  }
  return in;
}

void WatchRemote(WaitSet& what) {
  const bool partial = !KeysState.Skipping && PortRingUnread() > 0 && ScanRing().What == Scan::Partial;
  what.Remote = !partial;
  what.LineInput = partial;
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
void KeysReset() { KeysState = KeysStateRecord{}; }

}  // namespace comms
