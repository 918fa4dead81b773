// Mouse mode at the console: clicks and held-down moves as the terminal reports them, through the
// menu loop to the button handed over; keys still work as without the mouse.
#include <string>
#include <vector>

#include "door/mouse.h"
#include "support/door_fixture.h"

namespace {

using doortest::Btn;

// 1 ONE at 5,3; 2 ABCD at 10,5 (four columns: 10-13); 3 THREE at 5,7; 4 FOUR at 20,7.
std::vector<doortest::ButtonSpec> Buttons() {
  // ONE's Down leads to 3 and THREE's Up back to 1, which the key and wheel cases use. ABCD has no
  // neighbours, so in these cases only the mouse can put the bar on it.
  return {Btn("ONE", "MAIN", 5, 3, 3, 0, 0, 0, "K1"), Btn("ABCD", "MAIN", 10, 5, 0, 0, 0, 0, "K2"),
          Btn("THREE", "MAIN", 5, 7, 0, 4, 1, 0, "K3"), Btn("FOUR", "MAIN", 20, 7, 0, 0, 0, 3, "K4")};
}

// One report of the console mouse: the cell, counted from 1, and the buttons held at that moment.
// Buttons of 0 means that all were let go.
struct Report {
  int Column, Row;
  unsigned Buttons;
};

struct MouseCase {
  const char* Name;
  std::vector<Report> Reports;
  std::string Keys;
  int Chosen;
  bool PointerShownAtTheEnd;
};

void PrintTo(const MouseCase& c, std::ostream* os) { *os << c.Name; }

// The four buttons on MAIN.MNU, command Kn of button n handing over "optn", read as the door reads
// its command line's layout.
class MenuOfFour : public doortest::DoorTest {
 protected:
  void BuildMenuOfFour() {
    std::vector<std::string> mnu(15, "HEAD");
    for (int k = 1; k <= 4; ++k)
      for (const std::string& l : {std::string(), std::string(), "K" + std::to_string(k), std::string(),
                                   std::string("-M"), "opt" + std::to_string(k), std::string()})
        mnu.push_back(l);
    Tree.Write("MENUS/MAIN.MNU", doortest::DosLines(mnu));
    BuildTree(doortest::LayoutBytes(Dir("MENUS"), Dir("DATA"), 1, Buttons()));
    // The tests enter MenuLoop directly, without the start-up that DoorMain does, so the layout
    // has to be read here first.
    ReadLayoutOfCommandLine();
  }
};

class DoorMouse : public MenuOfFour, public ::testing::WithParamInterface<MouseCase> {
 protected:
  support::FakeMouse Mouse;
  void SetUp() override {
    MenuOfFour::SetUp();
    platform::SetMouse(&Mouse);
  }
  void TearDown() override {
    // The mouse is a member of the fixture, so the platform must let go of the pointer before the
    // object is destroyed.
    platform::SetMouse(nullptr);
    MenuOfFour::TearDown();
  }
};

constexpr unsigned L = platform::MOUSE_LEFT, R = platform::MOUSE_RIGHT, M = platform::MOUSE_MIDDLE;

TEST_P(DoorMouse, ClicksMoveTheBarAndChoose) {
  const MouseCase& c = GetParam();
  BuildMenuOfFour();
  // Set after the layout has been read, since reading it would put the layout's own flag back.
  door::Layout.Settings.MouseFlag = "Y";
  // Reports are seen only once the door switched reporting on.
  for (const Report& r : c.Reports) Mouse.Report(r.Column, r.Row, r.Buttons);
  // Reporting starts switched off, so a click can take effect only if the menu loop turns it on.
  Mouse.Reporting = false;
  Keyboard.Type(c.Keys);
  EXPECT_EQ(ExitCodeOf([] { door::MenuLoop(); }), -1);
  std::string doit = Tree.Read("MENUS/DOIT2.MNU");
  EXPECT_NE(doit.find("opt" + std::to_string(c.Chosen)), std::string::npos) << doit;
  // In these cases a choice made with the mouse leaves reporting off, while one made with ENTER
  // leaves it on.
  EXPECT_EQ(Mouse.Reporting, c.PointerShownAtTheEnd);
}

// ABCD covers columns 10 to 13, so 11 hits it and 14 leaves the bar on the default 1. A left press
// only moves the bar; a right or middle press chooses wherever it lands. In the held-down case the
// bar goes to 2 at 10,5, to 3 at 6,7 and to 4 at 22,7, and the right press then takes 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoorMouse,
    ::testing::Values(
        MouseCase{"LeftOnTheSecondCharacterThenRight", {{11, 5, L}, {11, 5, 0}, {40, 20, R}}, "", 2, false},
        MouseCase{"JustPastTheTitleIsNoHit", {{14, 5, L}, {14, 5, 0}, {40, 20, R}}, "", 1, false},
        MouseCase{"RightAnywhereChooses", {{70, 1, R}}, "", 1, false},
        MouseCase{"MiddleChooses", {{3, 3, M}}, "", 1, false},
        MouseCase{"LeftAndRightTogetherDoNothing", {{11, 5, L | R}, {11, 5, 0}, {1, 1, R}}, "", 1, false},
        MouseCase{"HeldDownTheBarFollows",
                  {{10, 5, L}, {6, 7, L}, {22, 7, L}, {22, 7, 0}, {1, 1, R}},
                  "",
                  4,
                  false},
        MouseCase{"KeysWorkAsWithoutTheMouse", {}, "2\r", 3, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A remote caller's mouse: its terminal's reports on the line, in the caller's cells.
struct CallerMouseCase {
  const char* Name;
  std::string MouseFlag;
  std::string Sent;  // what the caller's terminal sends
  int Chosen;
};

void PrintTo(const CallerMouseCase& c, std::ostream* os) { *os << c.Name; }

class CallerMouse : public MenuOfFour, public ::testing::WithParamInterface<CallerMouseCase> {};

// The SGR form of a terminal's mouse report, in plain decimal numbers. A final M is a press and a
// final m a release, so a release still tells which button it was.
std::string Sgr(int code, int column, int row, char end = 'M') {
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column) + ";" + std::to_string(row) + end;
}

// The older form sends three single bytes, each raised by 32: a left press at 11,5 becomes the
// bytes 32, 43 and 37. It has no release letter; code 3 stands for a release instead.
std::string X10(int code, int column, int row) {
  return std::string("\x1b[M") + static_cast<char>(32 + code) + static_cast<char>(32 + column) +
         static_cast<char>(32 + row);
}

TEST_P(CallerMouse, APressMovesTheBarASecondChooses) {
  const CallerMouseCase& c = GetParam();
  BuildMenuOfFour();
  door::Layout.Settings.MouseFlag = c.MouseFlag;
  RemoteCall();
  comms::CallerInfo.AnsiGraphics = true;
  door::CallerTerminalForMenu();
  const bool asked = c.MouseFlag == "Y";
  // Hides the cursor, then asks for press and release reports and for their SGR form. Without the
  // mouse flag only the cursor is hidden. Taking these bytes here also keeps them out of the later
  // comparison.
  EXPECT_EQ(TakeSent(), asked ? "\x1b[?25l\x1b[?1000h\x1b[?1006h" : "\x1b[?25l");
  Serial->Incoming = c.Sent;
  EXPECT_EQ(ExitCodeOf([] { door::MenuLoop(); }), -1);
  std::string doit = Tree.Read("MENUS/DOIT2.MNU");
  EXPECT_NE(doit.find("opt" + std::to_string(c.Chosen)), std::string::npos) << doit;
  // Given back before the end.
  TakeSent();
  // The modes are undone in reverse order, with the cursor shown last. What the menu sent was
  // taken just before, so only these bytes remain to be compared.
  comms::ConCallerModesOff();
  EXPECT_EQ(TakeSent(), asked ? "\x1b[?1006l\x1b[?1000l\x1b[?25h" : "\x1b[?25h");
}

// Unlike at the console, a second left press on the button that has the bar chooses it: 11,5 moves
// to 2 and 12,5 takes it. Adding 32 to a code marks motion, and 64 and 65 are the wheel turned up
// and down: down to 3, up to 1 and down to 3 again before ENTER. With the flag off, reports that
// arrive anyway are swallowed, even the right press, and ENTER takes the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallerMouse,
    ::testing::Values(CallerMouseCase{"LeftMovesTheSameLeftChooses", "Y",
                                      Sgr(0, 11, 5) + Sgr(0, 11, 5, 'm') + Sgr(0, 12, 5), 2},
                      CallerMouseCase{"X10Form", "Y", X10(0, 11, 5) + X10(3, 11, 5) + X10(0, 13, 5), 2},
                      CallerMouseCase{"RightChoosesAnywhere", "Y", Sgr(0, 22, 7) + Sgr(2, 70, 1), 4},
                      CallerMouseCase{"MiddleChooses", "Y", Sgr(1, 1, 1), 1},
                      CallerMouseCase{"PastTheTitleNothing", "Y", Sgr(0, 14, 5) + "\r", 1},
                      CallerMouseCase{"ReleasesAndMotionNothing", "Y",
                                      Sgr(0, 11, 5, 'm') + Sgr(32, 11, 5) + Sgr(35, 5, 7) + "\r", 1},
                      CallerMouseCase{"TheWheelMovesAsUpAndDown", "Y",
                                      Sgr(65, 40, 20) + Sgr(64, 40, 20) + Sgr(65, 1, 1) + "\r", 3},
                      CallerMouseCase{"UnaskedReportsAreNothing", "N",
                                      Sgr(0, 11, 5) + Sgr(0, 11, 5) + X10(2, 1, 1) + "\r", 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DoorMouseHit, OnlyTheTitleCellsOfAButtonAreHit) {
  // There is no fixture here, so the module state is reset by hand before and after; otherwise
  // this layout would stay loaded for the next test.
  doortest::ResetAllModules();
  door::LoadLayout(doortest::LayoutBytes("M", "D", 1, Buttons()), "1");
  struct {
    // A Button of 0 means no hit. The cells just left, right and above ABCD are tried, and also
    // 0,0, the position of unfilled slots, which must not count as a button.
    int Column, Row, Button;
  } cases[] = {{10, 5, 2}, {13, 5, 2}, {14, 5, 0}, {9, 5, 0}, {11, 4, 0}, {5, 7, 3}, {0, 0, 0}, {1, 1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(door::ButtonAt(c.Column, c.Row), c.Button) << c.Column << "," << c.Row;
  doortest::ResetAllModules();
}

}  // namespace
