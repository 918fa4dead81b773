// Which multitasker the probes report, in their order, and that giving time back always blocks.
#include <gtest/gtest.h>

#include <string>

#include "comms/idle.h"
#include "comms/port.h"
#include "platform/devices.h"
#include "support/fakes.h"

namespace {

using namespace comms;

// Answers from plain fields, so a test sets up a machine by assignment. Left at their defaults (no
// Desqview, 0x00, version 7.10) the probes describe plain DOS, which detects as 0.
class ScriptedProbes : public MultitaskerProbes {
 public:
  bool Desqview = false;
  std::uint8_t WindowsAl = 0x00;
  std::uint8_t Major = 7, Minor = 10;

  bool DesqviewPresent() override { return Desqview; }
  std::uint8_t WindowsEnhancedAnswer() override { return WindowsAl; }
  void DosVersion(std::uint8_t& major, std::uint8_t& minor) override {
    major = Major;
    minor = Minor;
  }
};

class IdleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdleReset();
    PortReset();
    platform::SetClock(&clock);
    platform::SetKeyboard(&keyboard);
  }
  // The fakes are members of the fixture, so the platform pointers must be cleared here, before
  // the fixture is destroyed and they would dangle.
  void TearDown() override {
    IdleReset();
    PortReset();
    platform::SetKeyboard(nullptr);
    platform::SetClock(nullptr);
  }
  support::FakeClock clock;
  support::FakeKeyboard keyboard;
};

struct ProbeCase {
  const char* name;
  bool desqview;
  std::uint8_t windowsAl;
  std::uint8_t major, minor;
  // Expected kind: 0 none, 1 Desqview, 2 Windows; the OS/2 rows want 3 for a minor below 10 and 4
  // from 10 up.
  std::int16_t want;
};

class DetectTest : public IdleTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(DetectTest, FirstProbeThatAnswersWins) {
  const ProbeCase& c = GetParam();
  ScriptedProbes probes;
  probes.Desqview = c.desqview;
  probes.WindowsAl = c.windowsAl;
  probes.Major = c.major;
  probes.Minor = c.minor;
  SetMultitaskerProbes(&probes);
  EXPECT_EQ(DetectMultitasker(), c.want);
  // The probes live on this stack frame, so they are unhooked before it ends.
  SetMultitaskerProbes(nullptr);
}

// Rows sit on the edges: 20.9 gives 3 but 20.10 gives 4, and 19.99 stays 0 because the major
// decides first. The last two rows have several probes answering at once, which pins their order.
const ProbeCase PROBE_CASES[] = {
    {"PlainDos", false, 0x00, 7, 10, 0},
    {"WindowsAnswer01Absent", false, 0x01, 6, 22, 0},
    {"WindowsAnswer02Absent", false, 0x02, 6, 22, 0},
    {"WindowsAnswer80Absent", false, 0x80, 6, 22, 0},
    {"WindowsAnswer03Present", false, 0x03, 6, 22, 2},
    {"WindowsAnswerFFPresent", false, 0xFF, 6, 22, 2},
    {"Os2TwentyZero", false, 0x00, 20, 0, 3},
    {"Os2TwentyNine", false, 0x00, 20, 9, 3},
    {"Os2TwentyTen", false, 0x00, 20, 10, 4},
    {"Os2TwentyThirty", false, 0x00, 20, 30, 4},
    {"Os2TwentyForty", false, 0x00, 20, 40, 4},
    {"Os2LaterMajorOldMinor", false, 0x00, 30, 0, 3},
    {"MajorNineteenIsDos", false, 0x00, 19, 99, 0},
    {"DesqviewBeatsEverything", true, 0xFF, 20, 10, 1},
    {"WindowsBeatsOs2", false, 0x04, 20, 10, 2},
};

// Row names become part of the test names, so each must be unique and use only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Probes, DetectTest, ::testing::ValuesIn(PROBE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdleTest, HostReportsNoMultitasker) {
  SetMultitaskerProbes(nullptr);
  EXPECT_EQ(DetectMultitasker(), 0);
}

// With no descriptor to watch the wait sleeps on the clock, so a fake clock shows it blocked.
TEST_F(IdleTest, ReleaseBlocksWhateverTheKind) {
  // The default version is 7.10, so the passes detect kind 0, then kind 2.
  for (bool windows : {false, true}) {
    ScriptedProbes probes;
    probes.WindowsAl = windows ? 0xFF : 0x00;
    SetMultitaskerProbes(&probes);
    DetectMultitasker();
    // SleptMs keeps adding up over both passes, so only the difference shows this release's 100
    // ms.
    long long before = clock.SleptMs;
    ReleaseTimeSlice();
    EXPECT_EQ(clock.SleptMs - before, 100) << "windows " << windows;
    SetMultitaskerProbes(nullptr);
  }
}

}  // namespace
