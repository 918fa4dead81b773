// The sysop's keyboard and mouse: ncurses' keys mapped to the PC key stream, its mouse reports to
// cells and held buttons.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <deque>

#include "platform/codepage.h"
#include "platform/devices.h"
#include "platform/terminal.h"
#include "platform/terminal_state.h"

namespace platform {

namespace detail {

namespace {

// Keys ncurses reports for sequences we define ourselves: Alt+letter arrives as ESC + letter, and
// the keypad's keys in keypad mode as ESC O and a letter (the code adds the key's character).
constexpr int ALT_KEY_BASE = 0x7000;
constexpr int KEYPAD_KEY_BASE = 0x7100;

int AltScanCode(int letter) {
  // The PC keyboard's scan codes follow the rows of keys, not the alphabet.
  static const char ROWS[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
  letter &= ~0x20;
  for (int i = 0; i < static_cast<int>(sizeof ROWS) - 1; ++i)
    if (ROWS[i] == letter) return 0x10 + i;
  return 0;
}

struct KeySequence {
  const char* Bytes;
  int Code;
};

// Sequences terminals send that terminfo often does not list for the type in TERM (HOME and END
// under xterm-256color, the cursor keys in normal rather than application mode, the VT220 and
// Linux console forms).
constexpr KeySequence EXTRA_KEYS[] = {
    {"\033[1~", KEY_HOME},   {"\033[7~", KEY_HOME},  {"\033[H", KEY_HOME},    {"\033OH", KEY_HOME},
    {"\033[4~", KEY_END},    {"\033[8~", KEY_END},   {"\033[F", KEY_END},     {"\033OF", KEY_END},
    {"\033[A", KEY_UP},      {"\033OA", KEY_UP},     {"\033[B", KEY_DOWN},    {"\033OB", KEY_DOWN},
    {"\033[C", KEY_RIGHT},   {"\033OC", KEY_RIGHT},  {"\033[D", KEY_LEFT},    {"\033OD", KEY_LEFT},
    {"\033[2~", KEY_IC},     {"\033[3~", KEY_DC},    {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},    {"\033OQ", KEY_F(2)},   {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},
    {"\033[[A", KEY_F(1)},   {"\033[[B", KEY_F(2)},  {"\033[[C", KEY_F(3)},   {"\033[[D", KEY_F(4)},
    {"\033[[E", KEY_F(5)},   {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},
    {"\033[19~", KEY_F(8)},  {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)},
    {"\033[24~", KEY_F(12)}, {"\033[Z", KEY_BTAB},
};

// The keypad in keypad mode (which ncurses asks for): ESC O and a letter. Its keys are what they
// show, as on the PC with Num Lock on. terminfo gives these sequences codes of its own (the corner
// keys, and extended names for the rest) that say nothing about the digit, so ours replace them.
constexpr struct {
  const char* Bytes;
  char Key;
} KEYPAD_KEYS[] = {
    {"\033Op", '0'}, {"\033Oq", '1'}, {"\033Or", '2'}, {"\033Os", '3'}, {"\033Ot", '4'},  {"\033Ou", '5'},
    {"\033Ov", '6'}, {"\033Ow", '7'}, {"\033Ox", '8'}, {"\033Oy", '9'}, {"\033OM", '\r'}, {"\033Oj", '*'},
    {"\033Ok", '+'}, {"\033Ol", ','}, {"\033Om", '-'}, {"\033On", '.'}, {"\033Oo", '/'},  {"\033OX", '='},
};

void DefineKeys() {
  for (const KeySequence& k : EXTRA_KEYS) {
    // Already known sequences keep terminfo's code, which maps the same way.
    if (key_defined(k.Bytes) == 0) define_key(k.Bytes, k.Code);
  }
  for (const auto& k : KEYPAD_KEYS) define_key(k.Bytes, KEYPAD_KEY_BASE + k.Key);
  for (int c = 'a'; c <= 'z'; ++c) {
    if (!AltScanCode(c)) continue;
    char seq[3] = {'\033', static_cast<char>(c), 0};
    if (key_defined(seq) == 0) define_key(seq, ALT_KEY_BASE + c);
    seq[1] = static_cast<char>(c & ~0x20);
    if (key_defined(seq) == 0) define_key(seq, ALT_KEY_BASE + c);
  }
}

// Mouse reports as ncurses parses them from the terminal's input, kept until read. Which buttons
// are held is known only from the press and release events, so it is kept here.
class CursesMouse : public MouseDevice {
 public:
  bool SetReporting(bool on) override {
    if (!Term().Active) return false;
    if (on == reporting_) return true;
    if (on) {
      // Every press and release on its own (no click folding), and the pointer's moves.
      if (mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr) == 0) return false;
      mouseinterval(0);
    } else {
      mousemask(0, nullptr);
      queue_.clear();
      held_ = 0;
    }
    reporting_ = on;
    return true;
  }
  bool ReportWaiting() override { return !queue_.empty(); }
  bool ReadReport(MouseReport* report) override {
    if (queue_.empty()) return false;
    *report = queue_.front();
    queue_.pop_front();
    return true;
  }

