// Key input over fake devices: keys returned, the ends of a call (line lost, idle, time up), the
// sysop keys and the line editor. Time is the fake clock's, advanced by the waits themselves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/errors.h"
#include "comms/ansi.h"
#include "comms/console.h"
#include "comms/keys.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "platform/screen.h"
#include "platform/wait.h"
#include "support/comms_reset.h"
#include "support/fakes.h"

namespace {

using namespace comms;

constexpr const char* CARRIER = "Loss of Carrier Detected!  Returning to BBS!";
constexpr const char* IDLE = "Keyboard input time has expired!";
constexpr const char* TIME_UP = "Sorry, your time has expired!";

// The fake clock, with every sleep logged, a hook that runs as time passes, and a deadline that
// fails the test instead of letting a broken wait run for ever.
class TestClock : public support::FakeClock {
 public:
  std::vector<int> Sleeps;
  std::function<void(long long sleptMs)> OnSleep;
  long long DeadlineMs = 30LL * 60 * 1000;

  void SleepMs(int ms) override {
    Sleeps.push_back(ms);
    FakeClock::SleepMs(ms);
    if (OnSleep) OnSleep(SleptMs);
    if (SleptMs > DeadlineMs) throw std::runtime_error("the wait never ended");
  }
  // Time spent before the last sleep.
  long long BeforeLast() const { return SleptMs - (Sleeps.empty() ? 0 : Sleeps.back()); }
};

class KeysTest : public ::testing::Test {
 protected:
  TestClock clock;
  support::FakeKeyboard keyboard;
  support::FakeSerial* serial = nullptr;

  void SetUp() override {
    platform::SetClock(&clock);
    platform::SetKeyboard(&keyboard);
    Begin();
  }
  // A fresh call starting now, at noon.
  void Begin() {
    ResetAll();
    clock.Set(12, 0, 0);
    clock.SleptMs = 0;
    clock.Sleeps.clear();
    StartCallClock();
  }
  void TearDown() override {
    ResetAll();
    platform::SetClock(nullptr);
    platform::SetKeyboard(nullptr);
  }
  static void ResetAll() { support::ResetCommsLayer(); }
  // A remote call at 2400 bps on COM1 over a fake line.
  void Remote() {
    auto device = std::make_unique<support::FakeSerial>();
    serial = device.get();
    PortUseDevice(std::move(device));
    CallerInfo.BaudRate = 2400;
    CallerInfo.ComPort = 1;
    PortOpen(1);
  }
  // Runs f, which must end the call; returns the exit code.
  static int ExitCodeOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const common::ProgramExit& e) {
      return e.Code;
    }
    ADD_FAILURE() << "the call did not end";
    return -1;
  }
  static bool ScreenHas(const std::string& text) {
    for (int y = 1; y <= platform::SCREEN_ROWS; ++y) {
      char buf[platform::SCREEN_COLS];
      if (platform::ScreenRowChars(y, buf).find(text) != std::string_view::npos) return true;
    }
    return false;
  }
  // What the caller got, once the queue has gone out.
  std::string CallerSaw() {
    PortFlush();
    return serial ? serial->Sent : "";
  }
};

TEST_F(KeysTest, AWaitingKeyIsReturnedAtOnce) {
  keyboard.Type("L");
  EXPECT_EQ(ConGetKey(), 'L');

  Remote();
  serial->Incoming = std::string("\0A", 2);
  keyboard.Type("k");
  EXPECT_EQ(ConGetKey(), 'k');  // the local keyboard is asked first
  EXPECT_EQ(ConGetKey(), 0);    // a remote 0 is a key like any other
  EXPECT_EQ(ConGetKey(), 'A');
  EXPECT_EQ(clock.SleptMs, 0);
}

TEST_F(KeysTest, TheWaitFirstSendsWhatWasWritten) {
  Remote();
  ConWrite("menu");
  serial->Incoming = "k";
  EXPECT_EQ(ConGetKey(), 'k');
  EXPECT_EQ(serial->Sent, "menu");
  EXPECT_EQ(PortWriteCalls(), 1);
}

