// The key help screen: every cell of rows 1-21 against the picture's own table, the prompt on row
// 22, the same bytes on both sides whatever the ANSI setting, and the menu back afterwards.
#include <string>
#include <vector>

#include "door/help.h"
#include "support/door_fixture.h"

namespace {

using doortest::Btn;

// The picture as a sysop would describe it: text, where, and in which colours.
struct Expect {
  int Row, Column, Fg, Bg;
  std::string Text;
};

std::vector<Expect> Picture() {
  std::vector<Expect> e = {
      {3, 41, 15, 0, "Moving around in Glimbar is a snap"},
      {8, 12, 13, 0, "Most of you will be able to use your NORMAL CURSOR KEYS!"},
      {9, 3, 14, 0, "If your Normal Cursor Keys dont work, then try using the keypad method."},
      {11, 56, 14, 0, "Up"},
      {12, 57, 9, 0, "\x1e"},
      {13, 57, 15, 0, "8"},
      {14, 8, 15, 0, "Use your keys to move around"},
      {14, 57, 13, 0, "\xb3"},
      {15, 3, 15, 0, "when the "},
      {15, 12, 15, 4, " Lite Bar "},
      {15, 23, 15, 0, "is on Top of what"},
      {15, 46, 14, 0, "Left"},
      {15, 52, 9, 0, "\x11"},
      {15, 53, 15, 0, "4"},
      {15, 54, 13, 0,
       "\xc4\xc4\xc4"
       "5\xc4\xc4\xc4"},
      {15, 61, 15, 0, "6"},
      {15, 62, 9, 0, "\x10"},
      {15, 65, 14, 0, "Right"},
      {16, 2, 15, 0, "you want to do, then just press "},
      {16, 34, 10, 0, "<"},
      {16, 35, 12, 0, "ENTER"},
      {16, 40, 10, 0, ">"},
      {16, 57, 13, 0, "\xb3"},
      {17, 57, 15, 0, "2"},
      {18, 57, 9, 0, "\x1f"},
      {19, 50, 14, 0, "Down / SpaceBar"},
      {20, 47, 14, 7, "  "},
      {20, 49, 4, 7, "KeyPad "},
      {20, 56, 0, 7, "Keys Method  "},
  };
  const std::string letters = "Glimbar";
  for (int i = 0; i < 7; ++i) {
    int c = 3 + 5 * i;
    e.push_back({2, c, 11, 1, "\xda"});
    e.push_back({2, c + 1, 0, 1, "\xc4\xc4\xc4\xbf"});
    e.push_back({3, c, 11, 1, "\xb3 "});
    e.push_back({3, c + 2, 15, 1, std::string(1, letters[i]) + " "});
    e.push_back({3, c + 4, 0, 1, "\xb3"});
    e.push_back({4, c, 11, 1, "\xc0\xc4\xc4\xc4"});
    e.push_back({4, c + 4, 0, 1, "\xd9"});
  }
  return e;
}

class DoorHelp : public doortest::DoorTest {
 protected:
  // Every cell of rows 1-21: the picture's text in its colours, a blank on black elsewhere.
  void ExpectPicture() {
    std::uint8_t chars[22][81] = {}, attrs[22][81] = {};
    for (int y = 1; y <= 21; ++y)
      for (int x = 1; x <= 80; ++x) chars[y][x] = ' ';
    for (const Expect& e : Picture())
      for (std::size_t i = 0; i < e.Text.size(); ++i) {
        chars[e.Row][e.Column + i] = static_cast<std::uint8_t>(e.Text[i]);
        attrs[e.Row][e.Column + i] = static_cast<std::uint8_t>(e.Fg | e.Bg << 4);
      }
    for (int y = 1; y <= 21; ++y)
      for (int x = 1; x <= 80; ++x) {
        const bool blank = chars[y][x] == ' ' && attrs[y][x] == 0;
        ASSERT_EQ(platform::ScreenCharAt(x, y), chars[y][x]) << "column " << x << " row " << y;
        if (blank) {
          ASSERT_EQ(platform::ScreenAttrAt(x, y) >> 4, 0) << "column " << x << " row " << y;
        } else {
          ASSERT_EQ(platform::ScreenAttrAt(x, y), attrs[y][x]) << "column " << x << " row " << y;
        }
      }
  }
};

TEST_F(DoorHelp, DrawsThePictureAndThePromptOnBothSidesThenTakesOneKey) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANSI" : "no ANSI");
    doortest::ResetAllModules();
    platform::ScreenSetWindow(1, 1, 80, 23);
    comms::CallerInfo.AnsiGraphics = ansi;
    RemoteCall();
    // Something on the screen before, so the clear is seen to happen.
    comms::ConWrite("old text old text");
    TakeSent();
    Serial->Incoming = "xy";
    door::ShowKeyHelp();
    EXPECT_EQ(Serial->Incoming, "");
    EXPECT_EQ(comms::PortReadChar(), 'y');  // one key was taken, the next one is left

