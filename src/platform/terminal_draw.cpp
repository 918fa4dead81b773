// The sysop's terminal: LocalScreen drawn with ncursesw, opening and closing it, and the plain
// output. The keyboard and the mouse are in terminal_input.cpp.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/devices.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/terminal_state.h"
#include "platform/terminfo_probe.h"

namespace platform {

namespace detail {

TerminalState term;

}  // namespace detail

namespace {

using detail::Colours;
using detail::term;

// PC colour numbers in curses order: the PC counts blue, green, red; curses red, green, blue.
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair n draws PC foreground n / 8 on PC background n % 8. Pair 0 is the terminal's own default
// and cannot be set, so black on black (nothing visible) is drawn as a blank in pair 7 * 8.
constexpr short BLANK_PAIR = 7 * 8;

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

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

bool ModelRowBlank(int y) {
  for (int x = 0; x < SCREEN_COLS; ++x) {
    std::uint8_t c = LocalScreen.Cells[((y - 1) * SCREEN_COLS + x) * 2];
    if (c != ' ' && c != 0 && c != 0xFF) return false;
  }
  return true;
}

// Most terminals open at 80 x 24. Such a terminal still shows the whole picture but the screen's
// last row (the second row of the door's status line; the editor leaves it empty), and says so
// on its own last row: for the first seconds of the view, and as long as the screen's row 24,
// which that line covers, is empty. The seconds are the clock device's, which tests move.
constexpr long long SHORT_NOTE_MS = 3000;

bool ShortViewNote() {
  const long long now = Clock().MonotonicMs();
  const bool shortNow = LINES == SCREEN_ROWS - 1;
  if (shortNow != term.Short) {
    term.Short = shortNow;
    term.ShortSinceMs = now;
  }
  bool note = shortNow && (now - term.ShortSinceMs < SHORT_NOTE_MS || ModelRowBlank(SCREEN_ROWS - 1));
  if (note != term.NoteShown) {
    term.NoteShown = note;
    term.ShownValid = false;
  }
  return note;
}

void DrawShortNote() {
  std::string text = "Terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) +
                     ": row 25 of the screen is left out; 80x25 shows it all";
  chtype plain = term.DefaultPair0 ? COLOR_PAIR(BLANK_PAIR) : A_NORMAL;
  attrset(plain | A_REVERSE);
  mvaddstr(SCREEN_ROWS - 2, 0, text.c_str());
  attrset(plain);
  clrtoeol();
}

void Draw() {
  FollowWindowSize();
  if (LINES < SCREEN_ROWS - 1 || COLS < SCREEN_COLS) {
    ShowWarning();
    RingBells();
    detail::RefreshAtOnce();
    return;
  }
  if (term.Warning) {
    bkgdset(' ');
    attrset(A_NORMAL);
    erase();
    term.Warning = false;
    term.ShownValid = false;
  }
  const bool note = ShortViewNote();
  const int rows = LINES < SCREEN_ROWS ? SCREEN_ROWS - 1 : SCREEN_ROWS;
  for (int y = 0; y < rows; ++y) {
    if (note && y == rows - 1) {
      DrawShortNote();
      continue;
    }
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
  if (cy > rows) cy = rows;
  move(cy - 1, cx - 1);
  RingBells();
  detail::RefreshAtOnce();
}

}  // namespace

void detail::Redraw() {
  term.ShownValid = false;
  clearok(curscr, TRUE);
  Draw();
}

namespace {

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

// A note about the terminal for the sysop, on stderr like the plain output: at once when stderr
// is no terminal, else once the terminal has been restored, where it can be read.
void TerminalNote(const std::string& line) {
  if (term.StderrIsCallers) return;
  std::string text = std::string(program_invocation_short_name) + ": " + line + "\n";
  if (!isatty(STDERR_FILENO))
    WriteAll(STDERR_FILENO, text);
  else
    term.Deferred += text;
}

bool OpenOn(int inFd, int outFd, FILE* in, FILE* out) {
  // An unknown type never leaves the sysop without a word: a close description is used, or the
  // reason there is no screen is kept for the program to say.
  detail::TerminalTypeChoice choice = detail::ChooseTerminalType(getenv("TERM"), outFd);
  term.Problem.clear();
  if (choice.Type.empty()) {
    term.Problem = choice.Note;
    return false;
  }
  SetUtf8Locale();
  fflush(out);
  // newterm, never initscr: initscr ends the process when the terminal cannot be used.
  SCREEN* handle = newterm(choice.Type.c_str(), out, in);
  if (!handle) {
    term.Problem = "the sysop's screen cannot be shown: ncurses cannot start on this terminal";
    return false;
  }
  if (!choice.Note.empty()) TerminalNote(choice.Note);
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
  // A refresh is never broken off for keys that are waiting (ncurses would poll the keyboard and
  // flush its output several times in every refresh to find out): it always shows the whole
  // picture, in one write, and the keys are read right after.
  typeahead(-1);
  detail::TerminalInputOpen();
  SetUpColours();
  term.Active = true;
  term.Suspended = false;
  term.ShownValid = false;
  term.Warning = false;
  term.CursorShown = -1;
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
  term.Problem.clear();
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
    return fail(term.Problem.empty() ? std::string("cannot be used as the sysop's terminal (is TERM set?)")
                                     : term.Problem);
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

std::string TerminalProblem() { return term.Problem; }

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
    detail::TerminalInputClose();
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
  detail::Redraw();
}

ChildTerminal TerminalForChild() {
  ChildTerminal t;
  if (!term.Active) return t;
  t.In = term.InFd;
  t.Out = term.OutFd;
  t.Stderr = term.InFile != nullptr || term.StderrIsCallers;
  return t;
}

void TerminalWriteRaw(std::string_view bytes) {
  if (!term.Active || !term.Suspended || bytes.empty()) return;
  // The sysop's terminal, which is not standard output when it was named (--console).
  fflush(term.OutFile ? term.OutFile : stdout);
  WriteAll(term.OutFd, PlainTextToUtf8(bytes, false));
}

void PlainWrite(std::string_view bytes) {
  for (char c : bytes) ScreenWriteByte(static_cast<std::uint8_t>(c));
  StderrWrite(bytes);
}

void StderrWrite(std::string_view bytes) {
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

void StderrWriteLn(std::string_view bytes) {
  std::string line(bytes);
  line += "\r\n";
  StderrWrite(line);
}

}  // namespace platform
