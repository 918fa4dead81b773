// The door's main program and its menu loop.
#pragma once

#include <cstdint>

namespace door {

struct DoorStateRecord {
  std::uint8_t LastKey = 0;           // the key handled in the current pass of the menu loop
  std::int16_t StartTimeLeft = 0;     // TimeLeft taken right after DOOR.SYS was read
  std::int16_t StartTimeAllowed = 0;  // TimeAllowed then, before any sysop key changed it
  // The menu is painted without a call (glimbar --paint): there is no caller's record, so
  // ReadUserRecord leaves UserRecord blank (no mail waiting) and opens no file.
  bool NoCallerRecord = false;
  std::int16_t UserRecordNumber = 0;  // the caller's USERS.DAT record: 0-32767, or NO_USER_RECORD
};

extern DoorStateRecord DoorState;

// Start-up of the door proper through the hand-off; always ends the program through ExitDoor.
[[noreturn]] void DoorMain();
// Moves the bar by the caller's keys until ENTER, then writes DoitMenu for the chosen button and,
// when the sysop changed the caller's time, saves the caller's minutes.
void MenuLoop();

// What a caller sees before the first key: the cleared screen, the menu, the bar on the default
// button and the status bar, painted exactly as DoorMain and MenuLoop paint them.
void PaintFirstScreen();

// True for the keys a remote call lets through to the menu loop.
bool RemoteMenuKey(std::uint8_t key);

void DoorMainReset();

}  // namespace door
