// Chat mode over fake devices: the split screen's word wrap and scrolling cell by cell, the line
// chat's running text, and whole chats that end on the sysop's Esc (never the caller's) with both
// screens back as they were, or on a lost line.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "comms/chat.h"
#include "comms/console.h"
#include "comms/keys.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "platform/screen.h"
#include "support/comms_reset.h"
#include "support/fakes.h"
#include "support/screenrow.h"

namespace comms {
void PrintTo(ChatSide s, std::ostream* os) { *os << (s == ChatSide::Sysop ? "Sysop" : "Caller"); }
}  // namespace comms

namespace {

using namespace comms;

using support::Row;

// Text padded with blanks to a whole row.
std::string Full(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

// A keyboard that has its keys only once the caller's bytes have all been read, so a test can
// let the caller type first and the sysop after.
class AfterCallerKeyboard : public support::FakeKeyboard {
 public:
  std::function<bool()> CallerDone = [] { return true; };
  bool KeyWaiting() override { return CallerDone() && FakeKeyboard::KeyWaiting(); }
};

// A line whose caller answers the ANSI probe (or not) and may type only once the probe is over:
// the probe throws away what was typed before it and takes the first byte after it.
class CallerLine : public support::FakeSerial {
 public:
  const support::FakeClock* Clock = nullptr;
  std::string ProbeReply;  // sent back when the probe goes out
  std::string Later;       // typed once the probe has timed out (3 s)
  long Write(const std::uint8_t* buf, std::size_t n) override {
    long k = FakeSerial::Write(buf, n);
    if (Sent.find("\x1b[6n") != std::string::npos) Incoming += std::exchange(ProbeReply, "");
    return k;
  }
  long Read(std::uint8_t* buf, std::size_t n) override {
    if (!Later.empty() && Clock->SleptMs >= 3000) Incoming += std::exchange(Later, "");
    return FakeSerial::Read(buf, n);
  }
};

class ChatTest : public ::testing::Test {
 protected:
  support::FakeClock clock;
  AfterCallerKeyboard keyboard;
  CallerLine* serial = nullptr;

  void SetUp() override {
    support::ResetCommsLayer();
    platform::SetClock(&clock);
    platform::SetKeyboard(&keyboard);
    platform::ScreenSetWindow(1, 1, 80, 23);
    StartCallClock();
    keyboard.Ended = true;
  }
  void TearDown() override {
    support::ResetCommsLayer();
    platform::SetClock(nullptr);
    platform::SetKeyboard(nullptr);
  }
  void Remote() {
    auto device = std::make_unique<CallerLine>();
    device->Clock = &clock;
    serial = device.get();
    PortUseDevice(std::move(device));
    CallerInfo.BaudRate = 2400;
    CallerInfo.ComPort = 1;
    PortOpen(1);
    keyboard.CallerDone = [this] {
      return serial->Incoming.empty() && serial->Later.empty() && serial->ProbeReply.empty() &&
             ReceiveRing.ReadIndex == ReceiveRing.WriteIndex;
    };
  }
  std::string Sent() {
    PortFlush();
    std::string s = serial->Sent;
    serial->Sent.clear();
    return s;
  }
  void Type(ChatSide side, const std::string& keys) {
    for (unsigned char k : keys) ASSERT_TRUE(SplitChatKey(side, k));
  }
};

struct WrapCase {
  const char* Name;
  ChatSide Side;
  std::string Keys;
  std::vector<std::string> Rows;  // the side's first rows afterwards
  int Column, Row;                // where the side writes next
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.Name; }

class SplitWrap : public ChatTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(SplitWrap, LinesBreakAtTheRightMarginAsTheSysopExpects) {
  const WrapCase& c = GetParam();
  SplitChatStart();
  Type(c.Side, c.Keys);
  const int top = c.Side == ChatSide::Sysop ? 1 : 12;
  for (std::size_t i = 0; i < c.Rows.size(); ++i)
    EXPECT_EQ(Row(top + static_cast<int>(i)), Full(c.Rows[i])) << "row " << top + i;
  const int column = c.Side == ChatSide::Sysop ? ChatState().SysopColumn : ChatState().CallerColumn;
  const int row = c.Side == ChatSide::Sysop ? ChatState().SysopRow : ChatState().CallerRow;
  EXPECT_EQ(column, c.Column);
  EXPECT_EQ(row, c.Row);
  EXPECT_EQ(platform::ScreenWhereX(), c.Column);
  EXPECT_EQ(platform::ScreenWhereY(), c.Row);
}

const std::string A70(70, 'a');
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitWrap,
    ::testing::Values(
        WrapCase{
            "AWordAcrossColumn79MovesWhole", ChatSide::Sysop, A70 + " bcdefghij", {A70, "bcdefghij"}, 10, 2},
        WrapCase{
            "TheCallerWrapsInItsOwnArea", ChatSide::Caller, A70 + " bcdefghij", {A70, "bcdefghij"}, 10, 13},
        WrapCase{"ABlankInColumn79StartsANewLine",
                 ChatSide::Sysop,
                 std::string(78, 'x') + " y",
                 {std::string(78, 'x'), "y"},
                 2,
                 2},
        WrapCase{"NoBlankThe80thStartsTheNextLineAlone",
                 ChatSide::Sysop,
                 std::string(79, 'x') + "y",
                 {std::string(79, 'x'), "y"},
                 2,
                 2},
        WrapCase{"ABlankAsThe80thCarriesNothing",
                 ChatSide::Sysop,
                 A70 + " bcdefghi ",
                 {A70 + " bcdefghi", ""},
                 1,
                 2},
        WrapCase{"EnterStartsANewLine", ChatSide::Caller, "one\rtwo", {"one", "two"}, 4, 13},
        WrapCase{"BackspaceErasesButNotPastColumn1",
                 ChatSide::Sysop,
                 "\x08"
                 "ab\x08\x08\x08"
                 "c",
                 {"c"},
                 2,
                 1}),
    [](const auto& info) { return std::string(info.param.Name); });

class SplitScroll : public ChatTest, public ::testing::WithParamInterface<ChatSide> {};

TEST_P(SplitScroll, TheEleventhLineKeepsTheLastFourAtTheTop) {
  const ChatSide side = GetParam();
  const int top = side == ChatSide::Sysop ? 1 : 12;
  const std::uint8_t colour = side == ChatSide::Sysop ? 15 : 11;
  SplitChatStart();
  for (int i = 1; i <= 10; ++i) Type(side, "line " + std::to_string(i) + "\r");
  Type(side, "line 11");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Row(top + i), Full("line " + std::to_string(7 + i)));
    EXPECT_EQ(platform::ScreenAttrAt(1, top + i), colour);
  }
  EXPECT_EQ(Row(top + 4), Full("line 11"));
  for (int i = 5; i < 10; ++i) EXPECT_EQ(Row(top + i), Full("")) << "row " << top + i;
  EXPECT_EQ(platform::ScreenCharAt(1, 11), 0xCD);  // the divider is untouched
  EXPECT_EQ(platform::ScreenCharAt(34, 11), ' ');
  EXPECT_EQ(Row(11).substr(32, 13), "[ Chat Mode ]");
}

