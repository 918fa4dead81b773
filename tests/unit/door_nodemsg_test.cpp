// Messages from other nodes: the one-, two- and many-line forms on both sides, shown once and
// deleted, and files that must neither hang the door nor flood the caller.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "door/nodemsg.h"
#include "door_fixture.h"

namespace {

using doortest::Btn;
using doortest::DosLines;

const std::string YELLOW = "\x1b[0;1;33;40m";
const std::string EOL = "\x1b[0;37;40m\r\n" + YELLOW;  // a line end with yellow in force

class DoorNodeMessage : public doortest::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    Tree.Write("MENUS/MAIN.MNU", DosLines(std::vector<std::string>(15, "HEAD")));
    BuildTree(doortest::LayoutBytes(
        Dir("MENUS"), Dir("DATA"), 3,
        {Btn("ONE", "MAIN", 5, 3, 3, 2, 0, 0, "K1"), Btn("TWO", "MAIN", 20, 3, 4, 0, 0, 1, "K2"),
         Btn("THREE", "MAIN", 5, 5, 0, 4, 1, 0, "K3"), Btn("FOUR", "MAIN", 20, 5, 0, 0, 2, 3, "K4")}));
    door::ReadLayout();
    RemoteCall();
  }
  std::string Message() const { return "DATA/MESSAGE.2"; }
};

struct FormCase {
  const char* Name;
  std::string File;
  std::string Sent;  // what the caller gets, exactly
};

class DoorNodeMessageForms : public DoorNodeMessage, public ::testing::WithParamInterface<FormCase> {};

TEST_P(DoorNodeMessageForms, ShowsOnRows21And22AndIsDeleted) {
  Tree.Write(Message(), GetParam().File);
  door::CheckNodeMessage();
  EXPECT_EQ(TakeSent(), GetParam().Sent);
  EXPECT_FALSE(Tree.Exists(Message()));
  door::CheckNodeMessage();  // shown once
  EXPECT_EQ(TakeSent(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoorNodeMessageForms,
    ::testing::Values(FormCase{"Empty", "", YELLOW + "\x1b[22;1H" + EOL},
                      FormCase{"OneLine", "Hi from node 1\r\n", YELLOW + "\x1b[22;1HHi from node 1" + EOL},
                      FormCase{"OneLineNoEnd", "Hi", YELLOW + "\x1b[22;1HHi" + EOL},
                      FormCase{"TwoLines", "first\r\nsecond",
                               YELLOW + "\x1b[21;1Hfirst" + EOL + YELLOW + "\x1b[22;1Hsecond" + EOL},
                      FormCase{"LongLineCutAt79", std::string(100, 'x') + "\r\n",
                               YELLOW + "\x1b[22;1H" + std::string(79, 'x') + EOL},
                      FormCase{"CtrlZEndsIt", "one\x1a\r\ntwo\r\nthree\r\n", YELLOW + "\x1b[22;1Hone" + EOL}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DoorNodeMessage, ThreeLinesClearTheScreenWaitForEnterAndPaintTheMenuOnTheDefault) {
  Tree.Write(Message(), DosLines({"one", "two", "three"}));
  door::MenuState.HighlightedButton = 4;
  Serial->Incoming = "ab\r";  // typed at the prompt: echoed, then ignored
  door::CheckNodeMessage();
  EXPECT_EQ(Serial->Incoming, "");
  EXPECT_FALSE(Tree.Exists(Message()));
  std::string sent = TakeSent();
  const std::string shown = YELLOW + "...\x1b[2J\x1b[H" + "\x1b[0;37;40m\r\n" + YELLOW + "\x1b[0;37;40m\r\n" +
                            YELLOW + YELLOW + "one" + EOL + YELLOW + "two" + EOL + YELLOW + "three" + EOL +
                            EOL + EOL + std::string(23, ' ') + "Press  < ENTER >  To Continue " + EOL + "ab";
  EXPECT_EQ(sent.substr(0, shown.size()), shown);
  // Then the whole menu, the bar on the default button 3.
  EXPECT_EQ(door::MenuState.HighlightedButton, 3);
  EXPECT_EQ(door::MenuState.PreviousButton, 3);
  EXPECT_NE(sent.find("\x1b[5;5H\x1b[0;1;37;44mTHREE", shown.size()), std::string::npos);
}

TEST_F(DoorNodeMessage, AHugeMessageShowsOneScreenOfLinesAtMost) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += "line " + std::to_string(i) + "\r\n";
  Tree.Write(Message(), big);
  Serial->Incoming = "\r";
  door::CheckNodeMessage();
  std::string sent = TakeSent();
  EXPECT_NE(sent.find("line 16\x1b"), std::string::npos);
  EXPECT_EQ(sent.find("line 17\x1b"), std::string::npos);
  EXPECT_LT(sent.size(), 8000u);  // the message itself; the menu painted after it comes on top
  EXPECT_FALSE(Tree.Exists(Message()));
  // All of it fits above the prompt: nothing scrolled off the top of the local screen.
  EXPECT_EQ(platform::ScreenCharAt(1, 3), 'l');
}

TEST_F(DoorNodeMessage, AFifoOrADirectoryIsNoMessageAndNeverHangs) {
  std::string path = Dir(Message());
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  door::CheckNodeMessage();  // would block on open for ever without a writer
  EXPECT_EQ(TakeSent(), "");
  EXPECT_TRUE(Tree.Exists(Message()));
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  door::CheckNodeMessage();
  EXPECT_EQ(TakeSent(), "");
}

// A keyboard that notes row 22 of the local screen each time a key is taken.
class WatchedKeyboard : public support::FakeKeyboard {
 public:
  std::vector<std::string> Row22AtRead;
  int ReadKey() override {
    Row22AtRead.push_back(doortest::ScreenRow(22));
    return FakeKeyboard::ReadKey();
  }
};

TEST_F(DoorNodeMessage, LocalShowsBeforeTheWaitForTheFirstKey) {
  comms::PortReset();
  comms::CallerInfo.BaudRate = 0;
  Tree.Write(Message(), "Sysop, page me\r\n");
  WatchedKeyboard keyboard;
  keyboard.Ended = true;
  keyboard.Type("\r");
  platform::SetKeyboard(&keyboard);
  EXPECT_EQ(ExitCodeOf([] { door::MenuLoop(); }), -1);
  ASSERT_EQ(keyboard.Row22AtRead.size(), 1u);
  EXPECT_EQ(keyboard.Row22AtRead[0].substr(0, 14), "Sysop, page me");
  EXPECT_FALSE(Tree.Exists(Message()));
}

}  // namespace
