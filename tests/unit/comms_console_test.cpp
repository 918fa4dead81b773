// Console output: the exact bytes the caller receives, and what the same operations do to the
// local screen.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comms/ansi.h"
#include "comms/console.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "platform/devices.h"
#include "platform/screen.h"
#include "support/comms_reset.h"
#include "support/fakes.h"

namespace {

using namespace comms;
using platform::LocalScreen;

// A blank row gives an empty string: find_last_not_of then returns npos, and npos + 1 wraps round
// to 0. Trailing blanks that were really written are dropped too, so this cannot tell them from
// untouched cells.
std::string RowText(int y) {
  char buf[platform::SCREEN_COLS];
  std::string r(platform::ScreenRowChars(y, buf));
  return r.substr(0, r.find_last_not_of(' ') + 1);
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClock(&clock);
    platform::SetKeyboard(&keyboard);
    support::ResetCommsLayer();
    // The work window ends at row 23, so row 24 stays outside it; the tests on scrolling, clearing
    // and out-of-window moves depend on that edge.
    platform::ScreenSetWindow(1, 1, 80, 23);
    StartCallClock();
  }
  void TearDown() override {
    support::ResetCommsLayer();
    // The fakes are members of the fixture and die with it, so the platform must not keep pointing
    // at them. The reset comes first, while both are still installed.
    platform::SetKeyboard(nullptr);
    platform::SetClock(nullptr);
  }
  // A remote call at 2400 bps on a fake line.
  void Remote(bool ansi) {
    auto device = std::make_unique<support::FakeSerial>();
    // The port takes ownership of the device in the next line, so this is a borrowed pointer, good
    // only while the port still holds that device.
    serial = device.get();
    PortUseDevice(std::move(device));
    CallerInfo.ComPort = 1;
    PortOpen(1);
    // A rate other than zero is what makes the call remote; with 0 the console draws locally and
    // sends nothing.
    CallerInfo.BaudRate = 2400;
    CallerInfo.AnsiGraphics = ansi;
  }
  // What reached the caller.
  std::string Sent() {
    // Console writes are queued, so they must be flushed before the device has them. The text is
    // not cleared afterwards: a second call returns everything since the device was made, not just
    // what is new.
    PortFlush();
    return serial->Sent;
  }

  support::FakeClock clock;
  support::FakeKeyboard keyboard;
  support::FakeSerial* serial = nullptr;
};

// ---- golden bytes at the caller ----

