// Output to both sides: the local screen (through the ANSI interpreter) and, on a remote call,
// the caller's port.
#pragma once

#include <cstdint>

#include "common/text.h"

namespace comms {

using common::Text;

// An ANSI caller's screen cleared and the cursor put at the top left, which not every terminal
// does on the clear alone.
inline constexpr const char* ANSI_CLEAR_HOME = "\x1b[2J\x1b[H";

void ConWrite(const Text& s);
void ConWriteLn(const Text& s);
void ConWriteInt(std::int16_t n);
void ConSetColor(std::int16_t fg, std::int16_t bg);
void ConGotoXY(std::int16_t x, std::int16_t y);
void ConClearScreen();
int ConForeground();
int ConBackground();
Text AnsiColorCode(std::uint8_t attr);
void LocalWrite(const Text& s);
void PortSendString(const Text& s);

// The caller's terminal while the door's screens are up, for an ANSI caller on a remote call: the
// cursor hidden and, with `mouse`, the mouse's reports asked for (sent to the caller only, with the
// next flush). Chat and the shell pause them (the cursor shown, no reports) and resume them after;
// before the end they are given back once.
void ConCallerModesOn(bool mouse);
void ConCallerModesPause();
void ConCallerModesResume();
void ConCallerModesOff();
// True while the caller's terminal reports the mouse because the door asked it to.
bool ConCallerMouseOn();

// A flush point: the port's queued bytes go out and the sysop's terminal is brought up to date.
// Every wait, pause and exit starts with one.
void ConFlush();
// A pause of ms milliseconds, after a flush; a lost line ends it early, a termination signal ends
// the program.
void ConDelay(int ms);

void ConsoleReset();

}  // namespace comms
