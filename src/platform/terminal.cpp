// The sysop's terminal: LocalScreen drawn with ncursesw, the local keyboard, and the plain output.
#define NCURSES_WIDECHAR 1
#include "platform/terminal.h"

#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "platform/devices.h"
#include "platform/screen.h"
#include "platform/terminfo_probe.h"

namespace platform {

namespace {

// PC colour numbers in curses order: the PC counts blue, green, red; curses red, green, blue.
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair n draws PC foreground n / 8 on PC background n % 8. Pair 0 is the terminal's own default
// and cannot be set, so black on black (nothing visible) is drawn as a blank in pair 7 * 8.
constexpr short BLANK_PAIR = 7 * 8;

enum class Colours { None, Eight, Sixteen };

// Keys ncurses reports for sequences we define ourselves: Alt+letter arrives as ESC + letter.
constexpr int ALT_KEY_BASE = 0x7000;

struct TerminalState {
  SCREEN* Handle = nullptr;
  bool Active = false;
  bool Suspended = false;
  Colours Mode = Colours::None;
  std::uint8_t Shown[SCREEN_BYTES] = {};  // the cells as last drawn
  bool ShownValid = false;                // false: every cell is drawn at the next flush
  bool Warning = false;                   // the too-small warning is shown instead of the picture
  int WarnCols = 0, WarnRows = 0;
  int CursorShown = -1;  // the last curs_set value, -1 unknown
  std::string Deferred;  // plain output for stderr once the terminal is restored
  bool ExitHook = false;
  int InFd = STDIN_FILENO, OutFd = STDOUT_FILENO;  // the sysop's terminal
  FILE* InFile = nullptr;                          // when it is a named terminal, not stdin/stdout
  FILE* OutFile = nullptr;
  bool StderrIsCallers = false;  // stderr is the caller's line: plain output stays off it
  bool DefaultPair0 = false;     // pair 0 is the terminal's own colours (use_default_colors)
};

TerminalState term;

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// ----- drawing

void CellStyle(std::uint8_t attr, attr_t* a, short* pair, bool* blank) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 7;
  *a = (attr & 0x80) ? A_BLINK : A_NORMAL;
  *pair = 0;
  *blank = false;
  switch (term.Mode) {
    case Colours::Sixteen:
      *pair = static_cast<short>(fg * 8 + bg);
      break;
    case Colours::Eight:
      *pair = static_cast<short>((fg & 7) * 8 + bg);
      if (fg & 8) *a |= A_BOLD;
      break;
    case Colours::None:
      if (fg & 8) *a |= A_BOLD;
      if (bg != 0) *a |= A_REVERSE;
      return;
  }
  if (*pair == 0) {
    *pair = BLANK_PAIR;
    *blank = true;
  }
}

void DrawCell(int x, int y) {
  const std::uint8_t* cell = &LocalScreen.Cells[(y * SCREEN_COLS + x) * 2];
  attr_t a;
  short pair;
  bool blank;
  CellStyle(cell[1], &a, &pair, &blank);
  wchar_t glyph[2] = {blank || cell[0] == 0 ? L' ' : static_cast<wchar_t>(Cp437ToUnicode(cell[0])), 0};
  cchar_t cc;
  setcchar(&cc, glyph, a, pair, nullptr);
  // The bottom right cell draws but reports ERR, since the cursor cannot move past it.
  mvadd_wch(y, x, &cc);
}

void SetUpColours() {
  term.Mode = Colours::None;
  term.DefaultPair0 = false;
  if (!has_colors() || start_color() != OK) return;
  int last;
  if (COLORS >= 16 && COLOR_PAIRS >= 128) {
    term.Mode = Colours::Sixteen;
    last = 127;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    term.Mode = Colours::Eight;
    last = 63;
  } else {
    return;
  }
  // A terminal that cannot clear in colour (tmux, screen) would otherwise be cleared by writing
  // white-on-black blanks over all of it and then painted again. With the terminal's own colours
  // as pair 0, ncurses clears it with its clear sequence, and every cell of ours, which always
  // has a pair of its own, is drawn once.
  term.DefaultPair0 = tigetflag(const_cast<char*>("bce")) <= 0 && use_default_colors() == OK;
  for (int n = 1; n <= last; ++n) {
    int fg = n / 8, bg = n % 8;
    short cfg = static_cast<short>(PC_TO_CURSES[fg & 7] + ((fg & 8) ? 8 : 0));
    init_pair(static_cast<short>(n), cfg, PC_TO_CURSES[bg]);
  }
}

// ncurses learns of a new size from SIGWINCH only while reading keys; a program busy drawing would
// draw for the old size, so the size is also checked at every flush.
void FollowWindowSize() {
  struct winsize ws {};
  if (ioctl(term.OutFd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (ws.ws_row != LINES || ws.ws_col != COLS) {
    resizeterm(ws.ws_row, ws.ws_col);
    term.ShownValid = false;
  }
}

void ShowWarning() {
  if (term.Warning && term.WarnCols == COLS && term.WarnRows == LINES) return;
  std::string text = "Terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) + "; " +
                     program_invocation_short_name + " needs 80x25 -- enlarge it";
  // The warning keeps the white on black that pair 0 had before it became the terminal's own.
  chtype plain = term.DefaultPair0 ? COLOR_PAIR(BLANK_PAIR) : A_NORMAL;
  bkgdset(plain | ' ');
  attrset(plain);
  erase();
  // Wrapped rather than cut on a very narrow terminal, so the advice is read in full.
  mvaddstr(0, 0, text.c_str());
  term.Warning = true;
  term.WarnCols = COLS;
  term.WarnRows = LINES;
  term.ShownValid = false;
}

void RingBells() {
  // Bells sent together sound as one anyway.
  if (LocalScreen.PendingBells > 0) beep();
  LocalScreen.PendingBells = 0;
}

void Draw() {
  FollowWindowSize();
  if (LINES < SCREEN_ROWS || COLS < SCREEN_COLS) {
    ShowWarning();
    RingBells();
    refresh();
    return;
  }
  if (term.Warning) {
    bkgdset(' ');
    attrset(A_NORMAL);
    erase();
    term.Warning = false;
    term.ShownValid = false;
  }
  for (int y = 0; y < SCREEN_ROWS; ++y) {
    for (int x = 0; x < SCREEN_COLS; ++x) {
      int at = (y * SCREEN_COLS + x) * 2;
      if (term.ShownValid && term.Shown[at] == LocalScreen.Cells[at] &&
          term.Shown[at + 1] == LocalScreen.Cells[at + 1])
        continue;
      DrawCell(x, y);
    }
  }
  std::memcpy(term.Shown, LocalScreen.Cells, SCREEN_BYTES);
  term.ShownValid = true;
  int visible = LocalScreen.CursorVisible ? 1 : 0;
  if (visible != term.CursorShown) {
    curs_set(visible);
    term.CursorShown = visible;
  }
  int cx = LocalScreen.CursorX, cy = LocalScreen.CursorY;
  if (cx < 1) cx = 1;
  if (cx > SCREEN_COLS) cx = SCREEN_COLS;
  if (cy < 1) cy = 1;
  if (cy > SCREEN_ROWS) cy = SCREEN_ROWS;
  move(cy - 1, cx - 1);
  RingBells();
  refresh();
}

// ----- keyboard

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

void DefineKeys() {
  for (const KeySequence& k : EXTRA_KEYS) {
    // Already known sequences keep terminfo's code, which maps the same way.
    if (key_defined(k.Bytes) == 0) define_key(k.Bytes, k.Code);
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    if (!AltScanCode(c)) continue;
    char seq[3] = {'\033', static_cast<char>(c), 0};
    if (key_defined(seq) == 0) define_key(seq, ALT_KEY_BASE + c);
    seq[1] = static_cast<char>(c & ~0x20);
    if (key_defined(seq) == 0) define_key(seq, ALT_KEY_BASE + c);
  }
}

void Redraw();

// Mouse reports as ncurses parses them from the terminal's input, kept until read. Which buttons
// are held is known only from the press and release events, so it is kept here.
class CursesMouse : public MouseDevice {
 public:
  bool SetReporting(bool on) override {
    if (!term.Active) return false;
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

  int PollFd() override { return ended_ ? -1 : term.InFd; }

  // Everything ncurses can give now, so neither its own buffer nor the descriptor holds a key
  // that the next poll() would not report.
  void TakeInput() override {
    if (ended_ || !term.Active || term.Suspended) return;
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
  }

 private:
  void Extended(int scan) {
    queue_.push_back(0);
    queue_.push_back(scan);
  }

  // Input is gone when stdin hangs up, or reads as ready yet holds nothing (a read would give end
  // of file). Either way ncurses only says "no key", so the descriptor is asked directly.
  void Probe() {
    pollfd p{term.InFd, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      ended_ = true;
    } else if (p.revents & POLLIN) {
      int waiting = 0;
      if (ioctl(term.InFd, FIONREAD, &waiting) == 0 && waiting == 0) ended_ = true;
    }
  }

  void MapChar(char32_t c) {
    if (c == 127 || c == 8) {
      queue_.push_back(8);
    } else if (c < 0x80) {
      queue_.push_back(static_cast<int>(c));  // ENTER is 13 (nonl), Tab 9, ESC 27, controls as typed
    } else {
      int b = UnicodeToCp437(c);
      if (b >= 0) queue_.push_back(b);  // a character the PC cannot show is dropped
    }
  }

  void MapKeyCode(int code) {
    if (code >= KEY_F(1) && code <= KEY_F(10)) return Extended(0x3B + (code - KEY_F(1)));
    if (code >= ALT_KEY_BASE && code < ALT_KEY_BASE + 128) {
      if (int scan = AltScanCode(code - ALT_KEY_BASE)) Extended(scan);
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
};

CursesKeyboard cursesKeyboard;

void Redraw() {
  term.ShownValid = false;
  clearok(curscr, TRUE);
  Draw();
}

// ncursesw draws the code page's glyphs only with a UTF-8 character type. Numbers keep the C
// locale's decimal point whatever the sysop's language.
void SetUtf8Locale() {
  setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset || (strcasecmp(codeset, "UTF-8") != 0 && strcasecmp(codeset, "utf8") != 0)) {
    if (!setlocale(LC_CTYPE, "C.UTF-8")) setlocale(LC_CTYPE, "en_US.UTF-8");
  }
  setlocale(LC_NUMERIC, "C");
}

void CloseAtExit() { TerminalClose(); }

}  // namespace

namespace {

bool OpenOn(int inFd, int outFd, FILE* in, FILE* out) {
  const char* type = getenv("TERM");
  if (!type || !*type || !detail::TerminalTypeUsable(type, outFd)) return false;
  SetUtf8Locale();
  fflush(out);
  // newterm, never initscr: initscr ends the process when the terminal cannot be used.
  SCREEN* handle = newterm(nullptr, out, in);
  if (!handle) return false;
  term.InFd = inFd;
  term.OutFd = outFd;
  set_term(handle);
  term.Handle = handle;
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(25);
  // Mouse reports are parsed and dropped rather than read as keys. ncurses parses them only once
  // its mouse support is set up, which a zero mask alone does not do; reporting ends up off.
  mousemask(ALL_MOUSE_EVENTS, nullptr);
  mousemask(0, nullptr);
  SetUpColours();
  DefineKeys();
  term.Active = true;
  term.Suspended = false;
  term.ShownValid = false;
  term.Warning = false;
  term.CursorShown = -1;
  cursesKeyboard.Reset();
  cursesMouse.Reset();
  SetLocalKeyboard(&cursesKeyboard);
  SetLocalMouse(&cursesMouse);
  if (!term.ExitHook) {
    // A way out that misses TerminalClose still gives the sysop a usable terminal back.
    std::atexit(CloseAtExit);
    term.ExitHook = true;
  }
  // Nothing is drawn until the program's first flush: a blank frame sent now would only be
  // painted over by the first real picture.
  erase();
  return true;
}

}  // namespace

bool TerminalOpen() {
  if (term.Active) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  return OpenOn(STDIN_FILENO, STDOUT_FILENO, stdin, stdout);
}

bool TerminalOpenOn(const std::string& path, std::string* error) {
  if (term.Active) return true;
  auto fail = [&](std::string why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(strerror(errno));
  if (!isatty(fd)) {
    ::close(fd);
    return fail("not a terminal");
  }
  int fd2 = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  FILE* in = fdopen(fd, "r");
  FILE* out = fd2 >= 0 ? fdopen(fd2, "w") : nullptr;
  if (!in || !out || !OpenOn(fd, fd2, in, out)) {
    if (in)
      fclose(in);
    else
      ::close(fd);
    if (out)
      fclose(out);
    else if (fd2 >= 0)
      ::close(fd2);
    return fail("cannot be used as the sysop's terminal (is TERM set?)");
  }
  term.InFile = in;
  term.OutFile = out;
  return true;
}

void PlainOutputAvoid(int fd) {
  struct stat a {
  }, b{};
  if (fstat(STDERR_FILENO, &a) == 0 && fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    term.StderrIsCallers = true;
}

bool TerminalActive() { return term.Active; }

void TerminalFlush() {
  if (!term.Active || term.Suspended) return;
  Draw();
}

void TerminalClose() {
  if (term.Active) {
    if (!term.Suspended) {
      attrset(A_NORMAL);
      curs_set(1);
      RingBells();
      refresh();
      endwin();
    }
    delscreen(term.Handle);
    term.Handle = nullptr;
    term.Active = false;
    term.Suspended = false;
    SetLocalKeyboard(nullptr);
    SetLocalMouse(nullptr);
    cursesKeyboard.Reset();
    cursesMouse.Reset();
    if (term.InFile) fclose(term.InFile);
    if (term.OutFile) fclose(term.OutFile);
    term.InFile = term.OutFile = nullptr;
    term.InFd = STDIN_FILENO;
    term.OutFd = STDOUT_FILENO;
  }
  if (term.StderrIsCallers) term.Deferred.clear();
  if (!term.Deferred.empty()) {
    std::string text;
    text.swap(term.Deferred);
    WriteAll(STDERR_FILENO, text);
  }
}

void TerminalSuspend() {
  if (!term.Active || term.Suspended) return;
  def_prog_mode();
  endwin();
  term.Suspended = true;
}

void TerminalResume() {
  if (!term.Active || !term.Suspended) return;
  reset_prog_mode();
  term.Suspended = false;
  // The child program may have changed anything on the terminal, the cursor's visibility included.
  term.CursorShown = -1;
  Redraw();
}

void TerminalWriteRaw(std::string_view bytes) {
  if (!term.Active || !term.Suspended || bytes.empty()) return;
  fflush(stdout);
  WriteAll(STDOUT_FILENO, PlainTextToUtf8(bytes, false));
}

void PlainWrite(std::string_view bytes) {
  for (char c : bytes) ScreenWriteByte(static_cast<std::uint8_t>(c));
  // The caller never gets the sysop's messages; they stay on the screen model (and the sysop's
  // terminal when one is named).
  if (term.StderrIsCallers) return;
  if (term.Active && term.InFile) {
    // The sysop's terminal is not stderr: stderr gets the bytes now, in its own form.
    WriteAll(STDERR_FILENO, isatty(STDERR_FILENO) ? PlainTextToUtf8(bytes, true) : std::string(bytes));
  } else if (!isatty(STDERR_FILENO)) {
    WriteAll(STDERR_FILENO, bytes);
  } else if (term.Active) {
    // The bells have sounded through the screen already.
    term.Deferred += PlainTextToUtf8(bytes, false);
  } else {
    WriteAll(STDERR_FILENO, PlainTextToUtf8(bytes, true));
  }
}

void PlainWriteLn(std::string_view bytes) {
  std::string line(bytes);
  line += "\r\n";
  PlainWrite(line);
}

}  // namespace platform