  // One event from getmouse(): the held buttons follow its presses and releases.
  void Take(const MEVENT& event) {
    if (!reporting_) return;
    struct ButtonBits {
      mmask_t Pressed, Released, Clicked;
      unsigned Bit;
    };
    static const ButtonBits BUTTONS[] = {
        {BUTTON1_PRESSED, BUTTON1_RELEASED, BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON1_TRIPLE_CLICKED,
         MOUSE_LEFT},
        {BUTTON3_PRESSED, BUTTON3_RELEASED, BUTTON3_CLICKED | BUTTON3_DOUBLE_CLICKED | BUTTON3_TRIPLE_CLICKED,
         MOUSE_RIGHT},
        {BUTTON2_PRESSED, BUTTON2_RELEASED, BUTTON2_CLICKED | BUTTON2_DOUBLE_CLICKED | BUTTON2_TRIPLE_CLICKED,
         MOUSE_MIDDLE},
    };
    MouseReport r;
    r.Column = std::clamp(event.x + 1, 1, SCREEN_COLS);
    r.Row = std::clamp(event.y + 1, 1, SCREEN_ROWS);
    unsigned clicked = 0;
    for (const ButtonBits& b : BUTTONS) {
      if (event.bstate & b.Pressed) held_ |= b.Bit;
      if (event.bstate & b.Released) held_ &= ~b.Bit;
      if (event.bstate & b.Clicked) clicked |= b.Bit;
    }
    if (clicked) {
      // A click folded by the terminal still shows as a press and a release.
      r.Buttons = held_ | clicked;
      Push(r);
    }
    r.Buttons = held_;
    Push(r);
  }

  void Reset() {
    queue_.clear();
    held_ = 0;
    reporting_ = false;
  }

 private:
  static constexpr std::size_t MAX_REPORTS = 256;  // reports nobody reads: the oldest go
  void Push(const MouseReport& r) {
    if (queue_.size() == MAX_REPORTS) queue_.pop_front();
    queue_.push_back(r);
  }

  std::deque<MouseReport> queue_;
  unsigned held_ = 0;
  bool reporting_ = false;
};

CursesMouse cursesMouse;

class CursesKeyboard : public KeyboardDevice {
 public:
  bool KeyWaiting() override { return !queue_.empty(); }

  int ReadKey() override {
    if (queue_.empty()) return -1;
    int k = queue_.front();
    queue_.pop_front();
    return k;
  }

  bool AtEnd() override { return queue_.empty() && ended_; }

  int PollFd() override { return ended_ ? -1 : Term().InFd; }

  // Everything ncurses can give now, so neither its own buffer nor the descriptor holds a key
  // that the next poll() would not report.
  void TakeInput() override {
    if (ended_ || !Term().Active || Term().Suspended) return;
    // Defined when first read rather than at the opening: the 90 definitions cost the first
    // picture time, and ncurses uses them only in reading.
    if (!keysDefined_) {
      DefineKeys();
      keysDefined_ = true;
    }
    bool gotAny = false;
    for (int guard = 0; guard < 4096; ++guard) {
      wint_t wc = 0;
      int rc = get_wch(&wc);
      if (rc == ERR) break;
      gotAny = true;
      if (rc == KEY_CODE_YES)
        MapKeyCode(static_cast<int>(wc));
      else
        MapChar(static_cast<char32_t>(wc));
    }
    if (!gotAny) Probe();
  }

