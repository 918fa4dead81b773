// The call clock and the sysop's status rows: minutes across midnight, every item at its column,
// the key help, and the work window, cursor and colour left as they were.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "comms/ansi.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "comms/sysopkeys.h"
#include "platform/devices.h"
#include "platform/screen.h"
#include "support/comms_reset.h"
#include "support/fakes.h"
#include "support/screenrow.h"

namespace {

using namespace comms;
using platform::LocalScreen;

using support::Row;

// An 80-column row of blanks with each text placed at its 1-based column.
struct Placed {
  int column;
  std::string text;
};
// Column 2 becomes index 1. The row stays 80 long as long as each text fits; one that ran past
// column 80 would lengthen it and the comparison would fail.
std::string Expected(std::initializer_list<Placed> items) {
  std::string row(80, ' ');
  for (const Placed& p : items) row.replace(p.column - 1, p.text.size(), p.text);
  return row;
}

// Starts each test at 12:00:00 with the call clock at zero and the work window on rows 1 to 23,
// the layout that start-up leaves behind.
class StatusLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClock(&clock);
    support::ResetCommsLayer();
    platform::ScreenSetWindow(1, 1, 80, 23);
    clock.Set(12, 0, 0);
    // Has to follow clock.Set, since it takes the present moment as the start of the call.
    StartCallClock();
  }
  void TearDown() override {
    support::ResetCommsLayer();
    platform::SetClock(nullptr);
  }
  // The LL makes the product a 64-bit one, so a large number of minutes cannot overflow an int.
  void Elapse(int minutes) { clock.Advance(minutes * 60000LL); }

  support::FakeClock clock;
};

struct MinutesCase {
  const char* name;
  int startH, startM, startS;
  int elapsedS;     // time that passed
  long long stepS;  // the time of day set forward (or back) on the way, halfway through
  int want;
};

void PrintTo(const MinutesCase& c, std::ostream* os) { *os << c.name; }

class MinutesUsedTest : public StatusLineTest, public ::testing::WithParamInterface<MinutesCase> {};

TEST_P(MinutesUsedTest, CountsWholeMinutesOfTimeThatPassed) {
  const MinutesCase& c = GetParam();
  clock.Set(c.startH, c.startM, c.startS);
  // SetUp has already started the call clock at noon, so it is started again from the case's own
  // time.
  StartCallClock();
  // Half the seconds, in milliseconds: with 300 seconds the clock moves on by 150000 ms before the
  // step and again after it. The step changes the time of day but must not count as time used.
  clock.Advance(c.elapsedS * 500LL);
  clock.StepTimeOfDay(c.stepS * 1000);
  clock.Advance(c.elapsedS * 500LL);
  EXPECT_EQ(MinutesUsed(), c.want);
}

// Minutes are rounded down: 2701 seconds are 45 minutes and 1 second, giving 45, and 100 seconds
// across midnight give 1. When summer time ends, 1200 seconds still make 20 minutes although the
// clock went back by 3600.
const MinutesCase MINUTES_CASES[] = {
    {"NoTime", 12, 0, 0, 0, 0, 0},
    {"FiftyNineSecondsIsNone", 12, 0, 0, 59, 0, 0},
    {"SixtySecondsIsOne", 12, 0, 0, 60, 0, 1},
    {"AcrossMidnight", 23, 59, 30, 100, 0, 1},
    {"AcrossTheHour", 9, 59, 59, 2701, 0, 45},
    // A clock that goes back is no day gone by, and one that jumps ahead uses none of the time.
    {"ClockSetBackTenSeconds", 12, 0, 0, 300, -10, 5},
    {"SummerTimeEnds", 2, 50, 0, 1200, -3600, 20},
    {"ClockSetForwardAnHour", 12, 0, 0, 60, 3600, 1},
    {"ClockSetBackAcrossMidnight", 0, 0, 5, 120, -30, 2},
};

