/*
 * Checks the exact bytes a caller receives, and in places the local screen, when parts of the menu
 * are drawn. The fixture sets up a caller on a remote line and a users file, Load builds a layout
 * in memory, and a test then calls one drawing function and compares what TakeSent returns.
 * TakeSent hands over what was sent since it was last called, so one test can check several steps
 * in turn. Expected strings are put together from At, the colour constants and StatusBarBytes, so
 * a changed order of cursor move, colour and text fails as surely as a changed text.
 */
#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace {

using doortest::Btn;
using doortest::ButtonSpec;
using doortest::LayoutBytes;

const std::string ESC = "\x1b";
// The column comes first here but the row comes first in the sequence: At(7, 23) gives ESC[23;7H.
std::string At(int x, int y) { return ESC + "[" + std::to_string(y) + ";" + std::to_string(x) + "H"; }

// The colour sequences the door's colours give.
const std::string C00 = "\x1b[0;30;40m";
const std::string C7 = "\x1b[0;37;40m";
// Colours above 7 become bold plus the colour less 8, and ANSI numbers blue and red the other way
// round: 9 is 8 + 1, sent as 1;34, while 12 is 8 + 4, sent as 1;31.
const std::string C9 = "\x1b[0;1;34;40m";
const std::string C10 = "\x1b[0;1;32;40m";
const std::string C11 = "\x1b[0;1;36;40m";
const std::string C12 = "\x1b[0;1;31;40m";
const std::string C14 = "\x1b[0;1;33;40m";
const std::string HIGH = "\x1b[0;1;37;44m";  // 15 on 1
// A line end goes out in colour 7, and colour 14 is then set again for the text that follows.
const std::string LINE_END_14 = C7 + "\r\n" + C14;

std::string StatusBarBytes(const std::string& node, int timeLeft, int level, int mail, long baud) {
  // Every label and value has its own cursor move, so a short value leaves blanks instead of
  // pulling the next label left: level 50 fills columns 32 and 33, and the next label still starts
  // at 38.
  return At(1, 23) + C9 + "Node: " + At(7, 23) + C12 + node + At(10, 23) + C9 + "Time Left: " + At(21, 23) +
         C12 + std::to_string(timeLeft) + At(25, 23) + C9 + "Level: " + At(32, 23) + C12 +
         std::to_string(level) + At(38, 23) + C9 + "Waiting Mail: " + At(52, 23) + C12 +
         std::to_string(mail) + At(55, 23) + C9 + "Baud: " + At(61, 23) + C12 + std::to_string(baud) +
         At(70, 23) + C10 + "HELP = " + At(78, 23) + C11 + "?";
}

ButtonSpec Yellow(ButtonSpec b) {
  b.NormalFg = 14;
  b.NormalBg = 1;
  return b;
}

class DoorMenu : public doortest::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    comms::CallerInfo.SecurityLevel = 50;
    comms::CallerInfo.TimeAllowed = 45;
    RemoteCall(57600);
    std::string users = doortest::PatternRecords(3, door::USER_RECORD_SIZE);
    // The mail count goes into the second of three records, the one UserRecordNumber 1 selects
    // counting from 0. Reading the wrong record would show a pattern byte instead of 7.
    users[door::USER_RECORD_SIZE * 1 + door::WAITING_MAIL_AT] = 7;
    Tree.Write("DATA/USERS.DAT", users);
    door::DoorState.UserRecordNumber = 1;
    CommandLine("MAIN.DAT", "2");
  }

  void Load(const std::vector<ButtonSpec>& buttons, int defaultButton = 1, const std::string& bottom = "") {
    // Only the data directory has to exist on disk, because the status bar reads USERS.DAT from
    // it; the layout itself is never written to a file.
    door::LoadLayout(LayoutBytes("C:\\M", Dir("DATA"), defaultButton, buttons, bottom), "2");
  }

  std::string Bar() const { return StatusBarBytes("2", 45, 50, 7, 57600); }
};