  void Reset() {
    queue_.clear();
    ended_ = false;
    keysDefined_ = false;
  }

 private:
  void Extended(int scan) {
    queue_.push_back(0);
    queue_.push_back(scan);
  }

  // Input is gone when stdin hangs up, or reads as ready yet holds nothing (a read would give end
  // of file). Either way ncurses only says "no key", so the descriptor is asked directly.
  void Probe() {
    pollfd p{Term().InFd, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      ended_ = true;
    } else if (p.revents & POLLIN) {
      int waiting = 0;
      if (ioctl(Term().InFd, FIONREAD, &waiting) == 0 && waiting == 0) ended_ = true;
    }
  }

  void MapChar(char32_t c) {
    if (c == 127 || c == 8) {
      queue_.push_back(8);
    } else if (c < 0x80) {
      queue_.push_back(static_cast<int>(c));  // ENTER is 13 (nonl), Tab 9, ESC 27, controls as typed
    } else {
      int b = CodePageByte(CurrentCodePage(), c);
      if (b >= 0) queue_.push_back(b);  // a character the code page has not is dropped
    }
  }

  void MapKeyCode(int code) {
    if (code >= KEY_F(1) && code <= KEY_F(10)) return Extended(0x3B + (code - KEY_F(1)));
    if (code >= ALT_KEY_BASE && code < ALT_KEY_BASE + 128) {
      if (int scan = AltScanCode(code - ALT_KEY_BASE)) Extended(scan);
      return;
    }
    if (code > KEYPAD_KEY_BASE && code < KEYPAD_KEY_BASE + 128) {
      queue_.push_back(code - KEYPAD_KEY_BASE);
      return;
    }
    switch (code) {
      case KEY_F(11):
        return Extended(0x85);
      case KEY_F(12):
        return Extended(0x86);
      case KEY_HOME:
      case KEY_A1:
        return Extended(0x47);
      case KEY_UP:
        return Extended(0x48);
      case KEY_PPAGE:
      case KEY_A3:
        return Extended(0x49);
      case KEY_LEFT:
        return Extended(0x4B);
      case KEY_B2:
        return Extended(0x4C);
      case KEY_RIGHT:
        return Extended(0x4D);
      case KEY_END:
      case KEY_C1:
        return Extended(0x4F);
      case KEY_DOWN:
        return Extended(0x50);
      case KEY_NPAGE:
      case KEY_C3:
        return Extended(0x51);
      case KEY_IC:
        return Extended(0x52);
      case KEY_DC:
        return Extended(0x53);
      case KEY_BTAB:
        return Extended(0x0F);
      case KEY_BACKSPACE:
        queue_.push_back(8);
        return;
      case KEY_ENTER:
        queue_.push_back(13);
        return;
      case KEY_RESIZE:
        Redraw();
        return;
      case KEY_MOUSE: {
        // getmouse() hands out the newest queued event first; they are taken in the order they
        // happened, so a release never comes before its press.
        MEVENT events[64];
        int n = 0;
        while (n < 64 && getmouse(&events[n]) == OK) ++n;
        while (n > 0) cursesMouse.Take(events[--n]);
        return;
      }
      default:
        return;  // keys the PC has no code for
    }
  }

  std::deque<int> queue_;
  bool ended_ = false;
  bool keysDefined_ = false;  // on the terminal opened last
};

CursesKeyboard cursesKeyboard;

}  // namespace

void TerminalInputOpen() {
  // Mouse reports are parsed and dropped rather than read as keys. ncurses parses them only once
  // its mouse support is set up, which a zero mask alone does not do; reporting ends up off.
  mousemask(ALL_MOUSE_EVENTS, nullptr);
  mousemask(0, nullptr);
  cursesKeyboard.Reset();
  cursesMouse.Reset();
  SetLocalKeyboard(&cursesKeyboard);
  SetLocalMouse(&cursesMouse);
}

void TerminalInputClose() {
  SetLocalKeyboard(nullptr);
  SetLocalMouse(nullptr);
  cursesKeyboard.Reset();
  cursesMouse.Reset();
}

}  // namespace detail

}  // namespace platform