TEST_F(KeysTest, FlowControlBytesNeverReachTheKeyReader) {
  Remote();
  serial->Incoming =
      "\x11"
      "a\x13"
      "b\x13\x13\x11"
      "c";
  std::string got;
  for (int i = 0; i < 3; ++i) got += static_cast<char>(ConGetKey());
  EXPECT_EQ(got, "abc");
}

TEST_F(KeysTest, CarrierLostBeforeTheCallEndsItEvenWithBytesWaiting) {
  Remote();
  serial->CarrierOn = false;
  serial->Incoming = "abc";
  EXPECT_EQ(ExitCodeOf([] { ConGetKey(); }), 0);
  EXPECT_NE(CallerSaw().find(CARRIER), std::string::npos);
  EXPECT_TRUE(ScreenHas(CARRIER));
  EXPECT_EQ(clock.SleptMs, 0);  // no pause on this path
}

TEST_F(KeysTest, HangUpDuringTheWaitEndsTheCallWithinASecond) {
  // A carrier drop on a serial port, and a closed other end (a pseudo-terminal).
  for (bool closed : {false, true}) {
    Begin();
    Remote();
    support::FakeSerial* line = serial;
    clock.OnSleep = [line, closed](long long ms) {
      if (ms < 5000) return;
      if (closed)
        line->Gone = true;
      else
        line->CarrierOn = false;
    };
    EXPECT_EQ(ExitCodeOf([] { ConGetKey(); }), 0);
    clock.OnSleep = nullptr;
    EXPECT_TRUE(ScreenHas(CARRIER)) << closed;
    EXPECT_LT(clock.SleptMs, 6000) << closed;
  }
}

struct EndCase {
  const char* Name;
  int StartHour, StartMinute, StartSecond;
  std::int16_t TimeAllowed;
  const char* Message;
  long long EndsAfterMs;  // of waiting, before the pause
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.Name; }

class KeysEndTest : public KeysTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(KeysEndTest, SilenceOrTimeUpEndsTheCallAfterAPause) {
  const EndCase& c = GetParam();
  Remote();
  clock.Set(c.StartHour, c.StartMinute, c.StartSecond);
  StartCallClock();
  CallerInfo.TimeAllowed = c.TimeAllowed;
  EXPECT_EQ(ExitCodeOf([] { ConGetKey(); }), 0);
  EXPECT_NE(CallerSaw().find(c.Message), std::string::npos);
  ASSERT_FALSE(clock.Sleeps.empty());
  EXPECT_EQ(clock.Sleeps.back(), 1000);
  EXPECT_GE(clock.BeforeLast(), c.EndsAfterMs);
  EXPECT_LT(clock.BeforeLast(), c.EndsAfterMs + 1000);
}

