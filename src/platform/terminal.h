// The sysop's view: LocalScreen mirrored on the controlling terminal with ncursesw, and the plain
// local text output. Nothing from a caller reaches the terminal except through LocalScreen.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// When what ncurses sends in opening the terminal (the switch to its own screen, the keypad and
// mouse modes) goes out: at once, or in one write with the first picture, for a program that
// draws it straight away.
enum class OpeningOutput { AtOnce, WithFirstPicture };

// Starts ncursesw when stdin and stdout are terminals and TERM is usable; otherwise the program
// runs headless (nothing drawn, the keyboard at end of input). Installs the ncurses keyboard.
// Returns true when a terminal is in use.
bool TerminalOpen(OpeningOutput opening = OpeningOutput::AtOnce);
// The same on the terminal at path (the sysop's, when standard input and output are the
// caller's); false, and *error saying why, when it cannot be used.
bool TerminalOpenOn(const std::string& path, std::string* error);
bool TerminalActive();
// Why the last TerminalOpen on a terminal found no way to draw on it (TERM unset, or a type the
// machine has no description for, nor a close one), as one line; empty when it opened or when
// there was no terminal at all.
std::string TerminalProblem();
// Mirrors LocalScreen (only changed cells go out), the cursor and pending bells.
void TerminalFlush();
// Leaves the terminal exactly as it was found; then writes deferred plain output to stderr. A
// terminal that takes nothing is waited for a second at most, and never past the time that
// TerminalEndWithin(ms), called when the program begins to end, gives.
void TerminalClose();
void TerminalEndWithin(int ms);
// Around a child program that uses the terminal itself.
void TerminalSuspend();
void TerminalResume();
// The sysop's terminal as a child program gets it: the descriptors to read and write it (-1 when
// no terminal is in use), and whether the child's standard error goes there too (when the
// terminal is not the door's own standard input and output, or the door's standard error is the
// caller's line).
struct ChildTerminal {
  int In = -1, Out = -1;
  bool Stderr = false;
};
ChildTerminal TerminalForChild();
// Text for the sysop written straight to the suspended terminal (a child program's banner); the
// bytes are shown as their Unicode forms. Nothing when no terminal is in use.
void TerminalWriteRaw(std::string_view bytes);

// The plain local text output (no ANSI interpretation): onto LocalScreen through the console byte
// rule, and to stderr so it can be read after the program has ended: the same bytes (bells
// included) when stderr is not a terminal; their Unicode forms after the terminal is restored when
// it is.
void PlainWrite(std::string_view bytes);
void PlainWriteLn(std::string_view bytes);  // then CR LF
// The same on stderr only, the screen model left as it is.
void StderrWrite(std::string_view bytes);
void StderrWriteLn(std::string_view bytes);  // then CR LF
// When stderr is the same file as fd (the caller's line), plain output is no longer copied there.
void PlainOutputAvoid(int fd);
// Standard error from now on in the sysop's character set: UTF-8 when the locale's character type
// (LC_ALL, LC_CTYPE, LANG) is UTF-8, code page 437 otherwise. Until then a terminal gets the
// glyphs and anything else the bytes as they are.
void StderrFollowLocale();
void StderrFormReset();

}  // namespace platform