    ExpectPicture();
    const std::string prompt = std::string(17, ' ') + "PRESS < ANY KEY > TO CONTINUE";
    EXPECT_EQ(Row(22), prompt + std::string(80 - prompt.size(), ' '));
    if (ansi) {
      EXPECT_EQ(platform::ScreenAttrAt(18, 22), 14);
    }
    EXPECT_EQ(platform::LocalScreen.CursorY, 23);

    // The caller's terminal is sent the picture's own colours even without ANSI.
    std::string sent = TakeSent();
    EXPECT_EQ(sent.rfind("\x1b[?7h\x1b[40m\x1b[2J\x1b[H", 0), 0u);
    EXPECT_NE(sent.find(comms::AnsiColorCode(0x1B).str() + "\xda"), std::string::npos);
    EXPECT_NE(sent.find("\x1b[0m"), std::string::npos);
    std::size_t at = 0;
    for (int r = 1; r <= 21; ++r) {
      at = sent.find(door::KeyHelpRow(r) + (ansi ? "\x1b[0;37;40m\r\n" : "\r\n"), at);
      ASSERT_NE(at, std::string::npos) << "row " << r;
    }
    EXPECT_NE(sent.find(door::KeyHelpRow(15)), std::string::npos);
    EXPECT_NE(sent.find(prompt), std::string::npos);
  }
}

// With the caller's mouse asked for, a press of a button is any key; a turn of the wheel and a
// release are not. Not asked for, a press is nothing at all.
TEST_F(DoorHelp, APressOfTheCallersMouseIsAnyKey) {
  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    doortest::ResetAllModules();
    platform::ScreenSetWindow(1, 1, 80, 23);
    comms::CallerInfo.AnsiGraphics = true;
    RemoteCall();
    comms::ConCallerModesOn(asked);
    Serial->Incoming = "\x1b[<65;5;5M\x1b[<0;5;5m\x1b[<2;5;5Myz";
    door::ShowKeyHelp();
    EXPECT_EQ(comms::PortReadChar(), asked ? 'y' : 'z');
  }
}

TEST_F(DoorHelp, QuestionMarkShowsHelpAndTheMenuComesBackWithTheBarWhereItWas) {
  Tree.Write("MENUS/MAIN.MNU", doortest::DosLines(std::vector<std::string>(15, "HEAD")));
  BuildTree(doortest::LayoutBytes(
      Dir("MENUS"), Dir("DATA"), 1,
      {Btn("ONE", "MAIN", 5, 3, 2, 0, 0, 0, "K1"), Btn("TWO", "MAIN", 5, 5, 0, 0, 1, 0, "K2")}));
  RemoteCall();
  Serial->Incoming = "2?x\r";
  EXPECT_EQ(ExitCodeOf([] { door::DoorMain(); }), 0);
  std::string sent = TakeSent();
  std::size_t help = sent.find("PRESS < ANY KEY > TO CONTINUE");
  ASSERT_NE(help, std::string::npos);
  // After the key the menu is painted again and the bar stands on TWO, not on the default.
  std::string after = sent.substr(help);
  EXPECT_NE(after.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(after.find("\x1b[5;5H\x1b[0;1;37;44mTWO"), std::string::npos);
  EXPECT_EQ(after.find("\x1b[3;5H\x1b[0;1;37;44mONE"), std::string::npos);
}

}  // namespace
