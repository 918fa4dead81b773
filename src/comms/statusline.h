// The call clock and the sysop's two status rows (24-25), drawn on the local screen only.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "platform/devices.h"

namespace comms {

// The door's text centred on the first status row ("" = none); only the door changes it, and the
// next StatusLine shows it.
const common::Text& StatusText();
void SetStatusText(const common::Text& text);
// False: the status rows show the call data; true: the sysop's keys.
bool StatusHelpMode();
void SetStatusHelpMode(bool on);

// Milliseconds on the call clock, which never steps back or forward with the time of day: the
// only clock time used, idle time and the status line's minute are measured on.
long long CallClockMs();
// Whole seconds from the call-clock mark `sinceMs` to now.
long SecondsSince(long long sinceMs);
// Starts the call's clock now: StartTime (the time of day, and the call clock's ClockMs).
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
