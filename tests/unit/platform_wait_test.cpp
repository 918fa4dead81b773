// Waiting on descriptors and signals, and the real clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "common/errors.h"
#include "platform/devices.h"
#include "platform/wait.h"
#include "support/fakes.h"
#include "support/pty.h"
#include "support/wait_on.h"

namespace {

using namespace platform;

// A keyboard whose descriptor the test controls.
class PipeKeyboard : public KeyboardDevice {
 public:
  int Fd = -1;
  bool Ended = false;
  bool Waiting = false;  // a key already taken in
  bool KeyWaiting() override { return Waiting; }
  int ReadKey() override { return -1; }
  bool AtEnd() override { return Ended; }
  int PollFd() override { return Fd; }
};

class WaitTest : public testing::Test {
 protected:
  void SetUp() override {
    SignalsReset();
    SetClock(&clock_);
    SetKeyboard(&keyboard_);
    ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
    keyboard_.Fd = pipe_[0];
  }
  void TearDown() override {
    SetClock(nullptr);
    SetKeyboard(nullptr);
    close(pipe_[0]);
    if (pipe_[1] >= 0) close(pipe_[1]);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    SignalsReset();
  }
  support::FakeClock clock_;
  PipeKeyboard keyboard_;
  int pipe_[2] = {-1, -1};
};

WaitRound Round(int timeoutMs) {
  WaitRound r;
  r.TimeoutMs = timeoutMs;
  return r;
}

TEST_F(WaitTest, WakesForTheKeyboardAndTimesOutWithoutIt) {
  EXPECT_EQ(WaitRun(Round(20)).Events, WAIT_TIMEOUT);
  ASSERT_EQ(write(pipe_[1], "k", 1), 1);
  EXPECT_EQ(WaitRun(Round(10000)).Events, WAIT_KEYBOARD);
}

TEST_F(WaitTest, AKeyboardAtItsEndIsLeftOutSoTheWaitSleeps) {
  close(pipe_[1]);  // the descriptor now reports a hang-up forever
  pipe_[1] = -1;
  keyboard_.Ended = true;
  EXPECT_EQ(WaitRun(Round(250)).Events, WAIT_TIMEOUT);
  EXPECT_EQ(clock_.SleptMs, 250) << "with nothing to poll, the time passes on the clock device";
}

TEST_F(WaitTest, WithNoDescriptorsTheClockDeviceSleeps) {
  SetKeyboard(nullptr);  // the headless keyboard: no descriptor, at its end
  EXPECT_TRUE(Keyboard().AtEnd());
  EXPECT_EQ(Keyboard().ReadKey(), -1);
  EXPECT_EQ(WaitRun(Round(100)).Events, WAIT_TIMEOUT);
  EXPECT_EQ(WaitRun(Round(0)).Events, WAIT_TIMEOUT);
  EXPECT_EQ(clock_.SleptMs, 100);
}

TEST_F(WaitTest, SerialInputOutputAndHangUp) {
  support::Pty pty = support::OpenPty();
  int slave = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  EXPECT_EQ(support::WaitOn(slave, WAIT_IN, 20), 0u);
  EXPECT_EQ(support::WaitOn(slave, WAIT_IN | WAIT_OUT, 10000) & WAIT_OUT, WAIT_OUT);
  support::WriteAll(pty.Master, "x");
  EXPECT_EQ(support::WaitOn(slave, WAIT_IN, 10000), WAIT_IN);
  close(pty.Master);
  EXPECT_TRUE(support::WaitOn(slave, WAIT_IN, 10000) & WAIT_HUP);
  close(slave);
}

TEST_F(WaitTest, ATerminationSignalEndsTheWait) {
  SignalsInstall();
  EXPECT_EQ(SignalPending(), 0);
  pid_t parent = getpid();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The signal comes once the parent waits (asleep in poll), not before.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!support::AsleepInPoll(parent) && std::chrono::steady_clock::now() < end) sched_yield();
    kill(parent, SIGHUP);
    _exit(0);
  }
  // Were the signal to restart the wait or kill the process, this would time out or die.
  EXPECT_EQ(WaitRun(Round(20000)).Events, WAIT_SIGNAL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(SignalPending(), SIGHUP);
  EXPECT_EQ(WaitRun(Round(20000)).Events, WAIT_SIGNAL) << "stays pending";
  SignalsReset();
  EXPECT_EQ(SignalPending(), 0);
  // A signal raised before the wait ends it too, and SIGPIPE no longer kills.
  raise(SIGTERM);
  EXPECT_EQ(WaitRun(Round(20000)).Events, WAIT_SIGNAL);
  raise(SIGPIPE);
  SUCCEED();
}