TEST_F(DoorMenu, StatusBarPiecesInPlaceAndColour) {
  Load({Btn("ONE")});
  door::DrawStatusBar();
  EXPECT_EQ(TakeSent(), C00 + C00 + Bar());
  // The row is compared up to column 78, where the question mark stands. Column 77 stays blank
  // because "HELP = " ends at 76.
  EXPECT_EQ(Row(23).substr(0, 78),
            "Node: 2  Time Left: 45  Level: 50    Waiting Mail: 7  Baud: 57600    HELP =  ?");
}

struct BottomCase {
  const char* Name;
  const char* File;  // bytes of BOTTOM.TXT, or null for no such file
  const char* Setting;
  std::string Expected;  // bytes before the status bar
};

void PrintTo(const BottomCase& c, std::ostream* os) { *os << c.Name; }

class DoorMenuBottom : public DoorMenu, public ::testing::WithParamInterface<BottomCase> {};

TEST_P(DoorMenuBottom, BottomScreenOnRows21And22) {
  const BottomCase& c = GetParam();
  if (c.File) Tree.Write("BOTTOM.TXT", c.File);
  // An empty setting is passed on as it is and not through Dir, so that the layout names no bottom
  // file at all.
  Load({Btn("ONE")}, 1, *c.Setting ? Dir(c.Setting) : "");
  door::DrawStatusBar();
  EXPECT_EQ(TakeSent(), c.Expected + Bar());
}

const std::string LONG_LINE(100, 'x');
// BottomCase keeps only a pointer to the text, so the string must outlive the cases; a temporary
// would leave the pointer dangling.
const std::string LONG_FILE = LONG_LINE + "\r\nSECOND\r\n";

// A file that is found always fills two rows: with one line, the second row is just a line end.
// The 100 x's are cut to 79 and the rest is dropped, so SECOND still lands on row 22. A named but
// missing file differs from no setting by one more C00.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoorMenuBottom,
    ::testing::Values(
        BottomCase{"OneLine", "LINE ONE\r\n", "BOTTOM.TXT",
                   C00 + At(1, 21) + C14 + "LINE ONE" + LINE_END_14 + LINE_END_14 + C00 + C00 + C00},
        BottomCase{"ThirdLineIgnored", "A\r\nB\r\nC\r\n", "BOTTOM.TXT",
                   C00 + At(1, 21) + C14 + "A" + LINE_END_14 + "B" + LINE_END_14 + C00 + C00 + C00},
        BottomCase{"LongLineCutAt79", LONG_FILE.c_str(), "BOTTOM.TXT",
                   C00 + At(1, 21) + C14 + std::string(79, 'x') + LINE_END_14 + "SECOND" + LINE_END_14 + C00 +
                       C00 + C00},
        BottomCase{"MissingFileSkipped", nullptr, "BOTTOM.TXT", C00 + C00 + C00},
        BottomCase{"NoSetting", nullptr, "", C00 + C00}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DoorMenu, PaintMenuVisitsAll33SlotsThenTheStatusBar) {
  Load({Btn("ONE", "MAIN", 5, 3), Yellow(Btn("TWO", "MAIN", 20, 3))});
  door::PaintMenu();
  // Slot 1 has the usual 7 on 0 and slot 2 its own 14 on 1; the loop then adds the 31 empty slots
  // from 3 to 33.
  std::string expected = At(5, 3) + C7 + "ONE" + At(20, 3) + "\x1b[0;1;33;44m" + "TWO";
  // Slots the layout did not fill still get their cursor move and colour, and show nothing.
  for (int n = 3; n <= 33; ++n) expected += At(0, 0) + C00;
  EXPECT_EQ(TakeSent(), expected + C00 + C00 + Bar());
}

struct HighlightCase {
  const char* Title;
  const char* Shown;
};

void PrintTo(const HighlightCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.Title));
}

class DoorMenuHighlight : public DoorMenu, public ::testing::WithParamInterface<HighlightCase> {};

TEST_P(DoorMenuHighlight, LateNightTitlesShowTheAdultTextOnlyUnderTheBar) {
  Load({Btn(GetParam().Title)});
  door::MenuState.HighlightedButton = 1;
  door::PaintHighlight();
  EXPECT_EQ(TakeSent(), HIGH + GetParam().Shown);
  door::PaintButton(1);
  EXPECT_EQ(TakeSent(), C7 + GetParam().Title);
  // The other text is put in only while painting: the stored title must stay as it was, or the
  // repaint without the bar could not bring it back.
  EXPECT_EQ(door::Slot(1).Title, GetParam().Title);
}

