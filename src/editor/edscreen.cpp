#include "editor/edscreen.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/strings.h"
#include "editor/edconsole.h"
#include "editor/edstate.h"

namespace editor {

namespace {

enum : int {
  BLACK = 0,
  BLUE = 1,
  RED = 4,
  LIGHT_GREY = 7,
  LIGHT_GREEN = 10,
  LIGHT_RED = 12,
  YELLOW = 14,
  WHITE = 15
};

struct Placed {
  int Column;
  const char* Text;
};

// One help row: blanks to column 79 with each text at its column.
std::string HelpRow(std::initializer_list<Placed> items) {
  // A row stops at column 79 because filling column 80 wraps the cursor, and the line end that
  // follows would then skip a row.
  std::string row(79, ' ');
  for (const Placed& p : items) {
    std::string_view t(p.Text);
    // Columns count from 1 and string positions from 0: column 14 is position 13.
    row.replace(p.Column - 1, t.size(), t);
  }
  return row;
}

void WriteAt(int x, int y, int fg, int bg, std::string_view text) {
  EdGotoXY(x, y);
  EdTextColor(fg);
  EdTextBackground(bg);
  EdWrite(text);
}

// A two-character field written at its full width, so a shorter value (a new button's empty X)
// never leaves the previous button's digits standing next to it.
std::string Width2(const common::Text& t) {
  std::string s(t.view());
  if (s.size() < 2) s.resize(2, ' ');
  return s;
}

}  // namespace

void ShowHelpScreen() {
  EdTextBackground(BLUE);
  EdClearScreen();
  EdTextColor(WHITE);
  EdTextBackground(RED);
  std::string title(80, ' ');
  title.replace(10, 14, "GLIMBAR Editor");
  EdWrite(title);  // the 80th column wraps the cursor to row 2
  EdTextBackground(BLUE);
  const std::string rows[] = {
      HelpRow({}),
      HelpRow({{2, "Commands"}, {14, "X: Enter X cordinates"}, {49, "1: Normal Foreground Color"}}),
      HelpRow({{14, "Y: Enter Y cordinates"}, {49, "2: Normal Background Color"}}),
      HelpRow({{14, "C: Enter .mnu Command Key"}, {49, "3: HighLighted Foreground Color"}}),
      HelpRow({{14, "T: Edit the Title"}, {49, "4: HighLighted Background Color"}}),
      HelpRow({{14, "A: Add a New Button"}, {49, "Up    Arrow: Up    to Button # "}}),
      HelpRow({{14, "]: Move to Next Button"}, {49, "Down  Arrow: Down  to Button # "}}),
      HelpRow({{14, "[: Move to Last Button"}, {49, "Right Arrow: Right to Button # "}}),
      HelpRow({{14, "Q: Quit to Dos"}, {49, "Left  Arrow: Left  to Button # "}}),
      HelpRow({{14, "E: Edit Misc Data"}}),
      HelpRow({{14, "5: Menu to get Command From"}}),
      HelpRow({{67, "1: N.F"}}),
      HelpRow({{3, "X:"}, {13, "Y:"}, {26, "C: Command"}, {67, "2: N.B"}}),
      HelpRow({{26, "5: Menu"}, {67, "3: H.F"}}),
      HelpRow({{67, "4: H.B"}}),
  };
  for (const std::string& row : rows) EdWriteLn(row);
  for (int i = 0; i < 4; ++i) EdWriteLn();  // rows 17-20 stay blank
  // Row 21 is the one no prompt uses, and a terminal of 24 rows still shows it.
  if (!Editor.SaveNote.empty()) {
    WriteAt(1, 21, YELLOW, BLUE, std::string_view(Editor.SaveNote).substr(0, 79));
    EdTextColor(WHITE);  // the pen and the cursor as the screen without the note leaves them
    EdGotoXY(1, 21);
  }
}

void ShowButton(int n) {
  // In a layout without buttons, StepButton's '[' leaves CurrentButton at 0, which would index
  // slot -1.
  if (n < 1 || n > common::BUTTON_SLOTS) return;
  const common::Button& b = Editor.Layout.Buttons[n - 1];
  WriteAt(6, 14, LIGHT_RED, BLUE, Width2(b.X));
  WriteAt(16, 14, LIGHT_RED, BLUE, Width2(b.Y));
  WriteAt(37, 14, BLACK, BLUE, std::string(11, ' '));
  WriteAt(37, 14, LIGHT_GREEN, BLUE, b.CommandKey);
  // These blanks cover columns 16-80, including the right neighbour's cell at 71, so the
  // neighbours must be drawn after the title.
  WriteAt(16, 18, BLACK, BLUE, std::string(65, ' '));
  WriteAt(16, 18, BLACK, LIGHT_GREY, b.Title);
  constexpr int neighbourCells[4][2] = {{40, 16}, {9, 18}, {71, 18}, {40, 20}};
  // Without this, going from neighbour 12 to neighbour 5 would show 52.
  for (const auto& c : neighbourCells) WriteAt(c[0], c[1], BLACK, BLUE, "  ");
  WriteAt(40, 16, BLACK, LIGHT_GREY, common::DecimalText(b.Up));
  WriteAt(9, 18, BLACK, LIGHT_GREY, common::DecimalText(b.Left));
  WriteAt(71, 18, BLACK, LIGHT_GREY, common::DecimalText(b.Right));
  WriteAt(40, 20, BLACK, LIGHT_GREY, common::DecimalText(b.Down));
  WriteAt(75, 13, YELLOW, BLUE, Width2(b.NormalFg));
  WriteAt(75, 14, YELLOW, BLUE, Width2(b.NormalBg));
  WriteAt(75, 15, YELLOW, BLUE, Width2(b.HighFg));
  WriteAt(75, 16, YELLOW, BLUE, Width2(b.HighBg));
  WriteAt(37, 15, LIGHT_GREEN, BLUE, b.MenuName + "      ");
}

}  // namespace editor
