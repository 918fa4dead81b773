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

extern bool InChat;

std::uint8_t ConGetKey();

// What a key wait hands up besides a key, when its caller asks: a door-level event is never
// dressed up as a key.
enum class InputKind {
  Key,       // Key holds the key
  Handed,    // a registered wait source handed a code up (Handed says which)
  LineLost,  // the caller's line is gone; nothing was shown, the call goes on until the caller ends it
};
struct KeyInput {
  InputKind Kind = InputKind::Key;
  std::uint8_t Key = 0;
  HandedCode Handed;
};
struct KeyWaitOptions {
  bool Handed = false;    // end the wait with a code a registered source hands up
  bool LineLost = false;  // a lost line is handed up instead of ending the call
};
// ConGetKey with the way up: the same wait, the same limits and sysop keys, and with the options
// the events they name instead of a key or the end of the call.
KeyInput ConGetInput(const KeyWaitOptions& options);
std::uint8_t ReadLocalKey();
// The caller's next key, once the receive ring holds a byte: a keypad key in keypad mode (ESC O
// and a letter, its rest waited for briefly) comes as the one key it stands for.
std::uint8_t ReadRemoteKey();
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