INSTANTIATE_TEST_SUITE_P(Ends, KeysEndTest,
                         ::testing::Values(
                             // Each counted minute needs more than 60 seconds: the third one ends at 183 s.
                             EndCase{"Idle", 12, 0, 0, 60, IDLE, 183000},
                             EndCase{"IdleAcrossMidnight", 23, 59, 50, 60, IDLE, 183000},
                             EndCase{"TimeUp", 12, 0, 0, 2, TIME_UP, 120000},
                             EndCase{"TimeUpAcrossMidnight", 23, 59, 30, 1, TIME_UP, 60000}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The time of day set back (a clock put right, the end of summer time) or forward, at the start of
// a wait and in the middle of one: the caller's time and idle minutes are the ones that passed.
struct StepCase {
  const char* Name;
  long long StepMs;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.Name; }

class KeysClockStepTest : public KeysTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(KeysClockStepTest, AStepOfTheTimeOfDayMovesNoLimit) {
  const long long step = GetParam().StepMs;
  Remote();
  CallerInfo.TimeAllowed = 45;
  clock.StepTimeOfDay(step);
  support::FakeSerial* line = serial;
  clock.OnSleep = [line](long long slept) {
    if (slept >= 90000) line->Incoming = "k";
  };
  EXPECT_EQ(ConGetKey(), 'k');
  EXPECT_EQ(TimeLeft(), 44);

  const long long keyAt = clock.SleptMs;
  bool stepped = false;
  TestClock* c = &clock;
  clock.OnSleep = [c, &stepped, step](long long) {
    if (!stepped) c->StepTimeOfDay(step), stepped = true;
  };
  EXPECT_EQ(ExitCodeOf([] { ConGetKey(); }), 0);
  clock.OnSleep = nullptr;
  EXPECT_NE(CallerSaw().find(IDLE), std::string::npos);
  EXPECT_EQ(CallerSaw().find(TIME_UP), std::string::npos);
  EXPECT_GE(clock.BeforeLast() - keyAt, 183000);
  EXPECT_LT(clock.BeforeLast() - keyAt, 184000);
}

INSTANTIATE_TEST_SUITE_P(Steps, KeysClockStepTest,
                         ::testing::Values(StepCase{"BackTenSeconds", -10000},
                                           StepCase{"SummerTimeEnds", -3600000},
                                           StepCase{"ForwardAnHour", 3600000}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A caller who sent XOFF and then nothing: the inactivity message cannot go out, and once the
// line has taken no byte for the send budget the call ends as after a hang-up, about two minutes
// after the idle limit instead of never.
TEST_F(KeysTest, XoffHeldForTheWholeSendBudgetEndsTheCall) {
  Remote();
  serial->Incoming = "\x13";
  EXPECT_EQ(ExitCodeOf([] { ConGetKey(); }), 0);
  EXPECT_TRUE(PortLineLost());
  EXPECT_EQ(serial->Sent.find(IDLE), std::string::npos) << "nothing passes the XOFF";
  EXPECT_GE(clock.SleptMs, 183000 + 118000);
  EXPECT_LT(clock.SleptMs, 183000 + 125000);
}

TEST_F(KeysTest, AnyKeyStartsTheIdleCountAfresh) {
  Remote();
  serial->Incoming = "";
  support::FakeSerial* line = serial;
  bool typed = false;
  clock.OnSleep = [line, &typed](long long ms) {
    if (ms >= 150000 && !typed) line->Incoming = "k", typed = true;
  };
  EXPECT_EQ(ConGetKey(), 'k');
  clock.OnSleep = nullptr;
  long long keyAt = clock.SleptMs;
  EXPECT_EQ(ExitCodeOf([] { ConGetKey(); }), 0);
  EXPECT_GE(clock.BeforeLast() - keyAt, 183000);
}

struct SysopCase {
  const char* Name;
  std::vector<int> Scans;  // extended keys typed before an ordinary 'x'
  std::int16_t TimeAllowed;
  bool HelpMode;
};

void PrintTo(const SysopCase& c, std::ostream* os) { *os << c.Name; }

class SysopKeyTest : public KeysTest, public ::testing::WithParamInterface<SysopCase> {};

TEST_P(SysopKeyTest, SysopKeysActAndNeverReachTheCaller) {
  const SysopCase& c = GetParam();
  Remote();
  CallerInfo.TimeAllowed = 60;
  for (int scan : c.Scans) keyboard.Extended(scan);
  keyboard.Type("x");
  EXPECT_EQ(ConGetKey(), 'x');
  EXPECT_EQ(CallerInfo.TimeAllowed, c.TimeAllowed);
  EXPECT_EQ(StatusHelpMode(), c.HelpMode);
  EXPECT_EQ(CallerSaw(), "");  // the status line is the sysop's alone
}

INSTANTIATE_TEST_SUITE_P(Keys, SysopKeyTest,
                         ::testing::Values(SysopCase{"F6", {0x40}, 55, false},
                                           SysopCase{"F7", {0x41}, 65, false},
                                           SysopCase{"F6F6F7", {0x40, 0x40, 0x41}, 55, false},
                                           SysopCase{"Home", {0x47}, 60, true},
                                           SysopCase{"HomeTwice", {0x47, 0x47}, 60, false},
                                           // F10 and ALT+D open chat and the shell (comms_chat_test).
                                           SysopCase{"OtherFunctionKeys", {0x3B, 0x3C, 0x42}, 60, false},
                                           SysopCase{"CursorKeys", {0x48, 0x50, 0x4B, 0x4D}, 60, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(KeysTest, F9EndsTheDoorAtOnce) {
  Remote();
  keyboard.Extended(0x43);
  keyboard.Type("x");
  EXPECT_EQ(ExitCodeOf([] { ConGetKey(); }), 0);
  EXPECT_EQ(keyboard.Keys.size(), 1u);
  EXPECT_EQ(clock.SleptMs, 0);
}

// The time limit is a deadline of the wait: keys typed ahead, by either side, do not outlast it.
TEST_F(KeysTest, KeysTypedAheadDoNotOutlastTheTime) {
  for (bool local : {false, true}) {
    Begin();
    Remote();
    CallerInfo.TimeAllowed = 2;
    clock.Advance(2 * 60 * 1000);
    if (local)
      keyboard.Type("k");
    else
      serial->Incoming = "k";
    EXPECT_EQ(ExitCodeOf([] { ConGetKey(); }), 0) << local;
    EXPECT_NE(CallerSaw().find(TIME_UP), std::string::npos) << local;
    keyboard.Keys.clear();
  }
}

TEST_F(KeysTest, TakingTheLastMinutesEndsTheCallAtTheNextTurn) {
  Remote();
  CallerInfo.TimeAllowed = 5;
  keyboard.Extended(0x40);
  EXPECT_EQ(ExitCodeOf([] { ConGetKey(); }), 0);
  EXPECT_NE(CallerSaw().find(TIME_UP), std::string::npos);
  EXPECT_EQ(clock.BeforeLast(), 0);
}

// What the caller's terminal sends, and the keys the door reads from it.
struct RemoteKeysCase {
  const char* Name;
  std::string Sent;
  std::string Keys;
};

TEST_F(KeysTest, AKeypadKeyInKeypadModeIsTheOneKeyItShows) {
  const RemoteKeysCase cases[] = {
      {"Digits", "\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy", "0123456789"},
      {"Enter", "\x1bOM", "\r"},
      {"Operators", "\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOX", "*+,-./="},
      // The menu takes a cursor key's final letter, whichever mode sent it.
      {"CursorKeysStayBytes", "\x1bOA\x1b[B\x1bOD", "\x1bOA\x1b[B\x1bOD"},
      {"OtherLettersStayBytes", "\x1bOP\x1bOz\x1bO\x1bOr", "\x1bOP\x1bOz\x1bO2"},
      {"EscBeforeAKeypadKey", "\x1b\x1bOx",
       "\x1b"
       "8"},
      {"TheLettersAlone", "Or\x1b", "Or\x1b"},
      {"AHalfKeyAtTheEnd", "5\x1bO", "5\x1bO"},
  };
  for (const RemoteKeysCase& c : cases) {
    Begin();
    Remote();
    serial->Incoming = c.Sent;
    std::string got;
    for (std::size_t i = 0; i < c.Keys.size(); ++i) got += static_cast<char>(ConGetKey());
    EXPECT_EQ(got, c.Keys) << c.Name;
    EXPECT_FALSE(PortCharReady()) << c.Name << ": bytes left over";
  }
}

// An Esc that could begin a keypad key waits for the rest only about as long as two bytes take on
// the line; one that cannot is a key at once.
TEST_F(KeysTest, ACallersOwnEscWaitsOnlyBriefly) {
  Remote();
  serial->Incoming = "\x1b";
  EXPECT_EQ(ConGetKey(), KEY_ESC);
  EXPECT_GE(clock.SleptMs, 100);
  EXPECT_LE(clock.SleptMs, 120);

  CallerInfo.BaudRate = 300;  // two bytes take 67 ms
  clock.SleptMs = 0;
  serial->Incoming = "\x1bO";
  EXPECT_EQ(ConGetKey(), KEY_ESC);
  EXPECT_GE(clock.SleptMs, 160);
  EXPECT_LE(clock.SleptMs, 180);
  EXPECT_EQ(ConGetKey(), 'O');

  clock.SleptMs = 0;
  serial->Incoming = "\x1bx";
  EXPECT_EQ(ConGetKey(), KEY_ESC);
  EXPECT_EQ(clock.SleptMs, 0);
}

// What a terminal sends in pieces: the first at once, each next one two seconds after the one
// before, far longer than any look-ahead.
struct PiecesCase {
  const char* Name;
  std::vector<std::string> Pieces;
  std::string Keys;  // what the key wait gives
};

// The pieces from the clock's hook, as time passes in the door's waits.
void FeedLater(TestClock& clock, support::FakeSerial* serial, const PiecesCase& c) {
  serial->Incoming = c.Pieces.front();
  auto next = std::make_shared<std::size_t>(1);
  const long long start = clock.SleptMs;
  clock.OnSleep = [serial, c, next, start](long long slept) {
    while (*next < c.Pieces.size() && slept - start >= static_cast<long long>(*next) * 2000)
      serial->Incoming += c.Pieces[(*next)++];
  };
}

// A terminal's report is never a key: a cursor position report (a probe's late answer) whole,
// split across reads however late its rest comes, doubled or malformed, and the mouse's in both
// forms when the door has not asked for them. Keys around them, and keys' own sequences, stay.
TEST_F(KeysTest, ATerminalsReportsAreNeverKeys) {
  const std::string overlong = "\x1b[" + std::string(40, '2') + ";2R";
  const PiecesCase cases[] = {
      {"Whole", {"\x1b[1;2Rx"}, "x"},
      {"SplitAfterTheSemicolon", {"\x1b[1;", "2R", "x"}, "x"},
      {"SplitByteByByte", {"\x1b[", "1", ";", "2", "R", "x"}, "x"},
      {"SplitAfterTheBracket", {"\x1b[", "12;2", "R2"}, "2"},
      // The ESC alone is a key once its look-ahead is over; what comes later is still the report.
      {"SplitAfterTheEsc",
       {"\x1b", "[1;2R2"},
       "\x1b"
       "2"},
      {"EscThenKeys", {"\x1b", "[A2"}, "\x1b[A2"},
      {"EscThenOverLong",
       {"\x1b", "[" + std::string(40, '2') + ";2R8"},
       "\x1b"
       "8"},
      {"Doubled", {"\x1b[1;2R\x1b[1;2R6"}, "6"},
      {"NoRow", {"\x1b[;2R2"}, "2"},
      {"NoColumn", {"\x1b[2;R2"}, "2"},
      {"OutOfRange", {"\x1b[99999;2R2"}, "2"},
      {"Empty", {"\x1b[R2"}, "2"},
      {"Extended", {"\x1b[?1;2;1R2"}, "2"},
      {"CutOffByAKey", {"\x1b[1;2", "\r"}, "\r"},
      {"OverLong", {overlong.substr(0, 20), overlong.substr(20) + "8"}, "8"},
      {"MouseSgrUnasked", {"\x1b[<0;12;5M\x1b[<0;12;5m\x1b[<64;2;2M6"}, "6"},
      {"MouseX10Unasked", {"\x1b[M", " 2", "&6"}, "6"},
      {"MouseMalformed", {"\x1b[<0;12M\x1b[<;1;1M\x1b[<0;1;1;1M\x1b[<999999;1;1M6"}, "6"},
      {"KeysAround", {"2\x1b[1;2R4"}, "24"},
      {"KeySequencesStayBytes", {"\x1b[B\x1b[1;2A\x1b[6~"}, "\x1b[B\x1b[1;2A\x1b[6~"},
      {"EscBracketBeforeAControlByte", {"\x1b[\r"}, "\x1b[\r"},
  };
  for (const PiecesCase& c : cases) {
    Begin();
    Remote();
    FeedLater(clock, serial, c);
    std::string got;
    for (std::size_t i = 0; i < c.Keys.size(); ++i) got += static_cast<char>(ConGetKey());
    clock.OnSleep = nullptr;
    EXPECT_EQ(got, c.Keys) << c.Name;
    EXPECT_FALSE(PortCharReady()) << c.Name << ": bytes left over";
  }
}

// Asked for, the caller's mouse presses are handed up in the caller's cells; releases, motion and
// buttons the door has no use for are not.
TEST_F(KeysTest, MousePressesAreHandedUpWhenAsked) {
  struct MouseCase {
    const char* Name;
    std::string Sent;
    CallerMouseKind Kind;
    int Column, Row;
  };
  auto x10 = [](int code, int column, int row) {
    return std::string("\x1b[M") + static_cast<char>(32 + code) + static_cast<char>(32 + column) +
           static_cast<char>(32 + row);
  };
  const MouseCase cases[] = {
      {"SgrLeft", "\x1b[<0;12;5M", CallerMouseKind::Left, 12, 5},
      {"SgrMiddle", "\x1b[<1;80;23M", CallerMouseKind::Middle, 80, 23},
      {"SgrRight", "\x1b[<2;1;1M", CallerMouseKind::Right, 1, 1},
      {"SgrControlLeft", "\x1b[<16;3;4M", CallerMouseKind::Left, 3, 4},
      {"SgrWheelUp", "\x1b[<64;3;4M", CallerMouseKind::WheelUp, 3, 4},
      {"SgrWheelDown", "\x1b[<65;3;4M", CallerMouseKind::WheelDown, 3, 4},
      {"AfterReleaseAndMotion",
       "\x1b[<0;9;9m\x1b[<32;9;9M\x1b[<35;9;9M\x1b[<66;9;9M\x1b[<128;9;9M" + x10(3, 9, 9) + x10(32, 9, 9) +
           "\x1b[<2;7;8M",
       CallerMouseKind::Right, 7, 8},
      {"X10Left", x10(0, 12, 5), CallerMouseKind::Left, 12, 5},
      {"X10Right", x10(2, 80, 23), CallerMouseKind::Right, 80, 23},
      {"X10WheelDown", x10(65, 1, 2), CallerMouseKind::WheelDown, 1, 2},
  };
  KeyWaitOptions mouse;
  mouse.Mouse = true;
  for (const MouseCase& c : cases) {
    Begin();
    Remote();
    serial->Incoming = c.Sent + "x";
    KeyInput in = ConGetInput(mouse);
    ASSERT_EQ(in.Kind, InputKind::Mouse) << c.Name;
    EXPECT_EQ(in.Mouse.Kind, c.Kind) << c.Name;
    EXPECT_EQ(in.Mouse.Column, c.Column) << c.Name;
    EXPECT_EQ(in.Mouse.Row, c.Row) << c.Name;
    EXPECT_EQ(ConGetInput(mouse).Key, 'x') << c.Name;
  }
}

struct LineCase {
  const char* Typed;
  const char* Line;
  const char* Echo;  // what the caller sees before the line end
};

TEST_F(KeysTest, ReadLineEditsAndEchoes) {
  const LineCase cases[] = {
      {"ab\bc\r", "ac", "ab\bc"},
      {"\b\bx\r", "x", "x"},
      {"\r", "", ""},
      {"a\b\b\r", "", "a\b"},
  };
  for (const LineCase& c : cases) {
    Begin();
    Remote();
    serial->Incoming = c.Typed;
    EXPECT_EQ(ConReadLine().str(), c.Line) << c.Typed;
    std::string sent = CallerSaw();
    EXPECT_EQ(sent.substr(0, std::string(c.Echo).size()), c.Echo) << c.Typed;
    EXPECT_NE(sent.find("\r\n"), std::string::npos);
    EXPECT_EQ(sent.find('\b', std::string(c.Echo).size()), std::string::npos) << c.Typed;
  }
}

TEST_F(KeysTest, ReadLineKeepsAtMost255Bytes) {
  Remote();
  serial->Incoming = std::string(300, 'y') + "\r";
  EXPECT_EQ(ConReadLine().size(), 255u);
  EXPECT_EQ(CallerSaw().substr(0, 300), std::string(300, 'y'));  // every byte was echoed
}

TEST_F(KeysTest, LocalWaitKeyEndsWithTheKeyboard) {
  keyboard.Type("q");
  keyboard.Ended = true;
  EXPECT_EQ(LocalWaitKey(), 'q');
  EXPECT_EQ(LocalWaitKey(), -1);
}

// A modem line whose carrier the wait asks every 100 ms, so a drop shows within a pause.
class QuickCarrierSerial : public support::FakeSerial {
 public:
  int CarrierCheckMs() override { return 100; }
};

// The one-second pause is a wait like the others: a hang-up ends it where it happens, and a
// termination signal ends the program instead of being noticed a second later.
TEST_F(KeysTest, APauseEndsAtAHangUpAndASignalEndsTheProgram) {
  auto device = std::make_unique<QuickCarrierSerial>();
  QuickCarrierSerial* line = device.get();
  PortUseDevice(std::move(device));
  CallerInfo.BaudRate = 2400;
  PortOpen(1);
  platform::SignalsInstall();
  clock.OnSleep = [](long long ms) {
    if (ms >= 200) raise(SIGTERM);
  };
  EXPECT_EQ(ExitCodeOf([] { ConDelay(1000); }), 128 + SIGTERM);
  EXPECT_EQ(clock.SleptMs, 200);
  signal(SIGTERM, SIG_DFL);
  platform::SignalsReset();

  clock.OnSleep = [line](long long ms) {
    if (ms >= 500) line->CarrierOn = false;
  };
  ConDelay(1000);
  EXPECT_EQ(clock.SleptMs, 500) << "the pause went on after the line was lost";
  clock.OnSleep = nullptr;
  signal(SIGHUP, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

// A key wait hands door-level events up as what they are when asked: a code from a registered
// source, a lost line; asked for neither, it is the key wait it always was.
int HandUpNine(int, unsigned, void* fd) {
  char b;
  [[maybe_unused]] ssize_t n = read(*static_cast<int*>(fd), &b, 1);
  return 9;
}

TEST_F(KeysTest, TheKeyWaitHandsUpACodeOrTheLostLineWhenAsked) {
  Remote();
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
  const int id =
      platform::WaitAddSource(p[0], platform::WAIT_IN | platform::WAIT_BACKGROUND, HandUpNine, &p[0]);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  KeyWaitOptions ask;
  ask.Handed = true;
  KeyInput in = ConGetInput(ask);
  EXPECT_EQ(in.Kind, InputKind::Handed);
  EXPECT_EQ(in.Handed.Code, 9);
  EXPECT_EQ(in.Handed.From, id);

  // Not asked, the code waits for a wait that asks; the key comes as a key.
  ASSERT_EQ(write(p[1], "x", 1), 1);
  clock.OnSleep = [this](long long) { serial->Incoming = "k"; };
  EXPECT_EQ(ConGetKey(), 'k');
  clock.OnSleep = nullptr;
  EXPECT_EQ(ConGetInput(ask).Kind, InputKind::Handed) << "kept";

  serial->CarrierOn = false;
  KeyWaitOptions lost;
  lost.LineLost = true;
  EXPECT_EQ(ConGetInput(lost).Kind, InputKind::LineLost);
  EXPECT_EQ(CallerSaw().find(CARRIER), std::string::npos) << "the caller of the wait decides";
  platform::WaitRemoveSource(id);
  close(p[0]);
  close(p[1]);
}

}  // namespace