INSTANTIATE_TEST_SUITE_P(Sides, SplitScroll, ::testing::Values(ChatSide::Sysop, ChatSide::Caller),
                         [](const auto& info) { return info.param == ChatSide::Sysop ? "Sysop" : "Caller"; });

TEST_F(ChatTest, TakingTurnsMovesTheCallersCursorAndColourToTheSideThatTypes) {
  Remote();
  SplitChatStart();
  Sent();
  Type(ChatSide::Sysop, "hi");
  Type(ChatSide::Caller, "yo");
  Type(ChatSide::Sysop, "!");
  EXPECT_EQ(Sent(), "hi\x1b[0;1;36;40m\x1b[12;1Hyo\x1b[0;1;37;40m\x1b[1;3H!");
}

TEST_F(ChatTest, LineChatCarriesTheLastWordPastTheMargin) {
  LineChatPut('x');  // column 1: simply written
  platform::ScreenGotoXY(1, 5);
  for (char c : A70 + " bcdefghi") LineChatPut(static_cast<std::uint8_t>(c));
  EXPECT_EQ(platform::ScreenWhereX(), 80);
  LineChatPut('z');
  EXPECT_EQ(Row(5), Full(A70 + " "));
  EXPECT_EQ(Row(6), Full("bcdefghiz"));
  // With no blank after column 1 the character just fills the last column.
  platform::ScreenGotoXY(1, 10);
  for (char c : " " + std::string(78, 'q')) LineChatPut(static_cast<std::uint8_t>(c));
  LineChatPut('r');
  EXPECT_EQ(Row(10), " " + std::string(78, 'q') + "r");
}