// The match is on "LATE NIGHT" anywhere in the title, in capitals and with a single space, so the
// last two titles are shown unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, DoorMenuHighlight,
                         ::testing::Values(HighlightCase{"LATE NIGHT CHAT", "  Registered Adult's  Only  "},
                                           HighlightCase{"THE LATE NIGHTS", "  Registered Adult's  Only  "},
                                           HighlightCase{"Late Night", "Late Night"},
                                           HighlightCase{"LATE  NIGHT", "LATE  NIGHT"}));

TEST_F(DoorMenu, MoveHighlightRepaintsThePreviousButtonThenHighlights) {
  Load({Btn("ONE", "MAIN", 5, 3), Btn("TWO", "MAIN", 20, 4)});
  door::MenuState.PreviousButton = 1;
  door::MenuState.HighlightedButton = 2;
  door::MoveHighlight();
  EXPECT_EQ(TakeSent(), At(5, 3) + C7 + "ONE" + At(20, 4) + HIGH + "TWO");
  // The local screen keeps colours as background * 16 + foreground: 15 on 1 is 0x1F, 7 on 0 is
  // 0x07.
  EXPECT_EQ(platform::ScreenAttrAt(20, 4), 0x1F);
  EXPECT_EQ(platform::ScreenAttrAt(5, 3), 0x07);
}

TEST_F(DoorMenu, RepaintMenuPutsTheBarOnTheDefaultButton) {
  // Default button 0 stands for no valid choice, and the bar goes to button 1 even though it was
  // on 2 before.
  Load({Btn("ONE", "MAIN", 5, 3), Btn("TWO", "MAIN", 20, 4)}, 0);
  door::MenuState.HighlightedButton = 2;
  door::RepaintMenu();
  EXPECT_EQ(door::MenuState.HighlightedButton, 1);
  EXPECT_EQ(door::MenuState.PreviousButton, 1);
  std::string tail = At(5, 3) + HIGH + "ONE" + C00 + C00 + Bar();
  std::string sent = TakeSent();
  // Without this check a shorter output would make the subtraction below wrap round and substr
  // throw.
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
}

struct StatusTextCase {
  int Button;
  const char* Text;
};

void PrintTo(const StatusTextCase& c, std::ostream* os) { *os << "button " << c.Button; }

class DoorMenuStatusText : public DoorMenu, public ::testing::WithParamInterface<StatusTextCase> {};

TEST_P(DoorMenuStatusText, NamesNodeAndButtonInThreeColumns) {
  // No buttons are needed: the text shows the bare number, even one far beyond the slots.
  Load({});
  door::MenuState.HighlightedButton = static_cast<std::int16_t>(GetParam().Button);
  door::UpdateStatusText();
  EXPECT_EQ(comms::StatusText(), GetParam().Text);
  EXPECT_EQ(TakeSent(), "");  // the sysop's status line never reaches the caller
}

// The number is left-aligned in three columns and cut to fit: 5 gets two blanks, 12 gets one, and
// 1234 loses its last digit.
INSTANTIATE_TEST_SUITE_P(Cases, DoorMenuStatusText,
                         ::testing::Values(StatusTextCase{5, "Glimbar-  Node: 2  Bar: 5  "},
                                           StatusTextCase{12, "Glimbar-  Node: 2  Bar: 12 "},
                                           StatusTextCase{1234, "Glimbar-  Node: 2  Bar: 123"},
                                           StatusTextCase{-5, "Glimbar-  Node: 2  Bar: -5 "}));

TEST_F(DoorMenu, MissingUsersFileEndsTheStatusBarWith103) {
  // Loads a second layout over the fixture's data path, since SetUp has already written a users
  // file under DATA.
  door::LoadLayout(LayoutBytes("C:\\M", Dir("NOWHERE"), 1, {Btn("ONE")}), "2");
  EXPECT_EQ(ExitCodeOf([] { door::DrawStatusBar(); }), 103);
}

}  // namespace
