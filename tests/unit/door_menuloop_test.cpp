/*
 * Runs the whole door with scripted keys and checks which menu entry it hands over, its exit code
 * and what it leaves in the users file. Build writes the menu and the layout, a test queues keys
 * on the serial line or the local keyboard, Run calls DoorMain to its end, and Chosen reads the
 * result back from DOIT2.MNU. Caller settings and keys must be in place before Run, because
 * nothing is fed in while the door runs. Each button's command names an entry of the menu file,
 * which ties the position of the bar to the text Chosen returns.
 */
#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace {

using namespace std::string_literals;
using doortest::Btn;
using doortest::ButtonSpec;
using doortest::DosLines;
using doortest::LayoutBytes;

// Buttons in a square:   1 ONE   2 TWO
//                        3 THREE 4 FOUR
// 3's Down is unset (00) and its Left names a slot beyond the 88.
std::vector<ButtonSpec> Square() {
  // The four numbers after the position are neighbours in the order Down, Right, Up, Left. From
  // THREE, Up leads to 1 and Right to 4.
  return {
      Btn("ONE", "MAIN", 5, 3, /*Down*/ 3, /*Right*/ 2, /*Up*/ 0, /*Left*/ 0, "K1"),
      Btn("TWO", "MAIN", 20, 3, 4, 0, 0, 1, "K2"),
      Btn("THREE", "MAIN", 5, 5, 0, 4, 1, 95, "K3"),
      Btn("FOUR", "MAIN", 20, 5, 0, 0, 2, 3, "K4"),
  };
}

std::string MainMnu() {
  // A menu file here is 15 heading lines and then seven lines for each entry. The third line of an
  // entry holds the command a button refers to, the sixth the text it hands over.
  std::vector<std::string> lines(15, "HEAD");
  for (int k = 1; k <= 4; ++k) {
    std::string n = std::to_string(k);
    // The s suffix makes every element a std::string; mixed with plain literals the list would
    // have no single type and the loop would not compile.
    for (const std::string& l : {""s, ""s, "K" + n, ""s, "-M"s, "opt" + n, ""s}) lines.push_back(l);
  }
  return DosLines(lines);
}

class DoorMenuLoop : public doortest::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    comms::CallerInfo.SecurityLevel = 50;
    comms::CallerInfo.TimeAllowed = 60;
  }
  // The bar starts on THREE unless a test asks otherwise, so that Up, Right and an invalid
  // neighbour can be tried with one key.
  void Build(int defaultButton = 3) {
    Tree.Write("MENUS/MAIN.MNU", MainMnu());
    BuildTree(LayoutBytes(Dir("MENUS"), Dir("DATA"), defaultButton, Square()));
  }
  int Run() {
    return ExitCodeOf([] { door::DoorMain(); });
  }
  // Line 6 of DoitMenu's first entry: "opt<n>" for button n, "LOGOFF", "sysop"; empty for none.
  std::string Chosen() const {
    // No file means the door ended without choosing, which must stay distinct from "?", a file too
    // short to hold an entry.
    if (!Tree.Exists("MENUS/DOIT2.MNU")) return "";
    std::string bytes = Tree.Read("MENUS/DOIT2.MNU");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t end = bytes.find("\r\n", at);
      lines.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    // Index 20 is the sixth line after the 15 heading lines: 15 + 5, counted from 0.
    return lines.size() > 20 ? lines[20] : "?";
  }
};

struct KeyCase {
  const char* Name;
  bool Remote;
  // Held as a std::string because local cursor keys start with a NUL byte. The cases give those
  // with the s suffix; a plain literal would end at the NUL and queue nothing.
  std::string Keys;
  int Level;
  const char* Chosen;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.Name; }

class DoorMenuLoopKeys : public DoorMenuLoop, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DoorMenuLoopKeys, KeysMoveTheBarFromTheDefaultButton) {
  const KeyCase& c = GetParam();
  comms::CallerInfo.SecurityLevel = static_cast<std::int16_t>(c.Level);
  Build();
  if (c.Remote) {
    RemoteCall();
    Serial->Incoming = c.Keys;
  } else {
    Keyboard.Type(c.Keys);
  }
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Chosen(), c.Chosen);
}