// A registered source as its owner sees it: what its handler was told, and a code to hand up.
struct Seen {
  int Calls = 0;
  int LastId = 0;
  unsigned Ready = 0;
  int Code = 0;       // what the handler returns
  bool Drain = true;  // takes the byte, as an owner takes its input
  int Fd = -1;
  int RemoveId = 0;  // a source the handler removes (one registered after it in the same round)
};

int SeenHandler(int id, unsigned ready, void* data) {
  Seen* s = static_cast<Seen*>(data);
  ++s->Calls;
  s->LastId = id;
  s->Ready = ready;
  if (s->Drain && s->Fd >= 0 && (ready & WAIT_IN)) {
    char b;
    [[maybe_unused]] ssize_t n = read(s->Fd, &b, 1);
  }
  if (s->RemoveId) WaitRemoveSource(s->RemoveId);
  return s->Code;
}

class WaitSourceTest : public WaitTest {
 protected:
  int a_[2] = {-1, -1}, b_[2] = {-1, -1};
  void SetUp() override {
    WaitTest::SetUp();
    WaitReset();
    ASSERT_EQ(pipe2(a_, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(pipe2(b_, O_CLOEXEC | O_NONBLOCK), 0);
  }
  void TearDown() override {
    WaitReset();
    for (int fd : {a_[0], a_[1], b_[0], b_[1]}) close(fd);
    WaitTest::TearDown();
  }
};

TEST_F(WaitSourceTest, ARegisteredSourceIsServedByEveryWaitAndHandsItsCodeUp) {
  Seen a{.Fd = a_[0]}, b{.Code = 7, .Fd = b_[0]};
  const int ida = WaitAddSource(a_[0], WAIT_IN, SeenHandler, &a);
  const int idb = WaitAddSource(b_[0], WAIT_IN, SeenHandler, &b);
  ASSERT_GT(ida, 0);
  ASSERT_GT(idb, ida);

  // Ready, no code: the handler does its work and the wait returns with nothing handed up.
  ASSERT_EQ(write(a_[1], "x", 1), 1);
  WaitResult r = WaitRun(Round(10000));
  EXPECT_EQ(r.Events, WAIT_TIMEOUT);
  EXPECT_EQ(a.Calls, 1);
  EXPECT_EQ(a.LastId, ida);
  EXPECT_EQ(a.Ready, WAIT_IN);
  EXPECT_EQ(b.Calls, 0);

  // A code ends the wait and names its source; the keyboard's news comes with it.
  ASSERT_EQ(write(b_[1], "y", 1), 1);
  ASSERT_EQ(write(pipe_[1], "k", 1), 1);
  r = WaitRun(Round(10000));
  EXPECT_EQ(r.Events, WAIT_HANDED_UP | WAIT_KEYBOARD);
  EXPECT_EQ(r.Code, 7);
  EXPECT_EQ(r.From, idb);

  // A wait with a descriptor of its own serves the registered sources too.
  ASSERT_EQ(write(b_[1], "y", 1), 1);
  EXPECT_EQ(support::WaitOn(a_[0], WAIT_IN, 10000), 0u);
  EXPECT_EQ(b.Calls, 2);

  // Left out (want 0) or removed, a ready descriptor wakes nothing; a hang-up is reported unasked.
  WaitSetWant(ida, 0);
  WaitRemoveSource(idb);
  ASSERT_EQ(write(a_[1], "x", 1), 1);
  ASSERT_EQ(write(b_[1], "y", 1), 1);
  WaitRound noKeys = Round(20);
  noKeys.Keyboard = false;  // the key written above is still there
  EXPECT_EQ(WaitRun(noKeys).Events, WAIT_TIMEOUT);
  EXPECT_EQ(a.Calls, 1);
  EXPECT_EQ(b.Calls, 2);
  WaitSetWant(ida, WAIT_HUP);
  a.Drain = false;
  close(a_[1]);
  a_[1] = -1;
  WaitRun(Round(10000));
  EXPECT_EQ(a.Calls, 2);
  EXPECT_TRUE(a.Ready & WAIT_HUP);
}

TEST_F(WaitSourceTest, AHandlerMayRemoveASourceOfTheSameRound) {
  Seen a{.Fd = a_[0]}, b{.Fd = b_[0]};
  WaitAddSource(a_[0], WAIT_IN, SeenHandler, &a);
  const int idb = WaitAddSource(b_[0], WAIT_IN, SeenHandler, &b);
  a.RemoveId = idb;
  ASSERT_EQ(write(a_[1], "x", 1), 1);
  ASSERT_EQ(write(b_[1], "y", 1), 1);
  WaitRun(Round(10000));
  EXPECT_EQ(a.Calls, 1);
  EXPECT_EQ(b.Calls, 0) << "removed before its turn";
}

TEST_F(WaitSourceTest, ABackgroundSourceIsLookedAtButTheTimePassesOnTheClock) {
  SetKeyboard(nullptr);  // nothing of the wait's own to block on
  Seen a{.Fd = a_[0]};
  WaitAddSource(a_[0], WAIT_IN | WAIT_BACKGROUND, SeenHandler, &a);
  EXPECT_EQ(WaitRun(Round(60000)).Events, WAIT_TIMEOUT);
  EXPECT_EQ(clock_.SleptMs, 60000) << "a fake clock must not turn into a real 60 s poll()";
  ASSERT_EQ(write(a_[1], "x", 1), 1);
  WaitRun(Round(60000));
  EXPECT_EQ(a.Calls, 1);
  EXPECT_EQ(clock_.SleptMs, 60000) << "what was ready is served without sleeping";
}

TEST_F(WaitSourceTest, ADeadlineBoundsTheSleepAndRunsOnce) {
  SetKeyboard(nullptr);
  Seen due{.Code = 3};
  const long long now = clock_.MonotonicMs();
  const int id = WaitAddDeadline(now + 1500, SeenHandler, &due);
  Seen later;
  const int cancelled = WaitAddDeadline(now + 1000, SeenHandler, &later);
  WaitRemoveDeadline(cancelled);
  WaitResult r = WaitRun(Round(1000));
  EXPECT_EQ(r.Events, WAIT_TIMEOUT) << "a cancelled deadline runs nothing";
  EXPECT_EQ(clock_.SleptMs, 1000);
  r = WaitRun(Round(60000));
  EXPECT_EQ(clock_.SleptMs, 1500) << "not a millisecond past the deadline";
  EXPECT_EQ(r.Events, WAIT_HANDED_UP);
  EXPECT_EQ(r.Code, 3);
  EXPECT_EQ(r.From, id);
  EXPECT_EQ(due.Calls, 1);
  EXPECT_EQ(due.Ready, 0u);
  EXPECT_EQ(later.Calls, 0);
  WaitRun(Round(-1));
  EXPECT_EQ(clock_.SleptMs, 2500) << "with nothing left, one second as before";
  EXPECT_EQ(due.Calls, 1) << "a deadline runs once";

  // With a descriptor to block on, the deadline is poll()'s time-out.
  SetKeyboard(&keyboard_);
  Seen real{.Code = 4};
  WaitAddDeadline(clock_.MonotonicMs(), SeenHandler, &real);
  EXPECT_EQ(WaitRun(Round(-1)).Code, 4) << "a deadline already due ends the wait at once";
}

TEST_F(WaitSourceTest, AWaitingKeyStillLetsSourcesAndDeadlinesBeServed) {
  Seen a{.Fd = a_[0]}, due;
  WaitAddSource(a_[0], WAIT_IN, SeenHandler, &a);
  WaitAddDeadline(clock_.MonotonicMs(), SeenHandler, &due);
  ASSERT_EQ(write(a_[1], "x", 1), 1);
  keyboard_.Waiting = true;
  EXPECT_EQ(WaitRun(Round(10000)).Events, WAIT_KEYBOARD);
  EXPECT_EQ(a.Calls, 1);
  EXPECT_EQ(due.Calls, 1);
}

// What a handler adds: deadlines it sets, due at once or not, run from the next pass, so a handler
// that sets its own next time can never keep one wait running.
struct Chain {
  int Runs = 0;
  int Adds = 0;  // deadlines each run adds, due at once
};

int ChainHandler(int, unsigned, void* data) {
  Chain* c = static_cast<Chain*>(data);
  ++c->Runs;
  for (int i = 0; i < c->Adds; ++i) WaitAddDeadline(0, ChainHandler, c);
  c->Adds = 0;
  return 0;
}

// A source's handler that sets a deadline due at once.
struct Adder {
  int Fd = -1;
  Chain Added;
};

int AddsADeadline(int, unsigned, void* data) {
  Adder* a = static_cast<Adder*>(data);
  char b;
  [[maybe_unused]] ssize_t n = read(a->Fd, &b, 1);
  WaitAddDeadline(0, ChainHandler, &a->Added);
  return 0;
}

TEST_F(WaitSourceTest, WhatAHandlerAddsRunsFromTheNextPass) {
  Chain chain{.Adds = 2};
  WaitAddDeadline(0, ChainHandler, &chain);
  WaitRun(Round(10000));
  EXPECT_EQ(chain.Runs, 1) << "the two it added wait";
  WaitRun(Round(10000));
  EXPECT_EQ(chain.Runs, 3);

  Adder adder;
  adder.Fd = a_[0];
  WaitAddSource(a_[0], WAIT_IN, AddsADeadline, &adder);
  ASSERT_EQ(write(a_[1], "x", 1), 1);
  WaitRun(Round(10000));
  EXPECT_EQ(adder.Added.Runs, 0) << "a source's handler too";
  WaitRun(Round(10000));
  EXPECT_EQ(adder.Added.Runs, 1);
}

TEST_F(WaitSourceTest, AFullTableIsARunTimeError) {
  for (int i = 0; i < WAIT_SOURCES; ++i) {
    ASSERT_GT(WaitAddSource(a_[0], WAIT_IN, SeenHandler, nullptr), 0);
    ASSERT_GT(WaitAddDeadline(0, SeenHandler, nullptr), 0);
  }
  for (bool source : {true, false}) {
    try {
      if (source)
        WaitAddSource(b_[0], WAIT_IN, SeenHandler, nullptr);
      else
        WaitAddDeadline(0, SeenHandler, nullptr);
      ADD_FAILURE() << "registered without a slot";
    } catch (const common::RunTimeError& e) {
      EXPECT_EQ(e.Code, 4) << source;
    }
  }
}

// A poll() that fails for a reason of its own (here: more descriptors than the process may have)
// is no keyboard event to be asked again and again.
TEST_F(WaitSourceTest, APollFailureIsARunTimeError) {
  // Two descriptors to poll under a limit of one: poll() fails with EINVAL. The keyboard is left
  // out: under the limit UndefinedBehaviorSanitizer cannot open the pipe it checks a virtual
  // call's object with, and would take the fake keyboard for a bad one.
  WaitAddSource(a_[0], WAIT_IN, SeenHandler, nullptr);
  WaitAddSource(b_[0], WAIT_IN, SeenHandler, nullptr);
  WaitRound round = Round(10000);
  round.Keyboard = false;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit one = saved;
  one.rlim_cur = 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &one), 0);
  bool thrown = false;
  try {
    WaitRun(round);
  } catch (const common::RunTimeError&) {
    thrown = true;
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(thrown);
}

int beforeSleepRuns = 0;
void CountingHook() {
  ++beforeSleepRuns;
  WaitRun(WaitRound{.Keyboard = false, .TimeoutMs = 0});  // a wait inside the hook runs no hook
  WaitRun(WaitRound{.Keyboard = false, .TimeoutMs = 5});
}

TEST_F(WaitSourceTest, TheBeforeSleepHookRunsBeforeEveryWaitThatMaySleep) {
  WaitBeforeSleep(CountingHook);
  WaitRun(Round(20));
  EXPECT_EQ(beforeSleepRuns, 1);
  WaitRun(Round(0));
  EXPECT_EQ(beforeSleepRuns, 1) << "a look does not sleep";
  WaitRound own = Round(20);
  own.BeforeSleep = false;
  WaitRun(own);
  EXPECT_EQ(beforeSleepRuns, 1) << "a wait of the hook's own work";
  keyboard_.Waiting = true;
  WaitRun(Round(-1));
  EXPECT_EQ(beforeSleepRuns, 2) << "run even when a key keeps the wait from sleeping";
  WaitBeforeSleep(nullptr);
}

TEST(RealClock, TimeOfDayInRangeAndTicksAdvance) {
  SetClock(nullptr);
  TimeOfDay t = Clock().Now();
  EXPECT_LT(t.Hour, 24);
  EXPECT_LT(t.Minute, 60);
  EXPECT_LT(t.Second, 60);
  EXPECT_LT(t.Hundredths, 100);
  std::uint16_t before = Clock().Ticks();
  Clock().SleepMs(120);  // more than two ticks of 54.9 ms
  std::uint16_t after = Clock().Ticks();
  EXPECT_GE(static_cast<std::uint16_t>(after - before), 2);
}

}  // namespace
