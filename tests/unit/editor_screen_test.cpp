// The editor's main screen: the help panel and the field panel, cell by cell.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "editor/edconsole.h"
#include "editor/edscreen.h"
#include "editor/edstate.h"
#include "platform/screen.h"
#include "support/screenrow.h"

namespace {

using editor::Editor;

using support::Row;

// Columns count from 1 and the row string from 0, so At(75, 13, 2) reads its characters 74 and 75.
// A run past column 80 comes back shorter, so a comparison fails instead of running on into the
// next row.
std::string At(int x, int y, std::size_t n) { return Row(y).substr(x - 1, n); }

int Attr(int x, int y) { return platform::ScreenAttrAt(x, y); }

// The foreground sits in the low four bits and the background above them: Colour(14, 1) is 14 | 16
// = 30.
constexpr int Colour(int fg, int bg) { return fg | bg << 4; }

class EditorScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    editor::EditorReset();
    platform::ScreenReset();
    Editor.Layout.ButtonCount = 2;
    // Only slot 0, which is button 1, gets values. Its four neighbours all differ, so a number
    // drawn on the wrong side of the title cannot pass for the right one.
    common::Button& b = Editor.Layout.Buttons[0];
    b.Title = "MAIN MENU";
    b.MenuName = "MAIN      ";
    b.X = "05";
    b.Y = "03";
    b.Down = 2;
    b.Right = 3;
    b.Up = 4;
    b.Left = 1;
    b.CommandKey = "LONGKEY123";
    b.NormalFg = "14";
    b.NormalBg = "01";
    b.HighFg = "01";
    b.HighBg = "04";
  }
};

TEST_F(EditorScreen, HelpPanelTextsColoursAndCursor) {
  editor::ShowHelpScreen();
  EXPECT_EQ(Row(1), std::string(10, ' ') + "GLIMBAR Editor" + std::string(56, ' '));
  // ASSERT stops at the first wrong cell, so one wrong row does not print eighty failures.
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(Attr(x, 1), Colour(15, 4)) << x;
  struct Text {
    int X, Y;
    const char* S;
  } texts[] = {
      {2, 3, "Commands"},
      {14, 3, "X: Enter X cordinates"},
      {49, 3, "1: Normal Foreground Color"},
      {14, 4, "Y: Enter Y cordinates"},
      {49, 4, "2: Normal Background Color"},
      {14, 5, "C: Enter .mnu Command Key"},
      {49, 5, "3: HighLighted Foreground Color"},
      {14, 6, "T: Edit the Title"},
      {49, 6, "4: HighLighted Background Color"},
      {14, 7, "A: Add a New Button"},
      {49, 7, "Up    Arrow: Up    to Button # "},
      {14, 8, "]: Move to Next Button"},
      {49, 8, "Down  Arrow: Down  to Button # "},
      {14, 9, "[: Move to Last Button"},
      {49, 9, "Right Arrow: Right to Button # "},
      {14, 10, "Q: Quit to Dos"},
      {49, 10, "Left  Arrow: Left  to Button # "},
      {14, 11, "E: Edit Misc Data"},
      {14, 12, "5: Menu to get Command From"},
      {67, 13, "1: N.F"},
      {3, 14, "X:"},
      {13, 14, "Y:"},
      {26, 14, "C: Command"},
      {67, 14, "2: N.B"},
      {26, 15, "5: Menu"},
      {67, 15, "3: H.F"},
      {67, 16, "4: H.B"},
  };
  for (const Text& t : texts) EXPECT_EQ(At(t.X, t.Y, std::string(t.S).size()), t.S) << t.S;
  EXPECT_EQ(Row(2), std::string(80, ' '));
  EXPECT_EQ(At(1, 3, 1), " ");
  // "Commands" ends in column 9 and the next text starts in column 14, so the four cells between
  // them must be blank.
  EXPECT_EQ(At(10, 3, 4), "    ");
  // Rows 2-16 white on blue to column 79; everything below blue.
  for (int y = 2; y <= 16; ++y)
    for (int x = 1; x <= 79; ++x) ASSERT_EQ(Attr(x, y), Colour(15, 1)) << x << "," << y;
  for (int y = 17; y <= 25; ++y) {
    EXPECT_EQ(Row(y), std::string(80, ' '));
    // The shift drops the foreground, so only the background is compared on these empty rows.
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(Attr(x, y) >> 4, 1) << x << "," << y;
  }
  EXPECT_EQ(platform::LocalScreen.CursorX, 1);
  EXPECT_EQ(platform::LocalScreen.CursorY, 21);
}

