// Waiting on descriptors and signals, and the real clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/devices.h"
#include "platform/wait.h"
#include "support/fakes.h"
#include "support/pty.h"

namespace {

using namespace platform;

// A keyboard whose descriptor the test controls.
class PipeKeyboard : public KeyboardDevice {
 public:
  int Fd = -1;
  bool Ended = false;
  bool KeyWaiting() override { return false; }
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

TEST_F(WaitTest, WakesForTheKeyboardAndTimesOutWithoutIt) {
  EXPECT_EQ(WaitEvents(-1, false, 20), WAIT_TIMEOUT);
  ASSERT_EQ(write(pipe_[1], "k", 1), 1);
  EXPECT_EQ(WaitEvents(-1, false, 10000), WAIT_KEYBOARD);
}

TEST_F(WaitTest, AKeyboardAtItsEndIsLeftOutSoTheWaitSleeps) {
  close(pipe_[1]);  // the descriptor now reports a hang-up forever
  pipe_[1] = -1;
  keyboard_.Ended = true;
  EXPECT_EQ(WaitEvents(-1, false, 250), WAIT_TIMEOUT);
  EXPECT_EQ(clock_.SleptMs, 250) << "with nothing to poll, the time passes on the clock device";
}

TEST_F(WaitTest, WithNoDescriptorsTheClockDeviceSleeps) {
  SetKeyboard(nullptr);  // the headless keyboard: no descriptor, at its end
  EXPECT_TRUE(Keyboard().AtEnd());
  EXPECT_EQ(Keyboard().ReadKey(), -1);
  EXPECT_EQ(WaitEvents(-1, false, 100), WAIT_TIMEOUT);
  EXPECT_EQ(WaitEvents(-1, true, -5), WAIT_TIMEOUT);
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
  EXPECT_EQ(WaitEvents(slave, false, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitEvents(slave, true, 10000) & WAIT_SERIAL_OUT, WAIT_SERIAL_OUT);
  support::WriteAll(pty.Master, "x");
  EXPECT_EQ(WaitEvents(slave, false, 10000), WAIT_SERIAL_IN);
  close(pty.Master);
  EXPECT_TRUE(WaitEvents(slave, false, 10000) & WAIT_SERIAL_HUP);
  close(slave);
}

TEST_F(WaitTest, ATerminationSignalEndsTheWait) {
  SignalsInstall();
  EXPECT_EQ(SignalPending(), 0);
  pid_t parent = getpid();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    usleep(50000);
    kill(parent, SIGHUP);
    _exit(0);
  }
  // Were the signal to restart the wait or kill the process, this would time out or die.
  EXPECT_EQ(WaitEvents(-1, false, 20000), WAIT_SIGNAL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(SignalPending(), SIGHUP);
  EXPECT_EQ(WaitEvents(-1, false, 20000), WAIT_SIGNAL) << "stays pending";
  SignalsReset();
  EXPECT_EQ(SignalPending(), 0);
  // A signal raised before the wait ends it too, and SIGPIPE no longer kills.
  raise(SIGTERM);
  EXPECT_EQ(WaitEvents(-1, false, 20000), WAIT_SIGNAL);
  raise(SIGPIPE);
  SUCCEED();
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
