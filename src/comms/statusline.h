// The call clock and the sysop's two status rows (24-25), drawn on the local screen only.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "platform/devices.h"

namespace comms {

extern common::Text StatusText;
extern bool StatusHelpMode;
extern std::int16_t SavedCursorShape;

// Milliseconds on the call clock, which never steps back or forward with the time of day: the
// only clock time used, idle time and the status line's minute are measured on.
long long CallClockMs();
// Whole seconds from the call-clock mark `sinceMs` to now.
long SecondsSince(long long sinceMs);
// Starts the call's clock now: StartTime (the time of day) and StartClockMs.
void StartCallClock();
// Whole minutes since the call clock started.
std::int16_t MinutesUsed();
// TimeAllowed - MinutesUsed(), 16-bit; 0 or less = time is up.
std::int16_t TimeLeft();
void StatusLine(bool clear);
void RefreshStatusLine();
void HideCursor();
void RestoreCursor();

void StatusLineReset();

}  // namespace comms