INSTANTIATE_TEST_SUITE_P(Clock, MinutesUsedTest, ::testing::ValuesIn(MINUTES_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusLineTest, TimeLeftGoesNegativeWhenOverstayed) {
  CallerInfo.TimeAllowed = 60;
  Elapse(75);
  EXPECT_EQ(TimeLeft(), -15);
  StatusLine(true);
  // 60 - 75 = -15, and the sign takes the place of the padding in the field of three characters.
  EXPECT_EQ(Row(25).substr(65, 14), "Time Left :-15");
}

TEST_F(StatusLineTest, CallDataAtTheirColumns) {
  CallerInfo.UserName = "JOHN SMITH";
  CallerInfo.SecurityLevel = 255;
  CallerInfo.BaudRate = 2400;
  CallerInfo.TimeAllowed = 45;
  SetStatusText(" Sysop Keys Activated ");
  Elapse(5);
  StatusLine(true);
  // Whole rows are compared, so stray text between the items fails as well. The minutes are
  // right-aligned to three places: 5 used and 45 - 5 = 40 left.
  EXPECT_EQ(Row(24), Expected({{2, "JOHN SMITH "}, {29, " Sysop Keys Activated "}, {66, "Time On  :   5"}}));
  EXPECT_EQ(
      Row(25),
      Expected(
          {{2, "Security Level: 255"}, {33, "[HOME] For Help"}, {52, "(2400)"}, {66, "Time Left : 40"}}));
  for (int y = 24; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(platform::ScreenAttrAt(x, y), 0x70) << x << "," << y;
}

struct SpeedCase {
  const char* name;
  std::int32_t baud;
  std::int16_t security;
  int column;
  std::string speed;
  std::string securityText;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class StatusSpeedTest : public StatusLineTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(StatusSpeedTest, SecondRow) {
  const SpeedCase& c = GetParam();
  CallerInfo.BaudRate = c.baud;
  CallerInfo.SecurityLevel = c.security;
  StatusLine(true);
  std::string row = Row(25);
  // Begins one cell before the text: column 52 is index 51, so the comparison starts at 50 and
  // covers a blank on either side of the speed.
  EXPECT_EQ(row.substr(c.column - 2, c.speed.size() + 2), " " + c.speed + " ");
  EXPECT_EQ(row.substr(1, c.securityText.size() + 1), c.securityText + " ");
}

// Up to five digits the speed starts at column 52, and "(14400)" ends at 58. "(115200)" is one
// character longer and starts at 51, so that it ends at 58 too.
const SpeedCase SPEED_CASES[] = {
    {"Local", 0, 10, 52, "(LOCAL)", "Security Level: 10"},
    {"FourDigits", 2400, 255, 52, "(2400)", "Security Level: 255"},
    {"FiveDigits", 14400, -1, 52, "(14400)", "Security Level: -1"},
    {"SixDigits", 115200, 0, 51, "(115200)", "Security Level: 0"},
};

INSTANTIATE_TEST_SUITE_P(Rows, StatusSpeedTest, ::testing::ValuesIn(SPEED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusLineTest, EmptyStatusTextWritesNothing) {
  CallerInfo.UserName = "X";
  StatusLine(true);
  EXPECT_EQ(Row(24), Expected({{2, "X "}, {66, "Time On  :   0"}}));
}

TEST_F(StatusLineTest, KeyHelpAndBackAgainOnBlankedRows) {
  CallerInfo.UserName = "A VERY LONG USER NAME INDEED";
  StatusLine(true);
  // The clock stands still during the test, so the minutes do not change and these rows can be
  // compared exactly after the key help is switched off.
  std::string callRow1 = Row(24), callRow2 = Row(25);

  SetStatusHelpMode(true);
  StatusLine(true);
  // The name reaches to column 29, while the first help text ends at 20. Without the clearing, the
  // end of the name would still show between them.
  EXPECT_EQ(Row(24),
            Expected({{2, "[F6] Take 5 Minutes"}, {30, "[ALT]+[D] Drop To DOS"}, {65, "[F9] Quit Door"}}));
  EXPECT_EQ(Row(25), Expected({{2, "[F7] Give 5 Minutes"}, {30, "[F10] Chat Mode"}}));

  SetStatusHelpMode(false);
  StatusLine(true);
  EXPECT_EQ(Row(24), callRow1);
  EXPECT_EQ(Row(25), callRow2);
}

// A sysop key's help drawn over another's, over the call data or past column 80 would tell the
// sysop of a key that is not there; one scan code on two keys would leave one of them dead.
TEST_F(StatusLineTest, EverySysopKeysHelpIsShownWholeWhereItBelongs) {
  // A long name, a six-digit speed and the lowest 16-bit security level make the call data take up
  // a lot of room, so a help text placed too close to them is overwritten or overwrites them.
  CallerInfo.UserName = "A VERY LONG USER NAME INDEED";
  CallerInfo.BaudRate = 115200;
  CallerInfo.SecurityLevel = -32768;
  std::set<int> scans;
  for (bool help : {false, true}) {
    SetStatusHelpMode(help);
    StatusLine(true);
    for (const SysopKey& key : SysopKeys()) {
      SCOPED_TRACE(key.Help);
      if (help) {
        // Done in one of the two passes only: in both, each key would meet its own scan code again
        // and fail.
        EXPECT_TRUE(scans.insert(key.Scan).second);
      }
      // Skips keys whose help belongs to the other view of the rows.
      if ((key.On == KeyHelpRows::KeyHelp) != help) continue;
      const std::string text = key.Help;
      ASSERT_TRUE(key.Row == 1 || key.Row == 2);
      ASSERT_GE(key.Column, 1);
      // Row 1 or 2 of a key is screen row 24 or 25. A text that runs past column 80 comes back cut
      // short and does not match.
      EXPECT_EQ(Row(23 + key.Row).substr(static_cast<std::size_t>(key.Column - 1), text.size()), text);
    }
  }
}

TEST_F(StatusLineTest, RedrawWithoutClearLeavesTheOldTail) {
  CallerInfo.UserName = "LONGER NAME";
  StatusLine(true);
  CallerInfo.UserName = "BOB";
  StatusLine(false);
  // "BOB " covers the four letters "LONG" and leaves "ER NAME" standing. RefreshStatusLine must
  // clear the rows first, so nothing of the old name is left after it.
  EXPECT_EQ(Row(24).substr(0, 13), " BOB ER NAME ");
  RefreshStatusLine();
  EXPECT_EQ(Row(24).substr(0, 13), " BOB         ");
}

TEST_F(StatusLineTest, WorkWindowCursorAndColourComeBack) {
  platform::ScreenGotoXY(7, 9);
  LocalScreen.CurrentAttr = 0x1E;
  StatusLine(true);
  EXPECT_EQ(LocalScreen.WinLeft, 1);
  EXPECT_EQ(LocalScreen.WinTop, 1);
  EXPECT_EQ(LocalScreen.WinRight, 80);
  EXPECT_EQ(LocalScreen.WinBottom, 23);
  EXPECT_EQ(platform::ScreenWhereX(), 7);
  EXPECT_EQ(platform::ScreenWhereY(), 9);
  EXPECT_EQ(LocalScreen.CurrentAttr, 0x1E);
  EXPECT_TRUE(LocalScreen.CursorVisible);
  for (int y = 1; y <= 23; ++y) EXPECT_EQ(Row(y), std::string(80, ' ')) << "nothing drawn in the work window";
}

TEST_F(StatusLineTest, AnotherWindowAndItsCursorStayAsFound) {
  // Chat's caller area: rows 12-21, the cursor inside it.
  platform::ScreenSetWindow(1, 12, 80, 21);
  platform::ScreenGotoXY(5, 4);
  StatusLine(false);
  EXPECT_EQ(LocalScreen.WinTop, 12);
  EXPECT_EQ(LocalScreen.WinBottom, 21);
  EXPECT_EQ(LocalScreen.CursorX, 5);
  EXPECT_EQ(LocalScreen.CursorY, 15);
  EXPECT_NE(Row(25).find("Time Left"), std::string::npos);
}

TEST_F(StatusLineTest, CursorShapeIsRememberedOnceAndGivenBack) {
  // The cursor is visible when it is first looked at, and that state is remembered. Hiding it
  // directly further down does not replace what was remembered.
  HideCursor();
  EXPECT_FALSE(LocalScreen.CursorVisible);
  RestoreCursor();
  EXPECT_TRUE(LocalScreen.CursorVisible);
  LocalScreen.CursorVisible = false;  // somebody else hid it
  StatusLine(false);
  EXPECT_TRUE(LocalScreen.CursorVisible) << "the shape found first is the one given back";
}

TEST_F(StatusLineTest, CursorHiddenAtFirstStaysHidden) {
  // Here StatusLine is the first to look at the cursor, so hidden is the state it remembers and
  // gives back.
  LocalScreen.CursorVisible = false;
  StatusLine(true);
  EXPECT_FALSE(LocalScreen.CursorVisible);
}

// Values of four digits or more, and a StatusText too long to centre, stay within their row: the
// two-row window never scrolls, which would move the whole status line up.
TEST_F(StatusLineTest, WideValuesNeverScrollTheStatusRows) {
  CallerInfo.UserName = "JOHN";
  CallerInfo.TimeAllowed = 1100;
  SetStatusText(std::string(200, '='));
  StatusLine(true);
  std::string row1 = Row(24), row2 = Row(25);
  EXPECT_EQ(row1.substr(0, 6), " JOHN ");
  // 6 cells of name, 59 of "=", 14 for the time and a last "=" make 80: the time is drawn over the
  // text, which begins right after the name.
  EXPECT_EQ(row1.substr(6), std::string(59, '=') + "Time On  :   0" + "=")
      << "the text runs to the row's end only";
  EXPECT_EQ(row2.substr(0, 19), " Security Level: 0 ");
  // These 15 characters end in column 80 of the bottom row, the cell where an ordinary write would
  // wrap and scroll the window.
  EXPECT_EQ(row2.substr(65), "Time Left :1100");

  CallerInfo.TimeAllowed = -200;
  StatusLine(true);
  EXPECT_EQ(Row(25).substr(65), "Time Left :-200");
  EXPECT_EQ(Row(24).substr(0, 6), " JOHN ");
}

}  // namespace