struct BytesCase {
  const char* name;
  bool ansi;
  std::uint8_t attr;  // CurrentAttr before
  // Kept as a function because the table is built before any fixture exists; it may run only after
  // the test has opened the line and set the colour.
  std::function<void()> run;
  // A std::string rather than a char pointer, so that a case can expect a zero byte by giving its
  // length.
  std::string want;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class ConsoleBytesTest : public ConsoleTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(ConsoleBytesTest, CallerReceives) {
  const BytesCase& c = GetParam();
  Remote(c.ansi);
  // Set directly and not through ConSetColor, which would put a colour sequence in front of the
  // bytes under test.
  LocalScreen.CurrentAttr = c.attr;
  c.run();
  EXPECT_EQ(Sent(), c.want);
}

// Colours are given in screen numbering and come out in ANSI numbering, where red and blue trade
// places. For ConSetColor(11, 9), background 9 is 8 + 1, giving blink (5) and blue (44);
// foreground 11 is 8 + 3, giving bold (1) and cyan (36).
const BytesCase BYTES_CASES[] = {
    {"WhiteOnBlack", true, 7, [] { ConSetColor(15, 0); }, "\x1b[0;1;37;40m"},
    {"BlackOnGrey", true, 7, [] { ConSetColor(0, 7); }, "\x1b[0;30;47m"},
    {"YellowOnBlue", true, 7, [] { ConSetColor(14, 1); }, "\x1b[0;1;33;44m"},
    {"BlinkComesBeforeBold", true, 7, [] { ConSetColor(11, 9); }, "\x1b[0;5;1;36;44m"},
    {"GotoRowFirst", true, 7, [] { ConGotoXY(1, 23); }, "\x1b[23;1H"},
    {"GotoOutsideLocalWindowStillSent", true, 7, [] { ConGotoXY(1, 24); }, "\x1b[24;1H"},
    {"GotoTwoDigits", true, 7, [] { ConGotoXY(40, 12); }, "\x1b[12;40H"},
    {"LineEndRestoresColour", true, 0x1E, [] { ConWriteLn(""); }, "\x1b[0;37;40m\r\n\x1b[0;1;33;44m"},
    {"LineWithText", true, 7, [] { ConWriteLn("hi"); }, "hi\x1b[0;37;40m\r\n\x1b[0;37;40m"},
    {"NegativeNumber", true, 7, [] { ConWriteInt(-5); }, "-5"},
    {"Zero", true, 7, [] { ConWriteInt(0); }, "0"},
    {"SmallestNumber", true, 7, [] { ConWriteInt(-32768); }, "-32768"},
    {"ClearScreenHomes", true, 7, [] { ConClearScreen(); }, "\x1b[2J\x1b[H"},
    {"EveryByteUnchanged", true, 7, [] { ConWrite(std::string("\xfe\x00\x1a\xff\x11", 5)); },
     std::string("\xfe\x00\x1a\xff\x11", 5)},
    {"NoAnsiColourSendsNothing", false, 7, [] { ConSetColor(14, 1); }, ""},
    {"NoAnsiGotoSendsNothing", false, 7, [] { ConGotoXY(5, 5); }, ""},
    {"NoAnsiClearIsFormFeed", false, 7, [] { ConClearScreen(); }, "\x0c"},
    {"NoAnsiLineIsPlain", false, 0x1E, [] { ConWriteLn("abc"); }, "abc\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Golden, ConsoleBytesTest, ::testing::ValuesIn(BYTES_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The high half of the attribute is the background and the low half the foreground. 0x4C splits
// into 4, red, sent as 41, and 12 = 8 + 4, bold red, sent as 1;31. Each code starts with 0, so
// blink or bold left over from an earlier colour cannot leak in.
TEST_F(ConsoleTest, ColourCodeForEveryAttributeNamesBothColours) {
  EXPECT_EQ(AnsiColorCode(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(AnsiColorCode(0x00), "\x1b[0;30;40m");
  EXPECT_EQ(AnsiColorCode(0xFF), "\x1b[0;5;1;37;47m");
  EXPECT_EQ(AnsiColorCode(0x4C), "\x1b[0;1;31;41m");
  EXPECT_EQ(AnsiColorCode(0x36), "\x1b[0;33;46m");
}

TEST_F(ConsoleTest, LongestStringPassesWholeToBothSides) {
  Remote(true);
  std::string s;
  for (int i = 0; i < 255; ++i) s += static_cast<char>('A' + i % 26);
  ConWrite(s);
  EXPECT_EQ(Sent(), s);
  // 255 characters fill three rows of 80 and 15 columns of the fourth. The text has no blanks, so
  // RowText trims nothing from it.
  EXPECT_EQ(RowText(1) + RowText(2) + RowText(3) + RowText(4), s);
}

TEST_F(ConsoleTest, LocalCallSendsNothingButDrawsEverything) {
  Remote(true);
  // Changed only after the line is open: the device is there and ANSI is on, so the rate alone
  // must keep the bytes back.
  CallerInfo.BaudRate = 0;
  ConSetColor(14, 1);
  ConWrite("abc");
  ConGotoXY(1, 5);
  ConWriteLn("x");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(RowText(1), "abc");
  EXPECT_EQ(platform::ScreenAttrAt(1, 1), 0x1E);
  EXPECT_EQ(RowText(5), "x");
  EXPECT_EQ(LocalScreen.CurrentAttr, 0x1E);
}

// ---- the local side of the same operations ----

TEST_F(ConsoleTest, ColourAndCursorReachTheLocalScreenThroughTheInterpreter) {
  ConSetColor(12, 9);
  // 9 * 16 + 12 = 0x9C. The background keeps its blink bit, so ConBackground gives back 9 and not
  // 1.
  EXPECT_EQ(LocalScreen.CurrentAttr, 0x9C);
  EXPECT_EQ(ConForeground(), 12);
  EXPECT_EQ(ConBackground(), 9);
  ConGotoXY(30, 10);
  EXPECT_EQ(platform::ScreenWhereX(), 30);
  EXPECT_EQ(platform::ScreenWhereY(), 10);
  ConGotoXY(1, 24);
  // The move is ignored, not clamped to row 23, although the caller is still sent it.
  EXPECT_EQ(platform::ScreenWhereY(), 10) << "row 24 is outside the local work window";
}

TEST_F(ConsoleTest, WithoutAnsiColourAndCursorChangeNothingLocally) {
  CallerInfo.AnsiGraphics = false;
  LocalScreen.CurrentAttr = 0x1E;
  platform::ScreenGotoXY(4, 4);
  ConSetColor(7, 0);
  ConGotoXY(10, 10);
  EXPECT_EQ(LocalScreen.CurrentAttr, 0x1E);
  EXPECT_EQ(platform::ScreenWhereX(), 4);
  EXPECT_EQ(platform::ScreenWhereY(), 4);
}

TEST_F(ConsoleTest, LineEndScrollsInABlankLineOfLightGrey) {
  ConSetColor(14, 1);
  // Row 23 is the last of the window, so the line end has to scroll and "last" moves up to row 22.
  ConGotoXY(1, 23);
  ConWriteLn("last");
  EXPECT_EQ(RowText(22), "last");
  EXPECT_EQ(platform::ScreenAttrAt(1, 22), 0x1E);
  EXPECT_EQ(platform::ScreenAttrAt(1, 23), 0x07) << "the scrolled-in row takes the line end's colour";
  EXPECT_EQ(LocalScreen.CurrentAttr, 0x1E);
  EXPECT_EQ(RowText(24), "") << "the status rows do not scroll with the work window";
}

TEST_F(ConsoleTest, ClearScreenClearsWindowAndRedrawsStatusRows) {
  for (bool ansi : {true, false}) {
    CallerInfo.AnsiGraphics = ansi;
    CallerInfo.UserName = "JOHN SMITH";
    ConWrite("junk");
    ConClearScreen();
    EXPECT_EQ(RowText(1), "") << ansi;
    EXPECT_EQ(platform::ScreenWhereX(), 1);
    EXPECT_EQ(platform::ScreenWhereY(), 1);
    EXPECT_EQ(RowText(24).substr(0, 11), " JOHN SMITH") << ansi;
    EXPECT_EQ(platform::ScreenAttrAt(2, 24), 0x70);
  }
}

// Every clear the caller gets is followed by a home, once, however the writes and the flushes cut
// the bytes; what a write held back goes out at the end.
TEST_F(ConsoleTest, EveryClearTheCallerGetsIsHomedOnce) {
  struct ClearCase {
    const char* Name;
    std::vector<std::string> Writes;  // each one flushed
    std::string Want;
  };
  const std::string homed = "\x1b[2J\x1b[H";
  using namespace std::string_literals;
  // After a clear, bytes that could begin a home are held until they are decided. In
  // ClearAfterAHalfHome the second clear shows that the held "\x1b[" was no home, so a home is put
  // in before those two bytes go out. In OtherMoves "\x1b[1;1H" does not count as a home, so one
  // is still added.
  const ClearCase cases[] = {
      {"ArtsOwnClear", {"ab\x1b[2Jcd"s}, "ab"s + homed + "cd"s},
      {"HomedAlready", {homed + "cd"s}, homed + "cd"s},
      {"ClearSplit", {"\x1b"s, "["s, "2"s, "J"s, "cd"s}, homed + "cd"s},
      {"HomeSplit", {"\x1b[2J\x1b"s, "["s, "Hcd"s}, homed + "cd"s},
      {"TwoClears", {"\x1b[2J\x1b[2Jx"s}, homed + homed + "x"s},
      {"ClearAfterAHalfHome", {"\x1b[2J\x1b[\x1b[2J"s}, homed + "\x1b["s + homed},
      {"OtherMoves", {"\x1b[2J\x1b[1;1H\x1b[2;5H\x1b[J\x1b[2K"s}, homed + "\x1b[1;1H\x1b[2;5H\x1b[J\x1b[2K"s},
      {"HeldAtTheEnd", {"\x1b[2J\x1b["s}, homed + "\x1b["s},
  };
  // The close ends the device; what it got is kept here.
  struct KeptSerial : support::FakeSerial {
    std::string* Kept = nullptr;
    long Write(const std::uint8_t* buf, std::size_t n) override {
      long k = FakeSerial::Write(buf, n);
      *Kept = Sent;
      return k;
    }
  };
  for (const ClearCase& c : cases) {
    support::ResetCommsLayer();
    // Declared before the device, which writes through a pointer to it, and still alive when
    // PortClose ends that device.
    std::string kept;
    auto device = std::make_unique<KeptSerial>();
    device->Kept = &kept;
    PortUseDevice(std::move(device));
    CallerInfo.ComPort = 1;
    PortOpen(1);
    CallerInfo.BaudRate = 2400;
    CallerInfo.AnsiGraphics = true;
    for (const std::string& w : c.Writes) {
      ConWrite(Text(w));
      ConFlush();
    }
    // Must come before the comparison, because the close is what releases bytes still held, as in
    // HeldAtTheEnd.
    PortClose();
    EXPECT_EQ(kept, c.Want) << c.Name;
  }
  // The sysop's screen homes on the clear itself: both sides now agree where the art goes on.
  support::ResetCommsLayer();
  Remote(true);
  ConWrite("\x1b[5;5Hx\x1b[2Jy");
  EXPECT_EQ(RowText(5), "");
  EXPECT_EQ(RowText(1), "y");
}

// The caller's cursor and mouse: for an ANSI caller on a remote call only, to the caller only;
// chat and the shell (one inside the other) pause them once, and the end gives back what is on.
TEST_F(ConsoleTest, TheCallersModesReachAnAnsiCallerOnlyAndComeBackOnce) {
  const std::string on = "\x1b[?25l\x1b[?1000h\x1b[?1006h", off = "\x1b[?1006l\x1b[?1000l\x1b[?25h";
  for (bool ansi : {true, false}) {
    support::ResetCommsLayer();
    Remote(ansi);
    const platform::Screen before = platform::LocalScreen;
    ConCallerModesOn(true);
    EXPECT_EQ(ConCallerMouseOn(), ansi);
    ConCallerModesPause();
    ConCallerModesPause();
    EXPECT_FALSE(ConCallerMouseOn());
    // Pauses are counted: this takes the depth from two to one, so nothing is sent yet. The later
    // resume reaches zero, but by then the modes have been ended and there is nothing to give
    // back.
    ConCallerModesResume();
    EXPECT_EQ(Sent(), ansi ? on + off : "");
    ConCallerModesOff();  // the end, inside the chat: the modes are off already
    ConCallerModesResume();
    ConCallerModesOff();
    EXPECT_EQ(Sent(), ansi ? on + off : "");
    // The mode sequences must leave no trace in the local cells.
    EXPECT_EQ(std::memcmp(before.Cells, platform::LocalScreen.Cells, platform::SCREEN_BYTES), 0);
  }
  support::ResetCommsLayer();
  Remote(true);
  // Without the mouse only the cursor is hidden, and the end undoes just that.
  ConCallerModesOn(false);
  ConCallerModesOff();
  EXPECT_EQ(Sent(), "\x1b[?25l\x1b[?25h");
}

TEST_F(ConsoleTest, DelayFlushesBeforeItPauses) {
  Remote(true);
  ConWrite("bye");
  ConDelay(1000);
  // Looks at the device directly, since the Sent helper would flush by itself and hide a missing
  // flush in ConDelay.
  EXPECT_EQ(serial->Sent, "bye");
  EXPECT_GE(clock.SleptMs, 1000);
}

TEST_F(ConsoleTest, WritesAreQueuedUntilAFlushPoint) {
  Remote(true);
  ConWrite("abc");
  ConWrite("def");
  EXPECT_EQ(serial->Sent, "");
  ConFlush();
  EXPECT_EQ(serial->Sent, "abcdef");
  // Both queued writes leave together in one device write.
  EXPECT_EQ(serial->Writes, 1);
}

}  // namespace
