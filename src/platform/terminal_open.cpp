// The sysop's terminal opened (its own or a named one) with ncursesw, suspended for a child
// program and taken back, and closed on every way out.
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

#if defined(__SANITIZE_ADDRESS__)
#define GLIM_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLIM_LEAK_CHECKED 1
#endif
#endif

#ifdef GLIM_LEAK_CHECKED
// ncurses keeps the screen it prepared for newterm() when newterm() fails (TERM names a type the
// machine has no description for) and never frees it: one allocation in a start that falls back
// to another type, which LeakSanitizer would otherwise report as the program's own leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }
#endif

namespace platform {

using detail::RingBells;
using detail::SetUpColours;
using detail::Term;
using detail::WriteAll;

namespace {

// ncursesw draws the code page's glyphs only with a UTF-8 character type. The system's messages
// (in the reasons a file was refused) follow the sysop's language too. Nothing else the programs
// do depends on the locale, so the other categories stay C and are never read from disk (numbers
// keep the C locale's decimal point whatever the sysop's language).
void SetUtf8Locale() {
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset || (strcasecmp(codeset, "UTF-8") != 0 && strcasecmp(codeset, "utf8") != 0)) {
    if (!setlocale(LC_CTYPE, "C.UTF-8")) setlocale(LC_CTYPE, "en_US.UTF-8");
  }
}

void CloseAtExit() { TerminalClose(); }

}  // namespace

namespace {

// A note about the terminal for the sysop, on stderr like the plain output: at once when stderr
// is no terminal, else once the terminal has been restored, where it can be read.
void TerminalNote(const std::string& line) {
  if (Term().StderrIsCallers) return;
  std::string text = std::string(program_invocation_short_name) + ": " + line + "\n";
  if (!isatty(STDERR_FILENO))
    WriteAll(STDERR_FILENO, text);
  else
    Term().Deferred += text;
}

// ncurses on the terminal as TERM describes it, when the machine has that description and it can
// move the cursor; else none, and the terminal as it was. TERM is tried this way before any other
// type, so a start reads its description once.
SCREEN* NewTermAsTermSays(const char* type, FILE* in, FILE* out) {
  if (!type || !*type) return nullptr;
  // newterm, never initscr: initscr ends the process when the terminal cannot be used.
  SCREEN* handle = newterm(type, out, in);
  if (!handle || detail::CurrentTerminalAddressable()) return handle;
  // Nothing of it has been written yet (its output waits for the first refresh), but newterm has
  // changed the terminal's modes: the ones it saved on starting are put back.
  reset_shell_mode();
  delscreen(handle);
  return nullptr;
}

bool OpenOn(int inFd, int outFd, FILE* in, FILE* out, OpeningOutput opening) {
  Term().Problem.clear();
  SetUtf8Locale();
  fflush(out);
  const char* type = getenv("TERM");
  SCREEN* handle = NewTermAsTermSays(type, in, out);
  if (!handle) {
    // An unknown type never leaves the sysop without a word: a close description is used, or the
    // reason there is no screen is kept for the program to say.
    detail::TerminalTypeChoice choice = detail::ChooseTerminalType(type, outFd);
    if (!choice.Type.empty()) handle = newterm(choice.Type.c_str(), out, in);
    if (!handle) {
      Term().Problem = choice.Type.empty()
                           ? choice.Note
                           : "the sysop's screen cannot be shown: ncurses cannot start on this terminal";
      // The program goes on without a screen as it began, in the C locale.
      setlocale(LC_ALL, "C");
      return false;
    }
    if (!choice.Note.empty()) TerminalNote(choice.Note);
  }
  Term().InFd = inFd;
  Term().OutFd = outFd;
  detail::MirrorOpen(outFd);
  if (opening == OpeningOutput::WithFirstPicture) detail::GatherOutput();
  set_term(handle);
  Term().Handle = handle;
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
  Term().Active = true;
  Term().Suspended = false;
  Term().ShownValid = false;
  Term().Warning = false;
  Term().CursorShown = -1;
  if (!Term().ExitHook) {
    // A way out that misses TerminalClose still gives the sysop a usable terminal back.
    std::atexit(CloseAtExit);
    Term().ExitHook = true;
  }
  // Nothing is drawn until the program's first flush: a blank frame sent now would only be
  // painted over by the first real picture.
  erase();
  return true;
}

}  // namespace

bool TerminalOpen(OpeningOutput opening) {
  if (Term().Active) return true;
  Term().Problem.clear();
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  return OpenOn(STDIN_FILENO, STDOUT_FILENO, stdin, stdout, opening);
}

bool TerminalOpenOn(const std::string& path, std::string* error) {
  if (Term().Active) return true;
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
  if (!in || !out || !OpenOn(fd, fd2, in, out, OpeningOutput::AtOnce)) {
    if (in)
      fclose(in);
    else
      ::close(fd);
    if (out)
      fclose(out);
    else if (fd2 >= 0)
      ::close(fd2);
    return fail(Term().Problem.empty() ? std::string("cannot be used as the sysop's terminal (is TERM set?)")
                                       : Term().Problem);
  }
  Term().InFile = in;
  Term().OutFile = out;
  return true;
}

void PlainOutputAvoid(int fd) {
  struct stat a {
  }, b{};
  if (fstat(STDERR_FILENO, &a) == 0 && fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    Term().StderrIsCallers = true;
}

bool TerminalActive() { return Term().Active; }

std::string TerminalProblem() { return Term().Problem; }

void TerminalClose() {
  const long long endBy = detail::MirrorEndBy();
  // Anything still held goes first, so the terminal gets every byte in order.
  detail::WriteGathered();
  if (Term().Active) {
    if (!Term().Suspended) {
      attrset(A_NORMAL);
      curs_set(1);
      RingBells();
      refresh();
      endwin();
    }
    detail::MirrorClose(endBy);
    delscreen(Term().Handle);
    Term().Handle = nullptr;
    Term().Active = false;
    Term().Suspended = false;
    detail::TerminalInputClose();
    if (Term().InFile) fclose(Term().InFile);
    if (Term().OutFile) fclose(Term().OutFile);
    Term().InFile = Term().OutFile = nullptr;
    Term().InFd = STDIN_FILENO;
    Term().OutFd = STDOUT_FILENO;
  }
  if (Term().StderrIsCallers) Term().Deferred.clear();
  if (!Term().Deferred.empty()) {
    std::string text;
    text.swap(Term().Deferred);
    detail::WriteWithin(STDERR_FILENO, text, endBy);
  }
}

void TerminalSuspend() {
  if (!Term().Active || Term().Suspended) return;
  detail::WriteGathered();
  def_prog_mode();
  endwin();
  Term().Suspended = true;
  // The child program gets the terminal with its modes put back.
  detail::MirrorDrain();
}

void TerminalResume() {
  if (!Term().Active || !Term().Suspended) return;
  reset_prog_mode();
  Term().Suspended = false;
  // The child program may have changed anything on the terminal, the cursor's visibility included.
  Term().CursorShown = -1;
  detail::Redraw();
}

ChildTerminal TerminalForChild() {
  ChildTerminal t;
  if (!Term().Active) return t;
  t.In = Term().InFd;
  t.Out = Term().OutFd;
  t.Stderr = Term().InFile != nullptr || Term().StderrIsCallers;
  return t;
}

}  // namespace platform