// Why the layout cannot be saved stands on row 21, which no prompt uses and a 24-row terminal
// still shows, in yellow on blue; every other cell is the screen without it.
TEST_F(EditorScreen, ASaveNoteStandsOnRow21AndChangesNothingElse) {
  editor::ShowHelpScreen();
  const std::uint8_t pen = platform::ScreenAttr();
  // ScreenCells gives a pointer, so the bytes are copied before the reset and the second drawing.
  // The length is passed because a zero byte would otherwise end the string early.
  const std::string plain(reinterpret_cast<const char*>(platform::ScreenCells()), platform::SCREEN_BYTES);
  // 64 characters and 30 marks make 94, more than a row holds, so the note must be cut: 79
  // characters stay, the last 15 of them marks, and column 80 remains blank.
  Editor.SaveNote = "Cannot be saved as this user: writing refused: Permission denied" + std::string(30, '!');
  platform::ScreenReset();
  editor::ShowHelpScreen();
  const std::string noted(reinterpret_cast<const char*>(platform::ScreenCells()), platform::SCREEN_BYTES);
  EXPECT_EQ(Row(21), Editor.SaveNote.substr(0, 79) + " ");
  for (int x = 1; x <= 79; ++x) ASSERT_EQ(Attr(x, 21), Colour(14, 1)) << x;
  // A row is 80 cells of two bytes, so row 21 starts at byte 3200 and row 22 at byte 3360. The two
  // comparisons leave out just the 160 bytes between.
  const std::size_t row21 = 20 * 160;
  EXPECT_EQ(noted.substr(0, row21), plain.substr(0, row21));
  EXPECT_EQ(noted.substr(row21 + 160), plain.substr(row21 + 160));
  EXPECT_EQ(platform::LocalScreen.CursorX, 1);
  EXPECT_EQ(platform::LocalScreen.CursorY, 21);
  EXPECT_EQ(platform::ScreenAttr(), pen);
}

TEST_F(EditorScreen, FieldPanelPlacesEveryValueInItsColours) {
  editor::ShowHelpScreen();
  editor::ShowButton(1);
  // Up, Left, Right and Down stand above, left of, right of and below the title, so the fixture's
  // 4, 1, 3 and 2 show which neighbour went where. The menu name is expected with blanks in its
  // own colour beyond its ten stored characters.
  struct Field {
    int X, Y;
    const char* S;
    int Attr;
  } fields[] = {
      {6, 14, "05", Colour(12, 1)},
      {16, 14, "03", Colour(12, 1)},
      {37, 14, "LONGKEY123", Colour(10, 1)},
      {16, 18, "MAIN MENU", Colour(0, 7)},
      {40, 16, "4", Colour(0, 7)},
      {9, 18, "1", Colour(0, 7)},
      {71, 18, "3", Colour(0, 7)},
      {40, 20, "2", Colour(0, 7)},
      {75, 13, "14", Colour(14, 1)},
      {75, 14, "01", Colour(14, 1)},
      {75, 15, "01", Colour(14, 1)},
      {75, 16, "04", Colour(14, 1)},
      {37, 15, "MAIN            ", Colour(10, 1)},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.S);
    EXPECT_EQ(At(f.X, f.Y, std::string(f.S).size()), f.S);
    for (std::size_t i = 0; i < std::string(f.S).size(); ++i) EXPECT_EQ(Attr(f.X + int(i), f.Y), f.Attr);
  }
  // The erased cells around the values are black on blue.
  EXPECT_EQ(Attr(47, 14), Colour(0, 1));
  // The nine characters of the title end in column 24, so column 25 is the first cell erased but
  // not written.
  EXPECT_EQ(Attr(25, 18), Colour(0, 1));
  EXPECT_EQ(Attr(41, 16), Colour(0, 1));
  // The labels stay.
  EXPECT_EQ(At(3, 14, 2), "X:");
  EXPECT_EQ(At(67, 16, 6), "4: H.B");
  EXPECT_EQ(platform::LocalScreen.CurrentAttr, Colour(10, 1));
}

