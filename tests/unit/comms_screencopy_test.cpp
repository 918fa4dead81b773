// Screen areas saved and put back, and a saved screen repainted: the caller's bytes and the local
// cells.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "comms/console.h"
#include "comms/port.h"
#include "comms/screencopy.h"
#include "comms/startup.h"
#include "platform/screen.h"
#include "support/comms_reset.h"
#include "support/fakes.h"

namespace {

using namespace comms;
using platform::LocalScreen;

// Runs on a fake clock with the window set to rows 1 to 23, so the status rows lie outside it. No
// port is open until a test calls Remote(); tests of the local copy alone do without one.
class ScreenCopyTest : public ::testing::Test {
 protected:
  support::FakeClock clock;
  // Borrowed from the device that the port owns; null until Remote() runs.
  support::FakeSerial* serial = nullptr;
  void SetUp() override {
    support::ResetCommsLayer();
    platform::SetClock(&clock);
    platform::ScreenSetWindow(1, 1, 80, 23);
  }
  void TearDown() override {
    support::ResetCommsLayer();
    platform::SetClock(nullptr);
  }
  void Remote(bool ansi) {
    auto device = std::make_unique<support::FakeSerial>();
    serial = device.get();
    PortUseDevice(std::move(device));
    CallerInfo.BaudRate = 2400;
    CallerInfo.AnsiGraphics = ansi;
    PortOpen(1);
  }
  static void Put(std::uint8_t* copy, int x, int y, char c, std::uint8_t attr) {
    // A cell is two bytes, character then attribute, in rows of 160, with x and y counted from 1:
    // column 10 of row 5 lands at 4 * 160 + 18 = 658 and its attribute at 659.
    copy[(y - 1) * 160 + (x - 1) * 2] = static_cast<std::uint8_t>(c);
    copy[(y - 1) * 160 + (x - 1) * 2 + 1] = attr;
  }
  // A copy of blanks in attribute 7.
  static void Blank(std::uint8_t* copy) {
    for (int i = 0; i < SCREEN_COPY_BYTES; i += 2) copy[i] = ' ', copy[i + 1] = 7;
  }
};

TEST_F(ScreenCopyTest, AnAreaGoesOutRowAfterRowAndComesBack) {
  platform::ScreenGotoXY(3, 2);
  LocalScreen.CurrentAttr = 0x1E;
  platform::ScreenWrite("abcd");
  platform::ScreenGotoXY(3, 3);
  platform::ScreenWrite("efgh");
  // Two rows of three columns at two bytes a cell, 12 bytes with no gap between the rows. The text
  // starts in column 3, so column 4 holds 'b' and 'f'.
  std::uint8_t area[2 * 3 * 2];
  SaveScreenArea(4, 2, 6, 3, area);
  // The literals are split because a hex escape takes in as many hex digits as follow: "\x1ec"
  // would be one escape.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area), sizeof area), std::string("b\x1e"
                                                                                 "c\x1e"
                                                                                 "d\x1e"
                                                                                 "f\x1e"
                                                                                 "g\x1e"
                                                                                 "h\x1e"));
  platform::ScreenClearWindow();
  RestoreScreenArea(4, 2, 6, 3, area);
  EXPECT_EQ(platform::ScreenCharAt(4, 2), 'b');
  EXPECT_EQ(platform::ScreenCharAt(6, 3), 'h');
  EXPECT_EQ(platform::ScreenAttrAt(6, 3), 0x1E);
  EXPECT_EQ(platform::ScreenCharAt(3, 2), ' ');
  // Off the screen or the wrong way round: nothing is copied either way.
  std::memset(area, 0x55, sizeof area);
  // Column 81, swapped corners and column 0 in turn. An untouched area keeps its 0x55, and a
  // restore that went ahead would paint 'U' in the top left corner.
  SaveScreenArea(79, 1, 81, 1, area);
  SaveScreenArea(6, 3, 4, 2, area);
  RestoreScreenArea(0, 1, 2, 2, area);
  EXPECT_EQ(area[0], 0x55);
  EXPECT_EQ(platform::ScreenCharAt(1, 1), ' ');
}