// Moves start on 3. "62" goes right to 4, whose Down is 0, and so ends on 1; "4" follows 3's Left
// to slot 95, which also gives 1. Letters depend on the side: H is a scan code and moves up only
// locally, while A moves up for a remote caller. The grave accent ends the menu without ENTER from
// level 250 on; at 249 it is ignored and the ENTER after it chooses 3. The ESC literal is split
// because \x1b6 would be read as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoorMenuLoopKeys,
    ::testing::Values(KeyCase{"RemoteEnter", true, "\r", 50, "opt3"},
                      KeyCase{"RemoteUpA", true, "A\r", 50, "opt1"},
                      KeyCase{"RemoteUpDigit", true, "8\r", 50, "opt1"},
                      KeyCase{"RemoteAnsiUp", true, "\x1b[A\r", 50, "opt1"},
                      KeyCase{"RemoteAnsiRightThenLeft", true, "\x1b[C\x1b[D\r", 50, "opt3"},
                      KeyCase{"RemoteScanLetterDoesNothing", true, "H\r", 50, "opt3"},
                      KeyCase{"RemoteLowerCaseDoesNothing", true, "h\r", 50, "opt3"},
                      KeyCase{"RemoteLowerA", true, "a\r", 50, "opt3"},
                      KeyCase{"RemoteEscAlone", true, "\x1b\r", 50, "opt3"},
                      KeyCase{"RemoteUnsetNeighbourGoesTo1", true, " \r", 50, "opt1"},
                      KeyCase{"RemoteNeighbourBeyondSlotsGoesTo1", true, "4\r", 50, "opt1"},
                      KeyCase{"RemoteTwoMoves", true, "62\r", 50, "opt1"},
                      KeyCase{"RemoteGraveBelowSysop", true, "`\r", 249, "opt3"},
                      KeyCase{"RemoteGraveSysop", true, "`", 250, "sysop"},
                      KeyCase{"LocalCursorUp", false, "\0H\r"s, 50, "opt1"},
                      KeyCase{"LocalCursorRight", false, "\0M\r"s, 50, "opt4"},
                      KeyCase{"LocalF7MovesUp", false, "\0\x41\r"s, 50, "opt1"},
                      KeyCase{"LocalPlainH", false, "H\r", 50, "opt1"},
                      KeyCase{"LocalDigit", false, "6\r", 50, "opt4"},
                      KeyCase{"LocalLowerCase", false, "k\r", 50, "opt3"},
                      // ESC hands the next key to the sysop keys: the 6 after it never moves the bar.
                      KeyCase{"LocalEscSwallowsNextKey", false,
                              "\x1b"
                              "6\r",
                              50, "opt3"},
                      KeyCase{"LocalGraveSysop", false, "`", 255, "sysop"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DoorMenuLoop, RemoteMoveRepaintsBothButtons) {
  Build(1);
  RemoteCall();
  // Down from button 1 leads to 3. The expected bytes are one unbroken run, so ONE must lose the
  // bar right before THREE gets it.
  Serial->Incoming = "\x1b[B\r";
  EXPECT_EQ(Run(), 0);
  const std::string moveDown = "\x1b[3;5H\x1b[0;37;40mONE\x1b[5;5H\x1b[0;1;37;44mTHREE";
  EXPECT_NE(TakeSent().find(moveDown), std::string::npos);
  EXPECT_EQ(Chosen(), "opt3");
}

TEST_F(DoorMenuLoop, LogoffMenuBeforeAnyKey) {
  // Replaces the fixture's 60 minutes; with 1 left the door picks the log-off entry itself, and
  // still ends with code 0.
  comms::CallerInfo.TimeAllowed = 1;
  Build();
  RemoteCall();
  Serial->Incoming = "2\r";
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Chosen(), "LOGOFF");
  EXPECT_EQ(Serial->Incoming, "2\r");                      // not a key was read
  EXPECT_NE(TakeSent().find("THREE"), std::string::npos);  // the menu was painted first
}

class DoorMenuLoopMinutes : public DoorMenuLoop, public ::testing::WithParamInterface<bool> {};

// The sysop's F7 during a remote call changes the caller's time; the minutes go to USERS.DAT after
// DoitMenu is written, and only then.
TEST_P(DoorMenuLoopMinutes, SavesMinutesOnlyWhenTheSysopChangedThem) {
  const bool f7 = GetParam();
  Build();
  // Read after Build, which puts the users file in place, to serve as the reference for the
  // whole-file comparison at the end.
  const std::string users = Tree.Read("DATA/USERS.DAT");
  RemoteCall();
  // F7 is pressed on the local keyboard while the choice arrives on the line, so both inputs are
  // served in the same run.
  if (f7) Keyboard.Extended(0x41);
  Serial->Incoming = "\r";
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Chosen(), "opt3");
  std::string expected = users;
  if (f7) {
    // The minutes take two bytes, low byte first, in the second record: 60 + 5 gives 65 and 0.
    // Comparing the whole file also proves that no other byte was touched.
    const std::size_t at = door::USER_RECORD_SIZE * 1 + door::USER_MINUTES_AT;
    expected[at] = 65;
    expected[at + 1] = 0;
  }
  EXPECT_EQ(Tree.Read("DATA/USERS.DAT"), expected);
}

