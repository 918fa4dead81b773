// What the parts of the sysop's terminal share (terminal_draw.cpp draws and owns the state,
// terminal_open.cpp opens and closes it, terminal_input.cpp reads the keyboard and the mouse). Only the
// platform layer includes it.
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <stdio.h>
#include <unistd.h>

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace platform::detail {

enum class Colours { None, Eight, Sixteen };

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
  std::bitset<128> PairsSet;     // the colour pairs given to ncurses since the terminal was opened
  std::string Problem;           // why the last open found no usable terminal type, one line
  bool Short = false;            // the terminal is one row short: the screen's last row is left out
  bool NoteShown = false;        // the short view's note is on the terminal's last row
  long long ShortSinceMs = 0;    // the clock device's milliseconds when the view became short
};

// The one terminal of the process, which terminal_draw.cpp keeps.
TerminalState& Term();

// Every cell drawn again on a terminal cleared first (after a size change or a child program).
void Redraw();
// terminal_draw.cpp: all of bytes written to fd, retrying short writes; the colours chosen for the
// terminal just opened; the bells written since the last flush sounded (as one).
void WriteAll(int fd, std::string_view bytes);
void SetUpColours();
void RingBells();
// terminal_output.cpp: what ncurses writes to the terminal is held from GatherOutput() on (a
// second call changes nothing; GatherWhole() says it paints every cell on a cleared terminal),
// and WriteGathered() sends it in one write and ends the holding; RefreshAtOnce() is refresh()
// inside the two.
void GatherOutput();
void GatherWhole();
void WriteGathered();
void RefreshAtOnce();
// The mirror: everything written to the terminal at fd from MirrorOpen on goes out without
// blocking, what it does not take waits, and pictures are dropped while too much waits.
// MirrorDropping(): pictures were dropped, so only a whole one may go out, once MirrorCaughtUp()
// (nothing waits). MirrorDrain() waits a short while for what waits to go out; MirrorClose()
// until untilMs, then ends the mirror. MirrorEndBy() is when the end of the program must be over
// (MirrorEndWithin() sets it from now; a short time from now when it is later or not set).
void MirrorOpen(int fd);
bool MirrorDropping();
bool MirrorCaughtUp();
void MirrorDrain();
void MirrorEndWithin(int ms);
long long MirrorEndBy();
void MirrorClose(long long untilMs);
// bytes to fd, a terminal waited for until untilMs at most (other files as WriteAll does).
void WriteWithin(int fd, std::string_view bytes, long long untilMs);
// terminal_draw.cpp: the terminal painted whole after pictures were dropped, the cursor's
// visibility said again.
void RepaintAfterDrops();
// The keyboard and the mouse set up on the terminal just opened, and installed as the local ones.
void TerminalInputOpen();
// The headless keyboard and mouse back in their place.
void TerminalInputClose();

}  // namespace platform::detail
