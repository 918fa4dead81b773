#include "comms/statusline.h"

#include <algorithm>

#include "common/strings.h"
#include "comms/startup.h"
#include "comms/sysopkeys.h"
#include "platform/devices.h"
#include "platform/screen.h"

namespace comms {

namespace {

using common::Text;

struct StatusLineRecord {
  Text StatusText;
  bool StatusHelpMode = false;
  // The local cursor's shape as found the first time the status line hid it; -1 not yet read.
  std::int16_t SavedCursorShape = -1;
};
StatusLineRecord Status;

constexpr std::uint8_t STATUS_ATTR = 0x70;
constexpr int STATUS_TOP = 24, STATUS_BOTTOM = 25;

// Cursor shapes as the PC video BIOS gives them: bit 13 switches the cursor off.
constexpr std::int16_t SHAPE_HIDDEN = 0x2000;
constexpr std::int16_t SHAPE_UNDERLINE = 0x0607;

// n padded on the left with blanks to 3 characters; a longer number keeps all its characters.
Text Pad3(std::int32_t n) {
  Text digits = common::DecimalText(n);
  Text out;
  for (std::size_t i = digits.size(); i < 3; ++i) out += ' ';
  return out + digits;
}

// Writes text at column x of status row `row` (1 or 2) and never past column 80 of that row: a
// text that ran on would wrap into the other row or, on the last row, scroll the two-row window
// and move the whole status line up. A column below 1 is ignored by the move, as on the PC
// console, and the text then follows what was written before.
void PutAt(int x, int row, const Text& text) {
  platform::ScreenGotoXY(x, row);
  int column = platform::ScreenWhereX();
  std::size_t room = static_cast<std::size_t>(platform::SCREEN_COLS - column + 1);
  std::string_view s = text.view().substr(0, std::min(room, text.size()));
  if (s.size() < room) {
    platform::ScreenWrite(s);
    return;
  }
  // The byte for column 80 is placed without the console's wrap, which would scroll the window.
  platform::ScreenWrite(s.substr(0, s.size() - 1));
  platform::ScreenPutCell(platform::SCREEN_COLS, platform::ScreenCursorY(),
                          static_cast<std::uint8_t>(s.back()), platform::ScreenAttr());
}

// The help of the sysop keys that are shown on `rows`.
void DrawKeyHelp(KeyHelpRows rows) {
  for (const SysopKey& key : SysopKeys())
    if (key.On == rows) PutAt(key.Column, key.Row, key.Help);
}

void DrawCallData() {
  PutAt(2, 1, CallerInfo.UserName + " ");
  if (!Status.StatusText.empty())
    PutAt(40 - static_cast<int>(Status.StatusText.size() / 2), 1, Status.StatusText);
  PutAt(66, 1, Text("Time On  : ") + Pad3(MinutesUsed()));
  PutAt(2, 2, Text("Security Level: ") + common::DecimalText(CallerInfo.SecurityLevel));
  DrawKeyHelp(KeyHelpRows::CallData);
  Text speed =
      CallerInfo.BaudRate != 0 ? Text("(") + common::DecimalText(CallerInfo.BaudRate) + ")" : Text("(LOCAL)");
  PutAt(55 - static_cast<int>(speed.size() / 2), 2, speed);
  PutAt(66, 2, Text("Time Left :") + Pad3(TimeLeft()));
}

// Our console has a visible cursor or none; the shapes stand for those two states.
std::int16_t ReadCursorShape() { return platform::ScreenCursorVisible() ? SHAPE_UNDERLINE : SHAPE_HIDDEN; }
void SetCursorShape(std::int16_t shape) { platform::ScreenSetCursorVisible((shape & SHAPE_HIDDEN) == 0); }

}  // namespace

long long CallClockMs() { return platform::Clock().MonotonicMs(); }

long SecondsSince(long long sinceMs) { return static_cast<long>((CallClockMs() - sinceMs) / 1000); }

// StartTime keeps the time of day the call began; what the call uses is counted on a clock that
// never steps, so the end of summer time, or a clock set back or forward mid-call, changes
// neither the time left nor the idle count. A call across midnight needs no rule of its own.
void StartCallClock() { StartTime = StartTimeRecord{platform::Clock().Now(), CallClockMs()}; }

// Whole minutes since the call clock started; a part minute counts as 0.
std::int16_t MinutesUsed() { return static_cast<std::int16_t>(SecondsSince(StartTime.ClockMs) / 60); }

// TimeAllowed - MinutesUsed(), 16-bit; negative once the caller has overstayed.
std::int16_t TimeLeft() { return static_cast<std::int16_t>(CallerInfo.TimeAllowed - MinutesUsed()); }

// Rows 24-25 redrawn in black on light grey (blanked first when clear); afterwards the window, the
// cursor, its visibility and CurrentAttr are as they were, so a split screen (chat) keeps its areas.
void StatusLine(bool clear) {
  HideCursor();
  const platform::ScreenPen pen = platform::ScreenSavePen();

  platform::ScreenSetWindow(1, STATUS_TOP, platform::SCREEN_COLS, STATUS_BOTTOM);
  platform::ScreenSetAttr(STATUS_ATTR);
  if (clear) platform::ScreenClearWindow();
  if (Status.StatusHelpMode)
    DrawKeyHelp(KeyHelpRows::KeyHelp);
  else
    DrawCallData();

  platform::ScreenRestorePen(pen);
  RestoreCursor();
}

// The status rows redrawn on blanked rows, showing a new StatusText.
void RefreshStatusLine() { StatusLine(true); }

// The local cursor is invisible; its shape is remembered the first time.
void HideCursor() {
  if (Status.SavedCursorShape == -1) Status.SavedCursorShape = ReadCursorShape();
  SetCursorShape(SHAPE_HIDDEN);
}

// The local cursor gets back the shape it had when first remembered.
void RestoreCursor() {
  if (Status.SavedCursorShape == -1) Status.SavedCursorShape = ReadCursorShape();
  SetCursorShape(Status.SavedCursorShape);
}

const Text& StatusText() { return Status.StatusText; }

void SetStatusText(const Text& text) { Status.StatusText = text; }

bool StatusHelpMode() { return Status.StatusHelpMode; }

void SetStatusHelpMode(bool on) { Status.StatusHelpMode = on; }

// Empty StatusText, call data shown, cursor shape not yet remembered.
void StatusLineReset() { Status = StatusLineRecord{}; }

}  // namespace comms
