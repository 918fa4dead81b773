// The arrival watch on a real directory: which entries count, what a look costs when nothing came,
// and the fall-back when the watch cannot be had or is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/arrival.h"
#include "platform/devices.h"
#include "platform/wait.h"
#include "support/fakes.h"
#include "support/pty.h"

namespace {

using namespace platform;

class ArrivalTest : public ::testing::Test {
 protected:
  support::TempTree tree;
  support::FakeClock clock;
  void SetUp() override {
    WaitReset();
    SetClock(&clock);
    SetKeyboard(nullptr);  // headless: the wait only looks at the watch, time passes on the fake
    tree.Write("DATA/USERS.DAT", "x");
  }
  void TearDown() override {
    WaitReset();
    SetClock(nullptr);
  }
  std::string Dos(const std::string& rel) const { return tree.Path + "/" + rel; }
  static void Serve() {
    WaitRound r;
    r.Keyboard = false;
    r.TimeoutMs = 0;
    WaitRun(r);
  }
  void MoveIn(const std::string& name) {
    tree.Write("DATA/part.tmp", "hello");
    ASSERT_EQ(std::rename(Dos("DATA/part.tmp").c_str(), Dos("DATA/" + name).c_str()), 0);
  }
};

TEST_F(ArrivalTest, OnlyTheNamedEntryArrivingInAnyCaseCounts) {
  ArrivalWatch w;
  // Asked for in another case than the directory has on disk, as a layout may.
  ASSERT_TRUE(w.Start(Dos("data/MESSAGE.2"))) << w.Why();
  EXPECT_EQ(w.Why(), "");
  EXPECT_TRUE(w.Arrived()) << "what is there already is looked for once";
  w.Clear();
  struct Step {
    const char* What;
    std::function<void()> Do;
    bool Counts;
  } steps[] = {
      {"another node's message", [&] { MoveIn("MESSAGE.3"); }, false},
      {"a file written in place", [&] { tree.Write("DATA/USERS.DAT", "changed"); }, false},
      {"renamed into place", [&] { MoveIn("MESSAGE.2"); }, true},
      {"created in lower case", [&] { tree.Write("DATA/message.2", "hi"); }, true},
      {"a prefix of the name", [&] { MoveIn("MESSAGE.22"); }, false},
  };
  for (const Step& s : steps) {
    s.Do();
    Serve();
    EXPECT_EQ(w.Arrived(), s.Counts) << s.What;
    w.Clear();
  }
  EXPECT_TRUE(w.Watching());
}

TEST_F(ArrivalTest, WithoutAWatchEveryLookGoesToTheFileAndSaysWhy) {
  ArrivalWatch none;
  EXPECT_FALSE(none.Start(Dos("NOWHERE/MESSAGE.2")));
  EXPECT_EQ(none.Why(), "no data directory");
  none.Clear();
  EXPECT_TRUE(none.Arrived());

  ArrivalWatch::ForceUnavailable("out of inotify watches");
  ArrivalWatch forced;
  EXPECT_FALSE(forced.Start(Dos("DATA/MESSAGE.2")));
  EXPECT_EQ(forced.Why(), "out of inotify watches");
  ArrivalWatch next;
  EXPECT_TRUE(next.Start(Dos("DATA/MESSAGE.2"))) << "forced for one start only";

  // The directory going away ends the watch: the owner looks every time from then on.
  next.Clear();
  ASSERT_EQ(std::rename(Dos("DATA").c_str(), Dos("OLD").c_str()), 0);
  Serve();
  EXPECT_FALSE(next.Watching());
  EXPECT_EQ(next.Why(), "the data directory was moved or deleted");
  EXPECT_TRUE(next.Arrived());
}

}  // namespace
