// The one wait: which event it reports and in what order, its deadline, signals and hang-ups, and
// that no byte is lost or reordered with XON/XOFF taken out; over fakes and over a real pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/errors.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/wait.h"
#include "platform/devices.h"
#include "platform/wait.h"
#include "support/comms_reset.h"
#include "support/fakes.h"
#include "support/pty.h"

namespace {

using namespace comms;

// The fake clock, with a hook that runs after every sleep (the world changing while the door
// sleeps) and a limit that fails a wait that would never end.
class HookClock : public support::FakeClock {
 public:
  std::function<void()> OnSleep;
  int SleepCount = 0;
  void SleepMs(int ms) override {
    ++SleepCount;
    FakeClock::SleepMs(ms);
    if (OnSleep) OnSleep();
    if (SleptMs > 3600LL * 1000) throw std::runtime_error("the wait never ended");
  }
};

class WaitForTest : public ::testing::Test {
 protected:
  HookClock clock;
  support::FakeKeyboard keyboard;
  support::FakeSerial* serial = nullptr;

  void SetUp() override {
    support::ResetCommsLayer();
    platform::SetClock(&clock);
    platform::SetKeyboard(&keyboard);
  }
  void TearDown() override {
    support::ResetCommsLayer();
    platform::SetClock(nullptr);
    platform::SetKeyboard(nullptr);
  }
  void Remote() {
    auto device = std::make_unique<support::FakeSerial>();
    serial = device.get();
    PortUseDevice(std::move(device));
    PortOpen(1);
  }
};

struct EventCase {
  const char* Name;
  const char* Typed;     // local keys waiting
  const char* Incoming;  // the caller's bytes in the device
  bool Carrier;
  bool KeyboardEnded;
  bool Signal;
  WaitSet What;
  WaitEvent Want;
  long long SleptMs;  // fake time the wait took
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.Name; }

WaitSet Set(bool local, bool remote, int timeoutMs = -1) {
  WaitSet w;
  w.Local = local;
  w.Remote = remote;
  w.TimeoutMs = timeoutMs;
  return w;
}

class WaitEventTest : public WaitForTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(WaitEventTest, ReportsTheFirstEventInOrder) {
  const EventCase& c = GetParam();
  Remote();
  keyboard.Type(c.Typed);
  keyboard.Ended = c.KeyboardEnded;
  serial->Incoming = c.Incoming;
  serial->CarrierOn = c.Carrier;
  platform::SignalsInstall();
  if (c.Signal) raise(SIGTERM);
  EXPECT_EQ(WaitFor(c.What), c.Want);
  EXPECT_EQ(clock.SleptMs, c.SleptMs);
  signal(SIGTERM, SIG_DFL);
}

const EventCase EVENT_CASES[] = {
    {"LocalKeyAtOnce", "k", "", true, false, false, Set(true, true), WaitEvent::LocalKey, 0},
    {"LocalBeforeRemote", "k", "r", true, false, false, Set(true, true), WaitEvent::LocalKey, 0},
    {"RemoteByteAtOnce", "", "r", true, false, false, Set(true, true), WaitEvent::RemoteByte, 0},
    {"RemoteNotAsked", "", "r", true, false, false, Set(true, false, 5000), WaitEvent::Deadline, 5000},
    {"LostLineBeforeRing", "", "r", false, false, false, Set(false, true), WaitEvent::HangUp, 0},
    {"LostLineBeforeAWaitingKey", "k", "", false, false, false, Set(true, true), WaitEvent::HangUp, 0},
    {"SignalBeforeEverything", "k", "r", false, false, true, Set(true, true), WaitEvent::Signal, 0},
    {"KeyboardEnded", "", "", true, true, false, Set(true, false), WaitEvent::LocalEnd, 0},
    {"KeyBeforeTheEnd", "k", "", true, true, false, Set(true, false), WaitEvent::LocalKey, 0},
    // The remote deadline passes in one-second steps: the fake line has modem lines to ask.
    {"DeadlineRemote", "", "", true, false, false, Set(true, true, 2500), WaitEvent::Deadline, 2500},
    {"DeadlineLocalOneSleep", "", "", true, false, false, Set(true, false, 61000), WaitEvent::Deadline,
     61000},
    {"ZeroTimeoutIsALook", "", "", true, false, false, Set(true, true, 0), WaitEvent::Deadline, 0},
    {"FlowControlOnlyIsNoByte", "", "\x13\x11", true, false, false, Set(false, true, 1000),
     WaitEvent::Deadline, 1000},
};

INSTANTIATE_TEST_SUITE_P(Events, WaitEventTest, ::testing::ValuesIn(EVENT_CASES),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WaitForTest, TheLocalOnlyDeadlineIsOneSleepWithNoTick) {
  WaitSet w = Set(true, false, 183000);
  EXPECT_EQ(WaitFor(w), WaitEvent::Deadline);
  EXPECT_EQ(clock.SleepCount, 1);
}

TEST_F(WaitForTest, WhatArrivesDuringTheWaitEndsIt) {
  struct Arrival {
    const char* Name;
    std::function<void(support::FakeKeyboard&, support::FakeSerial&)> Change;
    WaitEvent Want;
  };
  const Arrival arrivals[] = {
      {"Key", [](auto& k, auto&) { k.Type("x"); }, WaitEvent::LocalKey},
      {"Byte", [](auto&, auto& s) { s.Incoming = "x"; }, WaitEvent::RemoteByte},
      {"CarrierDrop", [](auto&, auto& s) { s.CarrierOn = false; }, WaitEvent::HangUp},
      {"OtherEndClosed", [](auto&, auto& s) { s.Gone = true; }, WaitEvent::HangUp},
  };
  for (const Arrival& a : arrivals) {
    support::ResetCommsLayer();
    keyboard.Keys.clear();
    clock.SleptMs = 0;
    Remote();
    support::FakeSerial* line = serial;
    clock.OnSleep = [&, line] {
      if (clock.SleptMs >= 5000) a.Change(keyboard, *line);
    };
    EXPECT_EQ(WaitFor(Set(true, true)), a.Want) << a.Name;
    clock.OnSleep = nullptr;
    // Noticed within a second of the change.
    EXPECT_GE(clock.SleptMs, 5000) << a.Name;
    EXPECT_LE(clock.SleptMs, 6000) << a.Name;
  }
}

TEST_F(WaitForTest, NoByteIsLostOrReorderedAndFlowControlIsTakenOut) {
  Remote();
  std::string stream;
  for (int i = 0; i < 3000; ++i) stream += static_cast<char>(i * 13 % 256);
  std::string want;
  for (char c : stream)
    if (c != 0x11 && c != 0x13) want += c;
  // The caller's bytes come in pieces of several sizes while the door waits.
  std::size_t fed = 0;
  support::FakeSerial* line = serial;
  clock.OnSleep = [&, line] {
    std::size_t n = std::min<std::size_t>(1 + fed % 700, stream.size() - fed);
    line->Incoming += stream.substr(fed, n);
    fed += n;
  };
  std::string got;
  while (got.size() < want.size()) {
    ASSERT_EQ(WaitFor(Set(false, true)), WaitEvent::RemoteByte);
    got += static_cast<char>(PortReadChar());
  }
  clock.OnSleep = nullptr;
  EXPECT_EQ(got, want);
}

TEST_F(WaitForTest, LineInputReportsFlowControlThatLeavesTheRingAsItWas) {
  Remote();
  serial->Incoming = "a";
  ASSERT_EQ(WaitFor(Set(false, true)), WaitEvent::RemoteByte);
  // With a byte still unread, only new input from the line ends a LineInput wait.
  WaitSet w;
  w.LineInput = true;
  w.TimeoutMs = 3000;
  EXPECT_EQ(WaitFor(w), WaitEvent::Deadline);
  serial->Incoming = "\x13";
  EXPECT_EQ(WaitFor(w), WaitEvent::LineInput);
  EXPECT_TRUE(ReceiveRing.XoffReceived);
  EXPECT_EQ(PortReadChar(), 'a');
  EXPECT_FALSE(PortCharReady());
}

TEST_F(WaitForTest, AMouseReportEndsOnlyAWaitThatAsksForIt) {
  support::FakeMouse mouse;
  platform::SetMouse(&mouse);
  mouse.SetReporting(true);
  mouse.Report(12, 7, platform::MOUSE_LEFT);
  keyboard.Type("k");
  WaitSet w = Set(true, false, 2000);
  EXPECT_EQ(WaitFor(w), WaitEvent::LocalKey) << "keys first";
  keyboard.Keys.clear();
  EXPECT_EQ(WaitFor(w), WaitEvent::Deadline) << "not asked for";
  w.Mouse = true;
  EXPECT_EQ(WaitFor(w), WaitEvent::Mouse);
  platform::MouseReport r;
  ASSERT_TRUE(platform::Mouse().ReadReport(&r));
  EXPECT_EQ(r.PixelX(), 88);
  EXPECT_EQ(r.PixelY(), 48);
  EXPECT_EQ(r.Buttons, platform::MOUSE_LEFT);
  platform::SetMouse(nullptr);
  EXPECT_FALSE(platform::Mouse().SetReporting(true)) << "no mouse without a terminal";
}

// Over a real pseudo-terminal: one poll() until the event, a hang-up seen by poll() itself, and no
// read of a line that has nothing.
class WaitPtyTest : public ::testing::Test {
 protected:
  support::Pty pty;
  void SetUp() override {
    support::ResetCommsLayer();
    pty = support::OpenPty();
    setenv("GLIMBAR_COM3", pty.SlavePath.c_str(), 1);
    PortOpen(3);
    ASSERT_GE(PortPollFd(), 0);
  }
  void TearDown() override {
    support::ResetCommsLayer();
    if (pty.Master >= 0) close(pty.Master);
    unsetenv("GLIMBAR_COM3");
  }
};

TEST_F(WaitPtyTest, ByteDeadlineAndHangUp) {
  using Steady = std::chrono::steady_clock;
  EXPECT_EQ(PortCarrierCheckMs(), 0) << "a pty's hang-up shows in poll()";
  auto start = Steady::now();
  EXPECT_EQ(WaitFor(Set(false, true, 150)), WaitEvent::Deadline);
  EXPECT_GE(Steady::now() - start, std::chrono::milliseconds(150));

  support::WriteAll(pty.Master, "\x13z\x11y");
  EXPECT_EQ(WaitFor(Set(false, true, 10000)), WaitEvent::RemoteByte);
  EXPECT_EQ(PortReadChar(), 'z');
  EXPECT_EQ(WaitFor(Set(false, true, 10000)), WaitEvent::RemoteByte);
  EXPECT_EQ(PortReadChar(), 'y');

  close(pty.Master);
  pty.Master = -1;
  start = Steady::now();
  EXPECT_EQ(WaitFor(Set(false, true, 20000)), WaitEvent::HangUp);
  EXPECT_LT(Steady::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(PortHungUp());
}

// A key already waiting is no reason to skip the look at the line: only poll() sees that the
// other end of a pty has closed, and a lost line comes before the key.
TEST_F(WaitPtyTest, AWaitingKeyDoesNotHideAHangUpOnlyPollSees) {
  support::FakeKeyboard keyboard;
  platform::SetKeyboard(&keyboard);
  keyboard.Type("k");
  close(pty.Master);
  pty.Master = -1;
  EXPECT_EQ(WaitFor(Set(true, true, 10000)), WaitEvent::HangUp);
  EXPECT_EQ(keyboard.Keys.size(), 1u);
  platform::SetKeyboard(nullptr);
}

// A line the wait has no room for would never be read: opening it fails through the run-time error
// path instead of leaving a call that can never hear the caller.
TEST(PortWaitTable, NoRoomForTheLineIsARunTimeError) {
  support::ResetCommsLayer();
  support::Pty pty = support::OpenPty();
  setenv("GLIMBAR_COM3", pty.SlavePath.c_str(), 1);
  int other[2];
  ASSERT_EQ(pipe(other), 0);
  for (int i = 0; i < platform::WAIT_SOURCES; ++i)
    platform::WaitAddSource(
        other[0], platform::WAIT_IN, [](int, unsigned, void*) { return 0; }, nullptr);
  try {
    PortOpen(3);
    ADD_FAILURE() << "the port opened without being watched";
  } catch (const common::RunTimeError& e) {
    EXPECT_EQ(e.Code, 4);
  }
  support::ResetCommsLayer();
  unsetenv("GLIMBAR_COM3");
  close(other[0]);
  close(other[1]);
  close(pty.Master);
}

// The bytes one read took in together (a cursor key) are handed out on the look that took them
// in; once the door has written to the line, the next byte waits for a new look, which sees a
// hang-up first.
TEST_F(WaitPtyTest, BytesThatCameTogetherShareOneLook) {
  support::WriteAll(pty.Master, "\x1b[B");
  ASSERT_EQ(WaitFor(Set(false, true, 10000)), WaitEvent::RemoteByte);
  EXPECT_EQ(PortReadChar(), 0x1b);
  close(pty.Master);
  pty.Master = -1;
  for (char want : {'[', 'B'}) {
    ASSERT_EQ(WaitFor(Set(false, true, 10000)), WaitEvent::RemoteByte);
    EXPECT_EQ(PortReadChar(), want);
  }
  EXPECT_EQ(WaitFor(Set(false, true, 10000)), WaitEvent::HangUp);
}

TEST_F(WaitPtyTest, AfterAWriteTheNextByteWaitsForANewLook) {
  support::WriteAll(pty.Master, "ab");
  ASSERT_EQ(WaitFor(Set(false, true, 10000)), WaitEvent::RemoteByte);
  EXPECT_EQ(PortReadChar(), 'a');
  PortSendChar('x');
  PortFlush();
  close(pty.Master);
  pty.Master = -1;
  EXPECT_EQ(WaitFor(Set(false, true, 10000)), WaitEvent::HangUp);
}

}  // namespace
