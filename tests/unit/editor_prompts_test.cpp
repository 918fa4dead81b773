// The field prompts, the line editing under them, the misc data screen and the command loop, driven
// by a fake keyboard and checked on the stored fields and the screen cells.
#include <gtest/gtest.h>

#include <string>

#include "editor/edconsole.h"
#include "editor/edloop.h"
#include "editor/edmisc.h"
#include "editor/edprompts.h"
#include "editor/edscreen.h"
#include "editor/edstate.h"
#include "platform/devices.h"
#include "platform/screen.h"
#include "support/fakes.h"
#include "support/pty.h"
#include "support/screenrow.h"

namespace {

using editor::Editor;

using support::Row;

// Columns and rows count from 1 as on the screen, so the string index is x - 1: At(52, 14, 13)
// takes indexes 51 to 63. An x of 0 would wrap to a huge index and make substr throw.
std::string At(int x, int y, std::size_t n) { return Row(y).substr(x - 1, n); }

// The resize also cuts, so an expected text longer than n loses its end. The blanks it adds matter
// as much as the text: Pad("B1", 3) is "B1 ", which fails if an older, longer title left a
// character behind.
std::string Pad(std::string s, std::size_t n = 80) {
  s.resize(n, ' ');
  return s;
}

// Base of the editor tests. The editor and the screen are globals shared between tests, while the
// fake devices live in the fixture, so SetUp resets the former and lends out the latter.
class EditorKeys : public ::testing::Test {
 protected:
  // The resets come first because they would wipe what follows. The button's values are the ones
  // the "Keeps" cases expect back after an empty answer, such as "05" for X and 4 for Up. The
  // colours are set after the help screen is drawn, since the prompts are then checked in them.
  void SetUp() override {
    editor::EditorReset();
    platform::ScreenReset();
    keys.Ended = true;  // a test that types too little ends instead of waiting
    platform::SetKeyboard(&keys);
    platform::SetClock(&clock);
    Editor.Layout.ButtonCount = 1;
    common::Button& b = B();
    b.Title = "OLD TITLE";
    b.MenuName = "MAIN      ";
    b.X = "05";
    b.Y = "03";
    b.Up = 4;
    b.Down = 2;
    b.CommandKey = "M         ";
    b.NormalFg = "14";
    editor::ShowHelpScreen();
    editor::EdTextColor(4);  // as the command loop leaves it
    editor::EdTextBackground(1);
  }
  // The platform holds plain pointers to members of this fixture, so they are taken back before
  // the fixture is destroyed and the pointers dangle.
  void TearDown() override {
    platform::SetKeyboard(nullptr);
    platform::SetClock(nullptr);
  }
  // Button numbers start at 1 and the array at 0. The reference goes into the global layout, so a
  // test's change is what the editor sees, and the other way round.
  common::Button& B(int n = 1) { return Editor.Layout.Buttons[n - 1]; }