TEST_F(ChatTest, TheCallersEscNeverEndsChatTheSysopsDoesAndBothScreensComeBack) {
  Remote();
  // A screen with colours and the cursor somewhere in it.
  ConSetColor(14, 1);
  ConGotoXY(10, 3);
  ConWrite("THE MENU");
  ConSetColor(12, 0);
  ConGotoXY(7, 9);
  const platform::Screen before = platform::LocalScreen;
  Sent();

  serial->Incoming = "hello\x1bOq\x1b\x0c";  // a keypad 1, Esc shown, Ctrl-L dropped
  keyboard.Type("hi");
  keyboard.Extended(0x41);  // F7 inside chat: five minutes more, nothing shown
  keyboard.Extended(0x44);  // F10 inside chat: nothing
  keyboard.Type("\x1b");
  CallerInfo.TimeAllowed = 60;
  ChatMode();

  EXPECT_FALSE(ChatState().InChat);
  EXPECT_EQ(CallerInfo.TimeAllowed, 65);
  for (int y = 1; y <= 23; ++y)
    for (int x = 1; x <= 80; ++x) {
      ASSERT_EQ(platform::ScreenCharAt(x, y), before.Cells[(y - 1) * 160 + (x - 1) * 2]) << x << "," << y;
      ASSERT_EQ(platform::ScreenAttrAt(x, y), before.Cells[(y - 1) * 160 + (x - 1) * 2 + 1]) << x << "," << y;
    }
  EXPECT_EQ(platform::ScreenWhereX(), 7);
  EXPECT_EQ(platform::ScreenWhereY(), 9);
  EXPECT_EQ(platform::LocalScreen.CurrentAttr, 12);

  std::string sent = Sent();
  EXPECT_NE(sent.find("\x1b[2J\x1b[H\x1b[11;1H\x1b[0;1;33;40m\xcd\xcd"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[0;1;36;40m\x1b[12;1Hhello1\x1b\x1b[0;1;37;40m\x1b[1;1Hhi"), std::string::npos);
  EXPECT_EQ(sent.find('\x0c'), std::string::npos);  // no form feed to an ANSI caller: its Ctrl-L too
  // The repaint: cleared, rows 1-23 in their colours, then the cursor where it was.
  std::size_t repaint = sent.rfind("\x1b[2J");
  ASSERT_NE(repaint, std::string::npos);
  EXPECT_NE(sent.find("\x1b[0;1;33;44mTHE MENU", repaint), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 20), "\x1b[0;1;31;40m \x08\x1b[9;7H");
}

// The caller's terminal types in the chat: its cursor is shown and its mouse reports are off for
// the chat, and back after; a report still on the way is no key of the chat.
TEST_F(ChatTest, TheCallersCursorAndMouseArePausedForTheChat) {
  Remote();
  CallerInfo.AnsiGraphics = true;
  ConCallerModesOn(true);
  Sent();
  serial->Incoming = "\x1b[<0;5;5M\x1b[<0;5;5mok\x1b[1;2R!";
  keyboard.Type("\x1b");
  ChatMode();
  const std::string sent = Sent();
  EXPECT_EQ(sent.rfind("\x1b[?1006l\x1b[?1000l\x1b[?25h\x1b[2J", 0), 0u) << sent.substr(0, 40);
  EXPECT_NE(sent.find("\x1b[12;1Hok!"), std::string::npos);
  const std::size_t back = sent.find("\x1b[?25l\x1b[?1000h\x1b[?1006h");
  ASSERT_NE(back, std::string::npos);
  EXPECT_NE(sent.find("\x1b[2J", back), std::string::npos) << "given back before the repaint";
  EXPECT_TRUE(ConCallerMouseOn());
}

TEST_F(ChatTest, WithoutAnsiAndNoAnswerToTheProbeItIsTheLineChat) {
  Remote();
  CallerInfo.AnsiGraphics = false;
  serial->Later = "ok\r";
  keyboard.Type("hi\x1b");
  ChatMode();
  std::string sent = Sent();
  EXPECT_EQ(sent.substr(0, 16), "\x1b[6n\x08 \x08\x08 \x08\x08 \x08\x08 \x08");  // the probe
  EXPECT_NE(
      sent.find("\r\nChat mode entered..........\r\n\r\nok\r\n\r\nhi\r\nChat mode ended..........\r\n\x0c"),
      std::string::npos)
      << sent;
  EXPECT_GE(clock.SleptMs, 1000);  // the pause after "ended"
}

TEST_F(ChatTest, AProbeThatAnswersGivesTheSplitScreenAndTheCallersOwnSettingComesBack) {
  Remote();
  CallerInfo.AnsiGraphics = false;
  serial->ProbeReply = "\x1b[5;5R";
  keyboard.Type("hi\x1b");
  ChatMode();
  std::string sent = Sent();
  EXPECT_NE(sent.find("\x1b[11;1H\x1b[0;1;33;40m\xcd"), std::string::npos);  // placed, in colour
  EXPECT_NE(sent.find("\x1b[1;1H\x1b[0;1;37;40mhi"), std::string::npos);
  EXPECT_FALSE(CallerInfo.AnsiGraphics);
}

// F6 in the split screen with five minutes or less left ends the call at once, as it does in the
// key wait; with more left the chat goes on.
TEST_F(ChatTest, TakingTheLastMinutesInTheSplitScreenEndsTheCallAtOnce) {
  for (std::int16_t allowed : {5, 6}) {
    SCOPED_TRACE(allowed);
    support::ResetCommsLayer();
    platform::ScreenSetWindow(1, 1, 80, 23);
    StartCallClock();
    Remote();
    CallerInfo.AnsiGraphics = true;
    CallerInfo.TimeAllowed = allowed;
    keyboard.Keys.clear();
    keyboard.Extended(0x40);
    keyboard.Type("hi\x1b");
    int code = -1;
    try {
      ChatMode();
    } catch (const common::ProgramExit& e) {
      code = e.Code;
    }
    const std::string sent = Sent();
    const bool ended = allowed == 5;
    EXPECT_EQ(code, ended ? 0 : -1);
    EXPECT_EQ(sent.find("Sorry, your time has expired!") != std::string::npos, ended);
    EXPECT_EQ(sent.find("\x1b[0;1;37;40m\x1b[1;1Hhi") != std::string::npos ||
                  sent.find("\x1b[1;1H\x1b[0;1;37;40mhi") != std::string::npos,
              !ended)
        << "the sysop's next keys";
    EXPECT_EQ(CallerInfo.TimeAllowed, allowed - 5);
  }
}

TEST_F(ChatTest, ALostLineEndsTheCallFromEitherForm) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "split screen" : "line chat");
    support::ResetCommsLayer();
    platform::ScreenSetWindow(1, 1, 80, 23);
    Remote();
    CallerInfo.AnsiGraphics = ansi;
    serial->Incoming = "bye";
    serial->Gone = true;  // the caller hangs up right after typing
    int code = -1;
    try {
      ChatMode();
    } catch (const common::ProgramExit& e) {
      code = e.Code;
    }
    EXPECT_EQ(code, 0);
    // The split screen ends as the key wait does, with the carrier message; the line chat silently.
    char buf[platform::SCREEN_COLS];
    EXPECT_EQ(
        platform::ScreenRowChars(23, buf).find("Loss of Carrier Detected!") != std::string_view::npos ||
            platform::ScreenRowChars(22, buf).find("Loss of Carrier Detected!") != std::string_view::npos,
        ansi);
    EXPECT_LT(clock.SleptMs, 1000 + 6000);  // no wait for anybody's key, only the probe's
  }
}

}  // namespace
