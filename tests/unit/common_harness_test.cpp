// The harness itself: a child on a pty console, one headless, and the deadline on a hang.
#include <gtest/gtest.h>

#include "support/pty.h"

namespace {

TEST(Harness, ConsoleOnPtyEchoesTypedBytesAndReportsExitCode) {
  support::SpawnOptions o;
  o.Argv = {"/bin/sh", "-c", "read line; echo got:$line; exit 3"};
  o.ConsoleOnPty = true;
  support::Child c = support::Spawn(o);
  c.Type("hello\r");
  EXPECT_TRUE(c.WaitConsole("got:hello", 5000));
  EXPECT_EQ(c.Wait(5000), 3);
}

TEST(Harness, HeadlessChildAndDeadline) {
  support::SpawnOptions o;
  o.Argv = {"/bin/sh", "-c", "echo out; echo err >&2; sleep 30"};
  support::Child c = support::Spawn(o);
  EXPECT_TRUE(c.WaitConsole("out", 5000));
  EXPECT_EQ(c.Wait(200), -1);
  EXPECT_NE(c.StderrOut.find("err"), std::string::npos);
}

TEST(Harness, TempTreeWritesNestedFiles) {
  std::string root;
  {
    support::TempTree t;
    root = t.Path;
    t.Write("a/B/c.txt", "x\r\n");
    EXPECT_EQ(t.Read("a/B/c.txt"), "x\r\n");
  }
  EXPECT_FALSE(support::TempTree().Exists(root));
}

}  // namespace
