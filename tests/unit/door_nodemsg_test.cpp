// Messages from other nodes: the one-, two- and many-line forms on both sides, shown once and
// deleted, and files that must neither hang the door nor flood the caller.
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/arrival.h"
#include "platform/wait.h"

#include "door/nodemsg.h"
#include "support/door_fixture.h"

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
    ReadLayoutOfCommandLine();
    RemoteCall();
  }
  std::string Message() const { return "DATA/MESSAGE.2"; }
};

struct FormCase {
  const char* Name;
  std::string File;
  std::string Sent;  // what the caller gets, exactly
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.Name; }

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

// The file is deleted once shown, so a line left out would never be seen: however long, a message
// is written whole on the cleared screen (scrolling it), then one prompt and one ENTER.
TEST_F(DoorNodeMessage, ALongMessageShowsEveryLineBeforeOnePrompt) {
  for (int count : {3, 17, 18, 40}) {
    SCOPED_TRACE(count);
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i));
    Tree.Write(Message(), DosLines(lines));
    Serial->Incoming = "\rx";
    door::CheckNodeMessage();
    EXPECT_FALSE(Tree.Exists(Message()));
    const std::string sent = TakeSent();
    EXPECT_EQ(comms::ConGetKey(), 'x') << "one ENTER for the whole message";
    std::size_t at = sent.find("\x1b[2J\x1b[H");
    ASSERT_NE(at, std::string::npos);
    std::string body = "\x1b[0;37;40m\r\n" + YELLOW + "\x1b[0;37;40m\r\n" + YELLOW;
    for (int i = 1; i <= count; ++i) body += YELLOW + "line " + std::to_string(i) + EOL;
    body += EOL + EOL + std::string(23, ' ') + "Press  < ENTER >  To Continue " + EOL;
    EXPECT_EQ(sent.substr(at + 7, body.size()), body);
    at += 7 + body.size();
    EXPECT_EQ(sent.find("\x1b[2J", at), std::string::npos) << "no second screen";
    EXPECT_EQ(sent.find("Press  < ENTER >", at), std::string::npos) << "no second prompt";
    EXPECT_NE(sent.find("\x1b[5;5H\x1b[0;1;37;44mTHREE", at), std::string::npos) << "then the menu";
  }
}

// A message as long as the read bound allows: every line inside the first 64 KB is shown, nothing
// after it.
TEST_F(DoorNodeMessage, AHugeMessageIsShownUpToTheReadBound) {
  std::string big;
  int inBound = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string line = "line " + std::to_string(i) + "\r\n";
    if (big.size() + line.size() <= door::NODE_MESSAGE_BYTES) inBound = i;
    big += line;
  }
  Tree.Write(Message(), big);
  Serial->Incoming = "\r";
  door::CheckNodeMessage();
  std::string sent = TakeSent();
  EXPECT_NE(sent.find("line 0\x1b"), std::string::npos);
  EXPECT_NE(sent.find("line " + std::to_string(inBound) + "\x1b"), std::string::npos);
  EXPECT_EQ(sent.find("line " + std::to_string(inBound + 1) + "\x1b"), std::string::npos);
  EXPECT_FALSE(Tree.Exists(Message()));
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
    Row22AtRead.push_back(doortest::Row(22));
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

// The world while the door waits: each sleep of the fake clock runs the next step.
class StepClock : public support::FakeClock {
 public:
  std::vector<std::function<void()>> Steps;
  std::size_t Done = 0;
  void SleepMs(int ms) override {
    FakeClock::SleepMs(ms);
    if (Done == Steps.size()) throw std::runtime_error("the door waited with nothing left to happen");
    Steps[Done++]();
  }
};

enum class Arrives { AlreadyThere, RenamedIntoPlace, WrittenInPlaceInLowerCase, InADirectoryOfAnotherCase };

struct ArrivalCase {
  const char* Name;
  Arrives How;
  bool Watch;  // false: no watch could be had, the door looks every time
  bool Remote;
};

void PrintTo(const ArrivalCase& c, std::ostream* os) { *os << c.Name; }

class DoorNodeMessageArrival : public DoorNodeMessage, public ::testing::WithParamInterface<ArrivalCase> {
 protected:
  void Arrive(Arrives how) {
    const std::string text = "Hi from node 1\r\n";
    if (how == Arrives::WrittenInPlaceInLowerCase) {
      Tree.Write("DATA/message.2", text);
    } else {
      Tree.Write("DATA/MESSAGE.tmp", text);
      ASSERT_EQ(std::rename(Dir("DATA/MESSAGE.tmp").c_str(), Dir(Message()).c_str()), 0);
    }
  }
};