  support::FakeKeyboard keys;
  support::FakeClock clock;
};

// What one prompt stores for one answer: the field read back as text.
struct StoreCase {
  const char* Name;
  int Key;
  std::string Typed;  // the line, without its Enter
  std::string Field;  // the stored value, numbers in decimal
};

// googletest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.Name; }

// Takes the same keys as EditButtonField. H, P, K and M are also the scan codes of the up, down,
// left and right arrows, which is why these letters stand for the four neighbour fields. An
// unlisted key gives "?", so a mistyped case fails instead of matching by chance.
std::string FieldText(const common::Button& b, int key) {
  switch (key) {
    case 'T':
      return b.Title.str();
    case 'C':
      return b.CommandKey.str();
    case '5':
      return b.MenuName.str();
    case 'X':
      return b.X.str();
    case 'Y':
      return b.Y.str();
    case 'H':
      return std::to_string(b.Up);
    case 'P':
      return std::to_string(b.Down);
    case 'K':
      return std::to_string(b.Left);
    case 'M':
      return std::to_string(b.Right);
    case '1':
      return b.NormalFg.str();
    case '2':
      return b.NormalBg.str();
    case '3':
      return b.HighFg.str();
    case '4':
      return b.HighBg.str();
  }
  return "?";
}

class EditorStore : public EditorKeys, public ::testing::WithParamInterface<StoreCase> {};

// The key goes straight to the prompt, without the command loop. The empty queue at the end shows
// that the prompt read its whole line, also where the stored value was cut, as with 100 characters
// typed for a title of 79.
TEST_P(EditorStore, StoresTheAnswerByTheFieldsRule) {
  const StoreCase& c = GetParam();
  keys.Type(c.Typed + "\r");
  ASSERT_TRUE(editor::EditButtonField(c.Key));
  EXPECT_EQ(FieldText(B(), c.Key), c.Field);
  EXPECT_TRUE(keys.Keys.empty());
}

// An empty answer empties the title, blanks the command, and keeps the old value of the menu,
// coordinate, neighbour and colour fields tried here. In number fields a leading blank is accepted
// (" 9" gives "09"), but a trailing one makes the text no number ("5 " gives "00"), as do letters.
// Negative numbers become 0 and "$F" is read as hexadecimal 15. Coordinates use the first two
// characters, so "123" gives "12", and a single digit gets a leading zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorStore,
    ::testing::Values(
        StoreCase{"TitleEmptyEmpties", 'T', "", ""}, StoreCase{"TitleKeepsTildes", 'T', "~~NEW~~", "~~NEW~~"},
        StoreCase{"TitleCutAt79", 'T', std::string(100, 'x'), std::string(79, 'x')},
        StoreCase{"CommandEmptyIsTenBlanks", 'C', "", "          "},
        StoreCase{"CommandPadded", 'C', "RM", "RM        "},
        StoreCase{"CommandCutAt10", 'C', "ABCDEFGHIJKL", "ABCDEFGHIJ"},
        StoreCase{"MenuEmptyKeeps", '5', "", "MAIN      "}, StoreCase{"MenuAsTyped", '5', "MSGS", "MSGS"},
        StoreCase{"XTwoDigits", 'X', "7", "07"}, StoreCase{"XFirstTwoCharacters", 'X', "123", "12"},
        StoreCase{"XLettersAreZero", 'X', "ab", "00"}, StoreCase{"XEmptyKeeps", 'X', "", "05"},
        StoreCase{"XNegativeIsZero", 'X', "-5", "00"}, StoreCase{"XTrailingBlankIsZero", 'X', "5 ", "00"},
        StoreCase{"YLeadingBlank", 'Y', " 9", "09"}, StoreCase{"UpNumber", 'H', "3", "3"},
        StoreCase{"UpEmptyKeeps", 'H', "", "4"}, StoreCase{"DownLettersAreZero", 'P', "zz", "0"},
        StoreCase{"DownNegativeIsZero", 'P', "-7", "0"}, StoreCase{"LeftTwoDigits", 'K', "99", "99"},
        StoreCase{"RightHex", 'M', "$F", "15"}, StoreCase{"ColourAboveFifteen", '1', "42", "42"},
        StoreCase{"ColourEmptyKeeps", '1', "", "14"}, StoreCase{"NormalBg", '2', "1", "01"},
        StoreCase{"HighFg", '3', "15", "15"}, StoreCase{"HighBg", '4', "4", "04"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EditorKeys, PromptTextsAndTheirRowsClearedAfterwards) {
  struct Case {
    int Key;
    const char* Prompt;
  } cases[] = {
      {'T', "ENTER NEW TILE"},
      {'C', "ENTER THE COMMAND TO SEARCH FOR IN THE .MNU"},
      {'5', "Enter the Menu (.MNU) to get Command From "},
      {'X', "Enter the X Cordinent.   Enter numbers Only!"},
      {'Y', "Enter the Y Cordinent.   Enter numbers Only!"},
      {'H', "Enter the BUTTON number you wish to move UP to.  Enter numbers Only! "},
      {'P', "Enter the BUTTON number you wish to move DOWN to.  Enter numbers Only! "},
      {'K', "Enter the BUTTON number you wish to move LEFT to.  Enter numbers Only! "},
      {'M', "Enter the BUTTON number you wish to move RIGHT to.  Enter numbers Only! "},
      {'1', "Enter the NORMAL FOREGROUND COLOR number.   Enter numbers Only!"},
      {'2', "Enter the NORMAL BACKGROUND COLOR number.   Enter numbers Only!"},
      {'3', "Enter the HIGH LIGHTED FOREGROUND COLOR number.   Enter numbers Only!"},
      {'4', "Enter the HIGH LIGHTED BACKGROUND COLOR number.   Enter numbers Only!"},
  };
  // InputEnded leaves the prompt on the screen, where it can be checked, but it also skips the
  // prompt's own clearing. ClearPromptLines does that by hand, so that a short prompt is not
  // compared with the rest of a longer one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Prompt);
    keys.Type("1");  // no Enter: the prompt ends the test with the line still open
    EXPECT_THROW(editor::EditButtonField(c.Key), editor::InputEnded);
    EXPECT_EQ(Row(22), Pad(c.Prompt));
    // The attribute holds the foreground in its low four bits and the background above them: 4 +
    // 16 = 20.
    EXPECT_EQ(platform::ScreenAttrAt(1, 22), 4 | 1 << 4);  // red on blue
    EXPECT_EQ(At(1, 23, 3), ">1 ");
    EXPECT_EQ(platform::LocalScreen.CursorX, 3);
    editor::ClearPromptLines();
  }
  // This time Enter completes the answer, so the prompt itself has to clear both of its rows.
  keys.Type("2\r");
  ASSERT_TRUE(editor::EditButtonField('X'));
  EXPECT_EQ(Row(22), Pad(""));
  EXPECT_EQ(Row(23), Pad(""));
  // Row compares characters and not colours, so blanks on a wrong background would pass the two
  // checks above; the background of each cell is read separately.
  for (int x = 1; x <= 80; ++x) {
    ASSERT_EQ(platform::ScreenAttrAt(x, 22) >> 4, 1);
    ASSERT_EQ(platform::ScreenAttrAt(x, 23) >> 4, 1);
  }
}

// Q, A, E and ] belong to the command loop, and 0 is the first half of an extended key. Lower-case
// t is refused because only the loop accepts both cases. No keys are queued, so a prompt opened by
// mistake would throw InputEnded.
TEST_F(EditorKeys, KeysThatAreNoPromptDoNothing) {
  for (int key : {int{'Q'}, int{'A'}, int{'E'}, int{']'}, 0, int{'Z'}, int{'t'}})
    EXPECT_FALSE(editor::EditButtonField(key)) << key;
  EXPECT_EQ(Row(22), Pad(""));
}

// ---- line editing ----

struct LineCase {
  const char* Name;
  // Raw key bytes including the Enter, unlike StoreCase's Typed, because some cases need keys in
  // the middle of the line that edit it.
  std::string Keys;
  std::string Line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Name; }

class EditorLine : public EditorKeys, public ::testing::WithParamInterface<LineCase> {};

TEST_P(EditorLine, EditsAndEchoes) {
  const LineCase& c = GetParam();
  // Column 2 is where a prompt's ">" leaves the cursor. Row 23 then has 79 free cells, and the
  // 80th character lands on row 24.
  editor::EdGotoXY(2, 23);
  keys.Type(c.Keys);
  EXPECT_EQ(editor::EdReadLine().str(), c.Line);
  EXPECT_TRUE(keys.Keys.empty());
  // What is left on the screen is the line itself, across the wrap.
  std::string shown = Row(23).substr(1) + Row(24);
  EXPECT_EQ(shown.substr(0, c.Line.size()), c.Line);
  // Past the line both rows must be blank, so characters removed by Backspace or Esc have to be
  // erased from the screen and not just from the string.
  EXPECT_EQ(shown.find_first_not_of(' ', c.Line.size()), std::string::npos);
  EXPECT_EQ(platform::LocalScreen.CursorX, 1);  // Enter goes to the next line
}

// With 80 characters typed, one is on row 24; two Backspaces must go back over the wrap and leave
// 78. Of 130 characters the last four are dropped, yet Enter still ends the line. The case with a
// zero byte gives its length, as the literal would otherwise stop there; both bytes of that
// extended key are left out, so no "H" enters the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorLine,
    ::testing::Values(LineCase{"Plain", "abc\r", "abc"}, LineCase{"Backspace", "abx\bc\r", "abc"},
                      LineCase{"DelIsACharacter", "a\x7f\r", "a\x7f"},
                      LineCase{"BackspaceOnEmpty", "\b\ba\r", "a"},
                      LineCase{"EscErasesTheLine", "hello\x1bok\r", "ok"},
                      LineCase{"ControlCharactersLeftOut", "a\x1a\x01\tb\r", "ab"},
                      LineCase{"ExtendedKeyLeftOut", std::string("a\0Hb\r", 5), "ab"},
                      LineCase{"AtMost126", std::string(130, 'z') + "\r", std::string(126, 'z')},
                      LineCase{"BackspaceAcrossTheWrap", std::string(80, 'w') + "\b\b\r",
                               std::string(78, 'w')},
                      LineCase{"EscAfterTheWrap",
                               std::string(90, 'w') + "\x1b"
                                                      "y\r",
                               "y"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The "ab" typed before the end is not returned as a line. The untouched clock shows that neither
// call slept while waiting for more keys.
TEST_F(EditorKeys, KeyboardEndIsAnEndNotAWait) {
  keys.Type("ab");
  EXPECT_THROW(editor::EdReadLine(), editor::InputEnded);
  EXPECT_THROW(editor::EdReadKey(), editor::InputEnded);
  EXPECT_EQ(clock.SleptMs, 0);
}

// One extended key takes two reads. A caller that gets 0 must read again, or the scan code would
// be taken for a typed letter.
TEST_F(EditorKeys, ExtendedKeysArriveAsZeroAndScanCode) {
  keys.Extended(0x48);
  EXPECT_EQ(editor::EdReadKey(), 0);
  EXPECT_EQ(editor::EdReadKey(), 'H');
}

// ---- misc data screen ----

class EditorMisc : public EditorKeys {
 protected:
  // The base SetUp resets the editor, so the settings can be filled in only after it.
  void SetUp() override {
    EditorKeys::SetUp();
    common::LayoutSettings& s = Editor.Layout.Settings;
    s.MnuPath = "C:\\RG\\MENUS";
    s.BackgroundFile = "BACK.ANS";
    s.DataPath = "C:\\RG\\DATA";
    s.DefaultButton = 3;
    s.BottomFile = "";
    s.MouseFlag = "N";
    s.FallbackMenu = "MAIN";
  }
  // Runs the screen on the keys, which must end with its Q.
  void Run(const std::string& typed) {
    keys.Type(typed);
    editor::EditMiscData();
    // A key left over would mean that the screen ended before its Q, for example because an
    // answer's letter was taken as a choice.
    EXPECT_TRUE(keys.Keys.empty());
  }
};

TEST_F(EditorMisc, ListsTheSettingsInYellowOnBlack) {
  keys.Type("8");
  EXPECT_THROW(editor::EditMiscData(), editor::InputEnded);  // still on the screen
  EXPECT_EQ(Row(1), Pad(" 1.. Path to .MNU files              :C:\\RG\\MENUS"));
  EXPECT_EQ(Row(2), Pad(" 2.. ANSI Background Screen          :BACK.ANS"));
  EXPECT_EQ(Row(3), Pad(" 3.. Path to Renegade's Data Files   :C:\\RG\\DATA"));
  EXPECT_EQ(Row(4), Pad(" 4.. Which Button is Hot / Default   :3"));
  EXPECT_EQ(Row(5), Pad(" 5.. Optional!  Bottom Screen        :"));
  EXPECT_EQ(Row(6), Pad(" 6.. Turn Mouse Support on?  [ Y/n ] :N"));
  EXPECT_EQ(Row(7), Pad(" 7.. Manatory! Fall Back Menu (.mnu) :MAIN"));
  EXPECT_EQ(Row(8), Pad(" 8.. "));
  EXPECT_EQ(Row(9), Pad(" 9.. "));
  EXPECT_EQ(Row(10), Pad(""));
  EXPECT_EQ(Row(11), Pad(" Q = Quit   [ 1-7 ] ->"));
  EXPECT_EQ(Row(20), Pad(""));  // 8 chose nothing
  // 14 is yellow on background 0. The far corner is checked too, because it holds no text and gets
  // this colour only if the whole screen was cleared in it.
  EXPECT_EQ(platform::ScreenAttrAt(1, 1), 14);
  EXPECT_EQ(platform::ScreenAttrAt(80, 25), 14);
}

TEST_F(EditorMisc, OptionsStoreTheirAnswers) {
  // Each choice is one key followed by its answer and Enter. Option 3 gets a bare Enter, and
  // option 4 a number with a leading blank, read as 12. Option 6 is missing because it takes a
  // single key and no Enter; it has its own test.
  Run("1C:\\NEW PATH\r2BACK GROUND.ANS\r3\r4 12\r5BOT.TXT\r7 FALL\rq");
  const common::LayoutSettings& s = Editor.Layout.Settings;
  EXPECT_EQ(s.MnuPath, "C:\\NEW PATH");
  EXPECT_EQ(s.BackgroundFile, "BACK GROUND.ANS");  // blanks go only on the next load
  EXPECT_EQ(s.DataPath, "C:\\RG\\DATA");           // Enter keeps it
  EXPECT_EQ(s.DefaultButton, 12);
  EXPECT_EQ(s.BottomFile, "BOT.TXT");
  EXPECT_EQ(s.FallbackMenu, " FALL");
  // Q drew the help screen again.
  EXPECT_EQ(At(11, 1, 14), "GLIMBAR Editor");
}

// Two kinds of bad answer end differently: text that is no number stores 0, while a number that
// does not fit in 16 bits leaves the old value.
TEST_F(EditorMisc, DefaultButtonAnswers) {
  struct Case {
    const char* Typed;
    int Value;
  } cases[] = {{"12", 12},         {"abc", 0},   {"", 3}, {"-32768", -32768},
               {"32767", 32767},   {"32768", 3},  // outside 16 bits: refused, the old value stays
               {"99999999999", 3}, {"$10", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    // Set again for each case, since the editor's state outlives Run; a kept value must read 3 and
    // not the previous case's answer.
    Editor.Layout.Settings.DefaultButton = 3;
    Run(std::string("4") + c.Typed + "\rQ");
    EXPECT_EQ(Editor.Layout.Settings.DefaultButton, c.Value);
  }
}

// The flag is any letter typed, in upper case, so "x" gives "X". Enter, a control character or an
// extended key leaves it at N. In the last case the P must be read together with its zero byte, or
// it would be taken for the flag.
TEST_F(EditorMisc, MouseFlagTakesOneKey) {
  struct Case {
    std::string Keys;
    const char* Flag;
  } cases[] = {{"y", "Y"}, {"n", "N"}, {"\r", "N"}, {"x", "X"}, {"\x1a", "N"}, {std::string("\0P", 2), "N"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    Editor.Layout.Settings.MouseFlag = "N";
    Run("6" + c.Keys + "Q");
    EXPECT_EQ(Editor.Layout.Settings.MouseFlag, c.Flag);
  }
  // The 8 chooses nothing, so the input ends with the list still shown and the new flag can be
  // read from it.
  keys.Type("6y8");
  EXPECT_THROW(editor::EditMiscData(), editor::InputEnded);
  EXPECT_EQ(Row(6), Pad(" 6.. Turn Mouse Support on?  [ Y/n ] :Y"));  // redrawn with the new flag
}

TEST_F(EditorMisc, PromptRowsAndLongValues) {
  keys.Type("2");
  EXPECT_THROW(editor::EditMiscData(), editor::InputEnded);
  EXPECT_EQ(Row(20), Pad(" Enter ANSI Background Screen  Press <ENTER> to Abort"));
  EXPECT_EQ(At(1, 21, 2), "> ");
  EXPECT_EQ(platform::LocalScreen.CursorX, 2);
  EXPECT_EQ(platform::LocalScreen.CursorY, 21);

  // 42 characters reach column 80: the lines after it move down one row.
  Editor.Layout.Settings.MnuPath = std::string(42, 'p');
  keys.Keys.clear();
  keys.Type("9");
  EXPECT_THROW(editor::EditMiscData(), editor::InputEnded);
  // The label fills 38 columns and 38 + 42 = 80, so the last character already moves the cursor to
  // row 2. The line end then moves it to row 3, which leaves row 2 empty.
  EXPECT_EQ(Row(1).substr(38), std::string(42, 'p'));
  EXPECT_EQ(Row(2), Pad(""));
  EXPECT_EQ(Row(3).substr(0, 6), " 2.. A");
}

// ---- command loop ----

class EditorLoop : public EditorKeys {
 protected:
  // Runs the loop on the keys, which end at the quit question's answer.
  void Run(const std::string& typed) {
    keys.Type(typed);
    editor::CommandLoop();
    EXPECT_TRUE(keys.Keys.empty());
  }
  // Can be called again within a test to start over with another count. It does not set the
  // current button, as the loop itself starts on button 1.
  void Buttons(int n) {
    Editor.Layout.ButtonCount = n;
    for (int i = 1; i <= n; ++i) B(i).Title = "B" + std::to_string(i);
  }
  // The loop ends at the key's pass with the keyboard's end; returns the button then shown.
  int ShownAfter(const std::string& typed) {
    keys.Type(typed);
    // Ending by lack of keys keeps the last drawn screen for the caller to check; leaving through
    // the quit question would clear it.
    EXPECT_THROW(editor::CommandLoop(), editor::InputEnded);
    return Editor.CurrentButton;
  }
};

// With five buttons "[" goes from 1 back to 5, and five "]" pass 2, 3, 4 and 5 to reach 1 again.
// With a single button both keys stay on it.
TEST_F(EditorLoop, StepButtonWraps) {
  struct Case {
    int Count;
    std::string Keys;
    int Shown;
  } cases[] = {{5, "[", 5},    {5, "]", 2}, {5, "]]]]]", 1}, {5, "][", 1},
               {5, "]]]]", 5}, {1, "[", 1}, {1, "]", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    Buttons(c.Count);
    EXPECT_EQ(ShownAfter(c.Keys), c.Shown);
    // The number is compared with its trailing blanks, which catches digits left from an earlier,
    // longer number.
    EXPECT_EQ(At(52, 14, 13), "BUTTON: " + Pad(std::to_string(c.Shown), 5));
    EXPECT_EQ(At(16, 18, 3), Pad("B" + std::to_string(c.Shown), 3));
    EXPECT_EQ(platform::LocalScreen.CursorX, 78);
    EXPECT_EQ(platform::LocalScreen.CursorY, 20);
  }
}

TEST_F(EditorLoop, AddShowsAnEmptyButtonAndStopsAtTheFileLimit) {
  Buttons(5);
  EXPECT_EQ(ShownAfter("a"), 6);
  EXPECT_EQ(Editor.Layout.ButtonCount, 6);
  EXPECT_EQ(At(16, 18, 3), "   ");
  EXPECT_EQ(At(40, 16, 1), "0");
  Buttons(5);
  // The step from button 6 wraps to 1, so the added button is already counted when stepping.
  EXPECT_EQ(ShownAfter("a]"), 1);
  EXPECT_EQ(Editor.Layout.ButtonCount, 6);

  // The 33rd button is still added and shown. The next attempt leaves the count at 33 and rings
  // the bell.
  Buttons(32);
  EXPECT_EQ(ShownAfter(std::string("\0A", 2)), 33);  // F7's scan code is A
  EXPECT_EQ(ShownAfter("A"), 1);                     // the loop starts again on button 1
  EXPECT_EQ(Editor.Layout.ButtonCount, 33);
  EXPECT_GT(platform::LocalScreen.PendingBells, 0);
}

TEST_F(EditorLoop, LettersAndScanCodesReachThePrompts) {
  Buttons(2);
  // The keys in order: T stores a title in button 1, ] moves to button 2, the up arrow's two bytes
  // open the Up prompt for 7, M opens the Right prompt for 9, and Q with n leaves without saving.
  // Lower-case letters work here because the loop converts them.
  Run(std::string("t") + "NEW\r" + "]" + std::string("\0H", 2) + "7\r" + "m9\r" + "q" + "n");
  EXPECT_EQ(B(1).Title, "NEW");
  EXPECT_EQ(B(2).Up, 7);
  EXPECT_EQ(B(2).Right, 9);
}

// The loop draws the button before it waits for a key, so the new value is on the screen when the
// input ends.
TEST_F(EditorLoop, ShowsTheNewValueOnTheNextPass) {
  keys.Type("H3\r");
  EXPECT_THROW(editor::CommandLoop(), editor::InputEnded);
  EXPECT_EQ(At(40, 16, 2), "3 ");
}

// The q closes the misc screen and not the loop. Had it reached the loop, the quit question would
// have replaced the help screen checked here.
TEST_F(EditorLoop, MiscScreenReturnsToTheSameButton) {
  Buttons(3);
  EXPECT_EQ(ShownAfter("]]E8q"), 3);
  EXPECT_EQ(At(11, 1, 14), "GLIMBAR Editor");
  EXPECT_EQ(At(16, 18, 2), "B3");
}

// Gives the loop a real file in a temporary directory. Its content is no layout, so a saved file
// cannot be mistaken for an untouched one.
class EditorQuit : public EditorLoop {
 protected:
  support::TempTree tree;
  std::string original = "ORIGINAL\r\n";
  void SetUp() override {
    EditorLoop::SetUp();
    // Comes after the base SetUp, which resets the editor. Write returns the full path, so a save
    // goes into the temporary directory.
    Editor.FileName = tree.Write("MAIN.DAT", original);
  }
};

TEST_F(EditorQuit, OnlyYSaves) {
  struct Case {
    std::string Keys;
    bool Saves;
  } cases[] = {{"Qy", true},   {"QY", true},  {"Qn", false},
               {"Q\r", false}, {"q ", false}, {std::string("\0Qy", 3), true}};  // PgDn asks the question
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    // Written again for each case, because a case that saves replaces the content the next one is
    // compared with.
    tree.Write("MAIN.DAT", original);
    Run(c.Keys);
    std::string now = tree.Read("MAIN.DAT");
    if (c.Saves)
      EXPECT_EQ(now, editor::LayoutBytes());
    else
      EXPECT_EQ(now, original);
    EXPECT_EQ(platform::LocalScreen.CurrentAttr, 15);  // white on black, screen cleared
    EXPECT_EQ(Row(1), Pad(""));
  }
}

TEST_F(EditorQuit, TheQuestion) {
  // The short name keeps the question within one row; the full temporary path could run past
  // column 80.
  Editor.FileName = "MAIN.DAT";
  keys.Type("Q");
  EXPECT_THROW(editor::CommandLoop(), editor::InputEnded);
  EXPECT_EQ(Row(5), Pad("Do you want to save " + Editor.FileName + " before you quit?  Y/n : "));
  // Red on black, where the field prompts are red on blue: the screen was cleared before the
  // question, as the empty row 1 also shows.
  EXPECT_EQ(platform::ScreenAttrAt(1, 5), 4);
  EXPECT_EQ(Row(1), Pad(""));
  EXPECT_EQ(tree.Read("MAIN.DAT"), original);
}

}  // namespace
