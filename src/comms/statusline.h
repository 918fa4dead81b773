// The call clock and the sysop's two status rows (24-25), drawn on the local screen only.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "platform/devices.h"

namespace comms {

extern common::Text StatusText;
extern bool StatusHelpMode;
extern std::int16_t SavedCursorShape;

// The second of the day of t, and of now: 0-86399.
long SecondsOfDay(const platform::TimeOfDay& t);
long SecondsOfDay();
// Seconds from second of the day `since` to now, counting across midnight.
long SecondsSince(long since);
// Whole minutes since StartTime, across midnight.
std::int16_t MinutesUsed();
// TimeAllowed - MinutesUsed(), 16-bit; 0 or less = time is up.
std::int16_t TimeLeft();
void StatusLine(bool clear);
void RefreshStatusLine();
void HideCursor();
void RestoreCursor();

void StatusLineReset();

}  // namespace comms