TEST_F(ScreenCopyTest, TheWholeScreenCopyIsTheScreenItself) {
  platform::ScreenGotoXY(80, 23);
  platform::ScreenWriteByte('z');
  std::uint8_t copy[SCREEN_COPY_BYTES];
  SaveScreenArea(1, 1, 80, 25, copy);
  EXPECT_EQ(std::memcmp(copy, LocalScreen.Cells, SCREEN_COPY_BYTES), 0);
}

TEST_F(ScreenCopyTest, RepaintSendsEveryCellWithAColourAtEachChange) {
  std::uint8_t copy[SCREEN_COPY_BYTES];
  Blank(copy);
  Put(copy, 1, 1, 'A', 0x1F);
  Put(copy, 2, 1, 'B', 0x1F);
  Put(copy, 80, 23, 'Z', 0x4E);  // past column 78 of row 23: never sent
  // Each call starts from a fresh layer and device, so the result holds one repaint. The flush has
  // to come before Sent is read, as output may still wait in the port.
  auto sent = [&](bool ansi) {
    support::ResetCommsLayer();
    Remote(ansi);
    RepaintFromCopy(copy);
    PortFlush();
    return serial->Sent;
  };
  // A and B share 0x1F, so one sequence covers both. Then come 78 blanks to end row 1, 21 full
  // rows and 78 columns of row 23: 22 * 80 + 78 = 1838 characters in total.
  EXPECT_EQ(sent(true),
            "\x1b[0;1;37;44mAB\x1b[0;37;40m" + std::string(78 + 80 * 21, ' ') + std::string(78, ' '));
  // Without ANSI: the characters only.
  EXPECT_EQ(sent(false), "AB" + std::string(22 * 80 + 78 - 2, ' '));
  // A first cell in attribute 0 sends no colour before it (the cleared terminal's is taken as 0).
  Put(copy, 1, 1, 'A', 0x00);
  // B still has 0x1F, so its colour follows A at once.
  EXPECT_EQ(sent(true).substr(0, 2), "A\x1b");
}

TEST_F(ScreenCopyTest, RepaintFromCopyPaintsBothSides) {
  for (bool ansi : {true, false}) {
    support::ResetCommsLayer();
    platform::ScreenSetWindow(1, 1, 80, 23);
    Remote(ansi);
    std::uint8_t copy[SCREEN_COPY_BYTES];
    Blank(copy);
    Put(copy, 10, 5, '\x1b', 0x1F);  // a glyph locally, the byte itself to the caller
    Put(copy, 1, 24, 'S', 0x70);     // the status rows are not part of a repaint
    // Differs from the attributes in the copy, so the checks below tell whether a cell took the
    // copied colour or the current one.
    LocalScreen.CurrentAttr = 0x02;
    RepaintFromCopy(copy);
    PortFlush();
    // The escape cell has 4 * 80 + 9 = 329 cells before it, which leaves 1838 - 329 - 1 = 1508
    // after it.
    const std::string before(4 * 80 + 9, ' '), after(22 * 80 + 78 - 4 * 80 - 10, ' ');
    EXPECT_EQ(serial->Sent, ansi ? "\x1b[0;37;40m" + before + "\x1b[0;1;37;44m\x1b\x1b[0;37;40m" + after
                                 : before + "\x1b" + after)
        << ansi;
    EXPECT_EQ(platform::ScreenCharAt(10, 5), 0x1B);
    EXPECT_EQ(platform::ScreenAttrAt(10, 5), ansi ? 0x1F : 0x02);
    EXPECT_EQ(platform::ScreenAttrAt(11, 5), ansi ? 0x07 : 0x02);
    EXPECT_EQ(platform::ScreenCharAt(1, 24), ' ');
    EXPECT_EQ(LocalScreen.CursorX, 79);
    EXPECT_EQ(LocalScreen.CursorY, 23);
    EXPECT_EQ(LocalScreen.CurrentAttr, ansi ? 0x07 : 0x02);
  }
}

}  // namespace
