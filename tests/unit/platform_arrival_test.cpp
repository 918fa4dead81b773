// The arrival watch on a real directory: which entries count, what a look costs when nothing came,
// and the fall-back when the watch cannot be had or is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  void Link(bool symbolic) {
    tree.Write("DATA/whole.tmp", "hello");
    unlink(Dos("DATA/MESSAGE.2").c_str());
    const std::string from = Dos("DATA/whole.tmp"), to = Dos("DATA/MESSAGE.2");
    ASSERT_EQ(symbolic ? symlink("whole.tmp", to.c_str()) : link(from.c_str(), to.c_str()), 0);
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
      // Made whole elsewhere and linked in: no writer's close will follow.
      {"a hard link made into place", [&] { Link(false); }, true},
      {"a symbolic link made into place", [&] { Link(true); }, true},
      {"its permission changed", [&] { chmod(Dos("DATA/message.2").c_str(), 0600); }, true},
  };
  for (const Step& s : steps) {
    s.Do();
    Serve();
    EXPECT_EQ(w.Arrived(), s.Counts) << s.What;
    w.Clear();
  }
  EXPECT_TRUE(w.Watching());
}

// A message written in pieces is complete only when its writer closes it: what was written by then
// must not be taken for the whole.
TEST_F(ArrivalTest, AFileStillBeingWrittenCountsOnceItsWriterClosesIt) {
  ArrivalWatch w;
  ASSERT_TRUE(w.Start(Dos("DATA/MESSAGE.2"))) << w.Why();
  w.Clear();
  const int fd = open(Dos("DATA/MESSAGE.2").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "first half\r\n", 12), 12);
  fchmod(fd, 0640);  // a writer setting the mode before it is done
  Serve();
  EXPECT_FALSE(w.Arrived()) << "created and still open for writing";
  ASSERT_EQ(write(fd, "second half\r\n", 13), 13);
  close(fd);
  Serve();
  EXPECT_TRUE(w.Arrived()) << "closed by its writer";
}

// The data directory reached through a symbolic link (on the way to it, or the directory itself)
// that is re-pointed during the call: the watch moves to where the path leads now and looks there
// at once; the old directory no longer counts.
TEST_F(ArrivalTest, ALinkOnTheWayRePointedMovesTheWatch) {
  struct Case {
    const char* What;
    const char* Link;     // made to point at OLD, then at NEW
    const char* Watched;  // the path asked for
    const char* Dir;      // where the messages go, under OLD and then under NEW
    bool Rename;          // a new link renamed over the old one (else: removed, made again)
  } cases[] = {
      {"the directory's link made again", "LINK", "LINK/MESSAGE.2", "", false},
      {"a new link renamed over it", "LINK", "LINK/MESSAGE.2", "", true},
      {"a link further up the way", "UP", "UP/DATA/MESSAGE.2", "/DATA", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    support::TempTree t;
    auto at = [&](const std::string& rel) { return t.Path + "/" + rel; };
    const std::string oldDir = std::string("OLD") + c.Dir, newDir = std::string("NEW") + c.Dir;
    t.Write(oldDir + "/USERS.DAT", "x");
    t.Write(newDir + "/USERS.DAT", "x");
    ASSERT_EQ(symlink("OLD", at(c.Link).c_str()), 0);
    ArrivalWatch w;
    ASSERT_TRUE(w.Start(at(c.Watched))) << w.Why();
    w.Clear();
    t.Write(oldDir + "/MESSAGE.2", "before");
    Serve();
    EXPECT_TRUE(w.Arrived()) << "watched where the link pointed";
    w.Clear();

    if (c.Rename) {
      ASSERT_EQ(symlink(at("NEW").c_str(), at("new.link").c_str()), 0);
      ASSERT_EQ(std::rename(at("new.link").c_str(), at(c.Link).c_str()), 0);
    } else {
      ASSERT_EQ(unlink(at(c.Link).c_str()), 0);
      ASSERT_EQ(symlink("NEW", at(c.Link).c_str()), 0);
    }
    Serve();
    EXPECT_TRUE(w.Arrived()) << "a message may be waiting in the new directory already";
    EXPECT_TRUE(w.Watching()) << w.Why();
    w.Clear();
    t.Write(oldDir + "/MESSAGE.2", "not for us any more");
    Serve();
    EXPECT_FALSE(w.Arrived()) << "the old directory is no longer watched";
    t.Write(newDir + "/MESSAGE.2", "after");
    Serve();
    EXPECT_TRUE(w.Arrived()) << "the new directory is";
  }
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