INSTANTIATE_TEST_SUITE_P(F7, DoorMenuLoopMinutes, ::testing::Bool());

TEST_F(DoorMenuLoop, MinutesAreNotSavedWhenDoitMenuFails) {
  Build();
  const std::string users = Tree.Read("DATA/USERS.DAT");
  // Written after Build to replace its layout. Button 3 now names a menu that was not created, so
  // handing over fails with code 2 after F7 has already changed the minutes.
  Tree.Write("MAIN.DAT",
             LayoutBytes(Dir("MENUS"), Dir("DATA"), 3, {Btn("ONE"), Btn("TWO"), Btn("X", "NOSUCH", 5, 5)}));
  RemoteCall();
  Keyboard.Extended(0x41);
  Serial->Incoming = "\r";
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(Tree.Read("DATA/USERS.DAT"), users);
}

// A keyboard that notes what the sysop's status row showed each time a key was taken.
class WatchedKeyboard : public support::FakeKeyboard {
 public:
  std::vector<std::string> StatusAtRead;
  int ReadKey() override {
    // The row is noted before the key is taken, so each entry shows what stood there while the
    // door was waiting for that key.
    StatusAtRead.push_back(doortest::Row(24));
    return FakeKeyboard::ReadKey();
  }
};

TEST_F(DoorMenuLoop, LocalEscShowsTheSysopTextUntilTheNextKey) {
  Build();
  WatchedKeyboard keyboard;
  keyboard.Ended = true;
  keyboard.Extended(0x40);  // F6 after ESC is a sysop key: five minutes less
  // Goes in front of the F6 already queued, which makes the order ESC, F6, ENTER, ENTER.
  keyboard.Keys.push_front(27);
  keyboard.Type("\r\r");  // the first ENTER is the key the sysop keys take after F6
  platform::SetKeyboard(&keyboard);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Chosen(), "opt3");
  EXPECT_EQ(comms::CallerInfo.TimeAllowed, 55);
  // Entry 0 belongs to the ESC and entry 1 to the key after it, so the sysop text may appear only
  // from the second read on.
  ASSERT_GE(keyboard.StatusAtRead.size(), 2u);
  EXPECT_NE(keyboard.StatusAtRead[1].find(" Sysop Keys Activated "), std::string::npos);
  EXPECT_EQ(keyboard.StatusAtRead[0].find("Sysop Keys"), std::string::npos);
}

TEST_F(DoorMenuLoop, DefaultButtonZeroHighlightsButtonOneButShowsZeroFirst) {
  // The status text is written with the raw default 0 before the first key, while the bar itself
  // is already on button 1, which ENTER then chooses.
  Build(0);
  WatchedKeyboard keyboard;
  keyboard.Ended = true;
  keyboard.Type("\r");
  platform::SetKeyboard(&keyboard);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Chosen(), "opt1");
  ASSERT_GE(keyboard.StatusAtRead.size(), 1u);
  EXPECT_NE(keyboard.StatusAtRead[0].find("Bar: 0  "), std::string::npos);
}

TEST_F(DoorMenuLoop, EndedLocalKeyboardEndsTheDoorWithoutAMenu) {
  Build();
  // The 2 moves the bar but no ENTER follows; when the keys run out the door ends normally and
  // must not hand over the highlighted button.
  Keyboard.Type("2");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Chosen(), "");
}

TEST_F(DoorMenuLoop, RemoteFilterLetsOnlyMenuKeysThrough) {
  std::string passed;
  // The counter is an int because an 8-bit one would wrap to 0 after 255 and never reach the
  // limit.
  for (int k = 0; k < 256; ++k)
    if (door::RemoteMenuKey(static_cast<std::uint8_t>(k))) passed.push_back(static_cast<char>(k));
  // The bytes are collected in rising order, so the expected string must be sorted by byte value
  // too: 13 first, the grave accent, 96, last.
  EXPECT_EQ(passed, "\r 2468?ABCD`");
}

}  // namespace
