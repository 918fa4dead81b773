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

// The door's questions, fed in pieces as a line delivers them: each answered once, in the order
// asked, and only once all of it has come.
TEST(Harness, AnsweringTerminalAnswersEachQuestionOnceAsItsBytesArrive) {
  const std::string ttypeDo = "\xff\xfd\x18", ttypeSend = "\xff\xfa\x18\x01\xff\xf0", probe = "\x1b[6n";
  const std::string refused = "\xff\xfc\x18", report = "\x1b[1;3R";
  const struct {
    const char* name;
    support::Answers answers;
    std::vector<std::string> pieces, replies;
  } cases[] = {
      {"RefusesTheType",
       support::TELNET_CALLER,
       {"\xff\xfb\x01\xff", "\xfd", "\x18\xff\xfd\x1f", "\r\x1b[0;30;40m\x1b[", "6n", "\x1b[2J"},
       {"", "", refused, "", report, ""}},
      {"GivesTheType",
       support::TELNET_CALLER.WithType("ANSI"),
       {ttypeDo, "\xff\xfa\x18", "\x01\xff\xf0"},
       {"\xff\xfb\x18", "", std::string("\xff\xfa\x18\0ANSI\xff\xf0", 10)}},
      {"NoTelnetOnARawLine", support::PLAIN_TERMINAL, {ttypeDo + probe, probe}, {report, report}},
      {"BothAtOnceInOrderAndPushed",
       support::TELNET_CALLER.Pushed("\x04"),
       {probe + ttypeDo},
       {report + "\x04" + refused + "\x04"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::AnsweringTerminal terminal(c.answers);
    std::string acc;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      acc += c.pieces[i];
      EXPECT_EQ(terminal.Reply(acc), c.replies[i]) << "after piece " << i;
    }
    EXPECT_EQ(terminal.Reply(acc), "") << "a question answered twice";
  }
  // What came before it started is not its to answer.
  support::AnsweringTerminal late(support::TELNET_CALLER, probe.size());
  EXPECT_EQ(late.Reply(probe + ttypeSend + probe), report);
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
