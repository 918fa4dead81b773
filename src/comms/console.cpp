#include "comms/console.h"

#include "common/strings.h"
#include "comms/ansi.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "comms/wait.h"
#include "platform/devices.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace comms {

namespace {

constexpr char ESC = 27;

// PC colour bits 0-2 to the ANSI colour digit.
constexpr char ANSI_DIGIT[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

bool Remote() { return CallerInfo.BaudRate != 0; }

constexpr const char* CURSOR_HIDDEN = "\x1b[?25l";
constexpr const char* CURSOR_SHOWN = "\x1b[?25h";
constexpr const char* MOUSE_ON = "\x1b[?1000h\x1b[?1006h";  // presses and releases, in the SGR form
constexpr const char* MOUSE_OFF = "\x1b[?1006l\x1b[?1000l";

struct CallerModesRecord {
  bool On = false;     // asked for, and not given back yet
  bool Mouse = false;  // the mouse's reports among them
  int Paused = 0;      // chat and the shell, one inside the other
};
CallerModesRecord CallerModes;

// The modes only ever reach the caller: the sysop's terminal keeps its own cursor and mouse.
void SendModes(bool on) {
  Text seq = on ? Text(CURSOR_HIDDEN) : Text();
  if (CallerModes.Mouse) seq += on ? MOUSE_ON : MOUSE_OFF;
  if (!on) seq += CURSOR_SHOWN;
  PortSendString(seq);
}

// The local side first, the whole string, then the caller's side.
void BothSides(const Text& s) {
  LocalWrite(s);
  if (Remote()) PortSendString(s);
}

}  // namespace

// s on the local screen (through the ANSI interpreter), then queued for the caller on a remote call.
void ConWrite(const Text& s) { BothSides(s); }

// s, then CR LF in light grey on black so a scrolled-in line is blank in that colour, then the
// colour that was in force again.
void ConWriteLn(const Text& s) {
  ConWrite(s);
  std::uint8_t a = platform::ScreenAttr();
  ConSetColor(7, 0);
  BothSides("\r\n");
  ConSetColor(a & 15, a >> 4);
}

// n in decimal, no padding, "-" when negative.
void ConWriteInt(std::int16_t n) { ConWrite(common::DecimalText(n)); }

// With ANSI graphics, the colour sequence of (bg << 4) | fg on both sides; without, nothing at all.
void ConSetColor(std::int16_t fg, std::int16_t bg) {
  if (!CallerInfo.AnsiGraphics) return;
  BothSides(AnsiColorCode(static_cast<std::uint8_t>((bg << 4) | fg)));
}

// With ANSI graphics, ESC [ row ; column H on both sides (the local screen ignores a position
// outside its window); without, nothing at all.
void ConGotoXY(std::int16_t x, std::int16_t y) {
  if (!CallerInfo.AnsiGraphics) return;
  ConWrite(Text("\x1b[") + common::DecimalText(y) + ";" + common::DecimalText(x) + "H");
}

// Both sides cleared (ESC [2J ESC [H, or a form feed without ANSI), then the status rows redrawn.
// The home is for the caller: a BBS terminal homes on ESC [2J, xterm and its kind leave the cursor
// where it was and the art after the clear lands rows down. Locally the clear already homes.
void ConClearScreen() {
  ConWrite(CallerInfo.AnsiGraphics ? Text(ANSI_CLEAR_HOME) : Text("\x0c"));
  StatusLine(false);
}

// The foreground colour now in force, 0-15.
int ConForeground() { return platform::ScreenAttr() & 15; }

// The background colour now in force, 8-15 when the blink bit is on.
int ConBackground() { return platform::ScreenAttr() >> 4; }

// ESC [0 [;5] [;1] ;3x ;4x m: a full reset first, then both colours always named.
Text AnsiColorCode(std::uint8_t attr) {
  Text seq;
  seq += ESC;
  seq += "[0";
  if (attr & 0x80) seq += ";5";
  if (attr & 0x08) seq += ";1";
  seq += ";3";
  seq += ANSI_DIGIT[attr & 7];
  seq += ";4";
  seq += ANSI_DIGIT[(attr >> 4) & 7];
  seq += "m";
  return seq;
}

// Every byte of s, in order, through the local ANSI interpreter.
void LocalWrite(const Text& s) { AnsiWrite(s.view()); }

// Every byte of s, in order, queued for the caller.
void PortSendString(const Text& s) {
  PortSendBytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

void ConCallerModesOn(bool mouse) {
  if (!Remote() || !CallerInfo.AnsiGraphics || CallerModes.On) return;
  CallerModes.On = true;
  CallerModes.Mouse = mouse;
  SendModes(true);
}

void ConCallerModesPause() {
  if (CallerModes.On && CallerModes.Paused++ == 0) SendModes(false);
}

void ConCallerModesResume() {
  if (CallerModes.On && CallerModes.Paused > 0 && --CallerModes.Paused == 0) SendModes(true);
}

// A hang-up needs nothing: the bytes for a line that has gone are dropped.
void ConCallerModesOff() {
  if (CallerModes.On && CallerModes.Paused == 0) SendModes(false);
  CallerModes = CallerModesRecord{};
}

bool ConCallerMouseOn() { return CallerModes.On && CallerModes.Mouse && CallerModes.Paused == 0; }

void ConsoleReset() { CallerModes = CallerModesRecord{}; }

// The caller's queued bytes go out and the sysop's terminal shows the local screen.
void ConFlush() {
  PortFlush();
  platform::TerminalFlush();
}

// Everything written so far is shown on both sides before the pause starts. The pause is a wait
// like any other: a termination signal ends the program and a lost line ends the pause at once,
// so neither waits out a pause nobody will see.
void ConDelay(int ms) {
  if (ms <= 0) return ConFlush();
  WaitSet what;
  // A local call has no line to lose; the caller's keys stay unread for what follows the pause.
  what.LineLoss = Remote();
  WaitWithin(what, ms);
}

}  // namespace comms
