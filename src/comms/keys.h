// Key input: the one wait of the door, watching carrier, inactivity and time, serving sysop keys.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "comms/wait.h"

namespace comms {

// The key bytes the door gives a meaning of its own.
inline constexpr std::uint8_t KEY_BACKSPACE = 8;
inline constexpr std::uint8_t KEY_ENTER = 13;
inline constexpr std::uint8_t KEY_ESC = 27;

std::uint8_t ConGetKey();

// What the caller's mouse did, as its terminal reported it: a press of a button (a turn of the
// wheel is a press of its own), in the caller's cells. Releases and motion are none of these.
enum class CallerMouseKind { Left, Middle, Right, WheelUp, WheelDown };
struct CallerMouseReport {
  CallerMouseKind Kind = CallerMouseKind::Left;
  int Column = 0, Row = 0;  // 1-based
};

// What a key wait hands up besides a key, when its caller asks: a door-level event is never
// dressed up as a key.
enum class InputKind {
  Key,       // Key holds the key
  Handed,    // a registered wait source handed a code up (Handed says which)
  LineLost,  // the caller's line is gone; nothing was shown, the call goes on until the caller ends it
  Mouse,     // the caller's mouse (Mouse says what it did)
};
struct KeyInput {
  InputKind Kind = InputKind::Key;
  std::uint8_t Key = 0;
  HandedCode Handed;
  CallerMouseReport Mouse;
};
struct KeyWaitOptions {
  bool Handed = false;    // end the wait with a code a registered source hands up
  bool LineLost = false;  // a lost line is handed up instead of ending the call
  bool Mouse = false;     // the door asked the caller's terminal for mouse reports: a press is handed up
};
// ConGetKey with the way up: the same wait, the same limits and sysop keys, and with the options
// the events they name instead of a key or the end of the call.
KeyInput ConGetInput(const KeyWaitOptions& options);
std::uint8_t ReadLocalKey();
// What the caller's next bytes are, once the receive ring holds one: a key (a keypad key in keypad
// mode, ESC O and a letter with its rest waited for briefly, as the one key it stands for), a
// mouse press, or nothing: a report of the terminal (the cursor's position, the mouse's), whole
// or malformed, is taken out and never read as keys, and the start of one stays in the ring
// until the rest comes.
enum class RemoteKind { Key, Mouse, Nothing };
struct RemoteInput {
  RemoteKind Kind = RemoteKind::Nothing;
  std::uint8_t Key = 0;
  CallerMouseReport Mouse;
};
RemoteInput ReadRemoteInput();
// Sets what a wait for the caller's input watches: the ring's bytes, or, while all they hold is
// the start of a report, the next bytes to come in (the wait's LineInput).
void WatchRemote(WaitSet& what);
common::Text ConReadLine();

// Blocks for the next byte of the local keyboard (extended keys as 0, then the scan code), after a
// flush. Returns -1 when the keyboard reports end of input, so no wait can hang on a closed
// terminal. A termination signal ends the program.
int LocalWaitKey();
// Ends the call from row 23 with the message (yellow with ANSI), a pause when asked, exit code 0.
[[noreturn]] void EndCall(const common::Text& message, bool pause);
// The key wait's tests after a sysop key: a lost line ends the call with the carrier message, time
// used up with "Sorry, your time has expired!".
void EndCallIfLineLostOrTimeUp();
// Ends the call with the carrier message, as a lost line does.
[[noreturn]] void EndCallLineLost();

void KeysReset();

}  // namespace comms