// Left while the caller sits at the menu, a message is shown after the caller's next key (and
// before that key moves the bar); on a local call at the look before the wait for the key after
// the one that was being waited for. The same with the watch and without one; one that is there
// from the start is shown at the first look.
TEST_P(DoorNodeMessageArrival, IsShownWhereTheDoorLooksAsWithoutAWatch) {
  const ArrivalCase& c = GetParam();
  if (c.How == Arrives::InADirectoryOfAnotherCase) {
    std::string data = door::Layout.Settings.DataPath.str();
    data.replace(data.size() - 4, 4, "data");  // the layout says "data", the disk has "DATA"
    door::Layout.Settings.DataPath = common::Text(data);
  }
  const bool atStart = c.How == Arrives::AlreadyThere;
  if (atStart) Arrive(c.How);
  if (!c.Watch) platform::ArrivalWatch::ForceUnavailable("forced for the test");
  door::NodeMessageWatch();
  EXPECT_EQ(door::NodeMessageWatchText(), c.Watch ? "watch" : "polling (forced for the test)");

  WatchedKeyboard keyboard;
  StepClock clock;
  platform::SetClock(&clock);
  platform::SetKeyboard(&keyboard);
  if (!c.Remote) {
    comms::PortReset();
    comms::CallerInfo.BaudRate = 0;
  }
  std::vector<std::size_t> sentAtKey;  // what the caller had when each key was pressed
  auto key = [&](const char* k) {
    if (c.Remote) {
      sentAtKey.push_back(Serial->Sent.size());
      Serial->Incoming = k;
    } else {
      keyboard.Type(k);
    }
  };
  // The bar starts on THREE: 6 moves it to FOUR, 8 from there to TWO. The message comes after the
  // door's first look.
  clock.Steps = {[&] { key("6"); },
                 [&] {
                   if (!atStart) Arrive(c.How);
                 },
                 [&] { key("8"); }, [&] { key("\r"); }};
  EXPECT_EQ(ExitCodeOf([] { door::MenuLoop(); }), -1);
  EXPECT_EQ(clock.Done, clock.Steps.size());
  EXPECT_FALSE(Tree.Exists(Message()));
  EXPECT_FALSE(Tree.Exists("DATA/message.2"));
  // The key after which it is shown.
  const std::size_t after = atStart ? 0 : 1;
  if (c.Remote) {
    const std::string sent = TakeSent();
    const std::size_t shown = sent.find(YELLOW + "\x1b[22;1HHi from node 1");
    ASSERT_NE(shown, std::string::npos);
    ASSERT_EQ(sentAtKey.size(), 3u);
    EXPECT_GE(shown, sentAtKey[after]) << "shown before the caller's key";
    EXPECT_LT(shown, sentAtKey[after + 1]) << "not shown after the caller's key";
    const char* moved = atStart ? "\x1b[5;20H\x1b[0;1;37;44mFOUR" : "\x1b[3;20H\x1b[0;1;37;44mTWO";
    EXPECT_NE(sent.find(moved, shown), std::string::npos) << "before the key's move";
  } else {
    ASSERT_EQ(keyboard.Row22AtRead.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(keyboard.Row22AtRead[i].find("Hi from node 1") != std::string::npos, i >= (atStart ? 0u : 2u))
          << "key " << i;
  }
}

const ArrivalCase ARRIVAL_CASES[] = {
    {"RemoteRenamed", Arrives::RenamedIntoPlace, true, true},
    {"RemoteLowerCase", Arrives::WrittenInPlaceInLowerCase, true, true},
    {"RemoteDirectoryCase", Arrives::InADirectoryOfAnotherCase, true, true},
    {"RemoteAlreadyThere", Arrives::AlreadyThere, true, true},
    {"RemoteRenamedNoWatch", Arrives::RenamedIntoPlace, false, true},
    {"RemoteDirectoryCaseNoWatch", Arrives::InADirectoryOfAnotherCase, false, true},
    {"LocalRenamed", Arrives::RenamedIntoPlace, true, false},
    {"LocalLowerCase", Arrives::WrittenInPlaceInLowerCase, true, false},
    {"LocalDirectoryCase", Arrives::InADirectoryOfAnotherCase, true, false},
    {"LocalRenamedNoWatch", Arrives::RenamedIntoPlace, false, false},
    {"LocalAlreadyThere", Arrives::AlreadyThere, true, false},
};

INSTANTIATE_TEST_SUITE_P(Arrivals, DoorNodeMessageArrival, ::testing::ValuesIn(ARRIVAL_CASES),
                         [](const auto& info) { return std::string(info.param.Name); });

// A writer that goes on while the message is shown (a line added while the caller reads it) must
// not lose what it added: the file stays, and the next look shows the message whole and deletes it.
TEST_F(DoorNodeMessage, OneThatGrewWhileShownIsKeptAndShownWholeAtTheNextLook) {
  for (bool watch : {true, false}) {
    SCOPED_TRACE(watch ? "watch" : "polling");
    Tree.Write(Message(), DosLines({"one", "two", "three"}));
    if (!watch) platform::ArrivalWatch::ForceUnavailable("forced for the test");
    door::NodeMessageWatch();
    StepClock clock;
    platform::SetClock(&clock);
    clock.Steps = {[&] {
      std::FILE* f = std::fopen(Dir(Message()).c_str(), "ab");
      ASSERT_NE(f, nullptr);
      std::fputs("four\r\n", f);
      std::fclose(f);
      Serial->Incoming = "\r";  // then the caller's ENTER at the prompt
    }};
    door::CheckNodeMessage();
    EXPECT_EQ(clock.Done, 1u);
    EXPECT_EQ(TakeSent().find("four"), std::string::npos);
    EXPECT_TRUE(Tree.Exists(Message())) << "deleted with a line nobody saw";

    platform::WaitRound next;  // the wait for the caller's next key
    next.Keyboard = false;
    next.TimeoutMs = 0;
    clock.Steps.push_back([] {});
    platform::WaitRun(next);
    Serial->Incoming = "\r";
    door::CheckNodeMessage();
    const std::string sent = TakeSent();
    EXPECT_NE(sent.find(YELLOW + "one" + EOL), std::string::npos);
    EXPECT_NE(sent.find(YELLOW + "four" + EOL), std::string::npos);
    EXPECT_FALSE(Tree.Exists(Message()));
    door::NodeMessageReset();
    platform::SetClock(&Clock);
  }
}

}  // namespace