TEST_F(EditorScreen, StepToAShorterButtonLeavesNothingOfTheOldOne) {
  editor::ShowHelpScreen();
  editor::ShowButton(1);
  common::Button& b2 = Editor.Layout.Buttons[1];
  b2.CommandKey = "M";
  // Two digits where button 1 had one. The other three neighbours stay 0 and are drawn as "0",
  // while empty texts leave blank cells.
  b2.Up = 12;
  editor::ShowButton(2);  // also the empty fields of a new button
  EXPECT_EQ(At(37, 14, 11), "M          ");
  EXPECT_EQ(At(16, 18, 55), std::string(55, ' '));  // the Right neighbour stands at column 71
  EXPECT_EQ(At(73, 18, 8), std::string(8, ' '));
  EXPECT_EQ(At(6, 14, 2), "  ");
  EXPECT_EQ(At(16, 14, 2), "  ");
  EXPECT_EQ(At(75, 13, 2), "  ");
  EXPECT_EQ(At(75, 16, 2), "  ");
  EXPECT_EQ(At(37, 15, 10), std::string(10, ' '));
  EXPECT_EQ(At(40, 16, 2), "12");
  EXPECT_EQ(At(9, 18, 2), "0 ");
  EXPECT_EQ(At(71, 18, 2), "0 ");
  EXPECT_EQ(At(40, 20, 2), "0 ");
}

TEST_F(EditorScreen, LongTitleWrapsAndNegativeNeighbourShowsItsSign) {
  editor::ShowHelpScreen();
  common::Button& b = Editor.Layout.Buttons[0];
  // From column 16 the first 65 letters reach column 80, and BC goes on in columns 1 and 2 of row
  // 19.
  b.Title = std::string(65, 'A') + "BC";
  b.Left = -5;
  editor::ShowButton(1);
  // The Right neighbour is drawn after the title, over its columns 71 and 72.
  EXPECT_EQ(At(16, 18, 65), std::string(55, 'A') + "3 " + std::string(8, 'A'));
  EXPECT_EQ(At(1, 19, 2), "BC");
  EXPECT_EQ(Attr(2, 19), Colour(0, 7));
  EXPECT_EQ(At(9, 18, 2), "-5");
}

TEST_F(EditorScreen, ButtonNumbersOutsideTheSlotsDrawNothing) {
  editor::ShowHelpScreen();
  // The cells hold colours as well as characters, so the comparison also notices a cell that
  // changed only its colour.
  std::uint8_t before[platform::SCREEN_BYTES];
  std::copy(std::begin(platform::LocalScreen.Cells), std::end(platform::LocalScreen.Cells), before);
  // Button n lives in slot n - 1, so 0 would mean slot -1.
  editor::ShowButton(0);
  editor::ShowButton(89);
  EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(platform::LocalScreen.Cells)));
}

TEST(EditorConsole, ColoursCursorAndWrap) {
  platform::ScreenReset();
  editor::EdTextColor(14);
  editor::EdTextBackground(15);  // only the low three bits: light grey
  EXPECT_EQ(platform::LocalScreen.CurrentAttr, Colour(14, 7));
  editor::EdTextBackground(1);
  editor::EdClearScreen();
  EXPECT_EQ(Attr(80, 25), Colour(14, 1));
  // This position must survive the two bad moves that follow: had either counted, A would not land
  // in column 79 of row 3.
  editor::EdGotoXY(79, 3);
  editor::EdGotoXY(81, 1);  // off the screen: ignored
  editor::EdGotoXY(1, 26);
  editor::EdWrite("ABC");
  EXPECT_EQ(At(79, 3, 2), "AB");
  EXPECT_EQ(At(1, 4, 1), "C");
  editor::EdGotoXY(80, 25);
  editor::EdWrite("XY");  // wraps off the last row: the screen scrolls
  // X is written on row 25 and moves up to row 24 with the scroll; the C from row 4 moves to row 3
  // in the same way.
  EXPECT_EQ(At(80, 24, 1), "X");
  EXPECT_EQ(At(1, 25, 1), "Y");
  EXPECT_EQ(At(1, 3, 1), "C");
}

}  // namespace
