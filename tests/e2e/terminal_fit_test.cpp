// The sysop's terminal as it often is, in tmux and on pseudo-terminals, for both programs: one row
// short (80 x 24), a terminal type the machine has no description for (or none), and the keypad
// in keypad mode.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "e2e/glimbar_e2e.h"

namespace e2e {
namespace {

constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;
const char* const SHORT_NOTE = "Terminal is 80x24: row 25 of the screen is left out";

SpawnOptions Editor(const Bbs& bbs) {
  SpawnOptions o = bbs.Door({});
  o.Argv = {GLIMSET_BIN, "MAIN.DAT"};
  return o;
}

// An xterm-like type this machine has no description for: kitty's own, unless it is installed.
std::string UnknownXtermType() {
  int rc = -1;
  RunProgram({"infocmp", "xterm-kitty"}, &rc);
  return rc == 0 ? "xterm-glimbar-test" : "xterm-kitty";
}

TEST(ShortTerminal, TheDoorShowsAllButRow25AndSaysSo) {
  if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  Bbs bbs;
  bbs.Write();
  std::string rcFile = bbs.Dir.Path + "/rc";
  SpawnOptions o = bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"});
  o.Rows = 24;
  Tmux pane(o, rcFile);
  ASSERT_TRUE(pane.Started());
  ASSERT_TRUE(pane.WaitFor(SHORT_NOTE, START_MS)) << pane.Capture();
  // Everything the caller sees is there: the background, the buttons, the bottom screen, the bar.
  std::string screen = pane.Capture();
  EXPECT_NE(pane.Row(1).find("The Lantern BBS"), std::string::npos) << screen;
  EXPECT_NE(pane.Row(9).find("Scan New Messages"), std::string::npos) << screen;
  EXPECT_NE(pane.Row(21).find("New: 42 files in Utilities"), std::string::npos) << screen;
  EXPECT_NE(pane.Row(23).find("Node: 1  Time Left: 60"), std::string::npos) << screen;
  EXPECT_NE(pane.Row(24).find(SHORT_NOTE), std::string::npos) << screen;
  // The call goes on: down, then ENTER chooses the second button. (That the note gives way to the
  // first status row after its first seconds is the terminal's own test, on a clock it moves.)
  pane.Keys({"Down"});
  pane.Keys({"Enter"});
  ASSERT_TRUE(WaitForFile(rcFile, EXIT_MS)) << pane.Capture();
  EXPECT_EQ(bbs.Read("rc"), "0\n");
  EXPECT_EQ(bbs.Read(bbs.Doit(1)), DemoDoit(2));
}

TEST(ShortTerminal, TheEditorWorksAndKeepsTheNote) {
  if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  Bbs bbs;
  bbs.Write();
  std::string rcFile = bbs.Dir.Path + "/rc";
  SpawnOptions o = Editor(bbs);
  o.Rows = 24;
  Tmux pane(o, rcFile);
  ASSERT_TRUE(pane.Started());
  ASSERT_TRUE(pane.WaitFor("Scan New Messages", START_MS)) << pane.Capture();
  // The editor leaves the screen's row 24 empty, so the note stays (past its first seconds too:
  // the terminal's own test shows a blank row 24 keeps it).
  pane.Keys({"]"});
  ASSERT_TRUE(pane.WaitFor("Read Your E-Mail", START_MS)) << pane.Capture();
  EXPECT_NE(pane.Row(24).find(SHORT_NOTE), std::string::npos) << pane.Capture();
  pane.Keys({"q"});
  ASSERT_TRUE(pane.WaitFor("before you quit?", START_MS)) << pane.Capture();
  pane.Keys({"n"});
  ASSERT_TRUE(WaitForFile(rcFile, EXIT_MS)) << pane.Capture();
  EXPECT_EQ(bbs.Read("rc"), "0\n");
}

TEST(ShortTerminal, BelowEightyByTwentyFourTheRequestToEnlargeStays) {
  for (auto [cols, rows] : {std::pair{80, 23}, std::pair{79, 24}}) {
    Bbs bbs;
    bbs.Write();
    SpawnOptions o = bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"});
    o.ConsoleOnPty = true;
    o.Cols = cols;
    o.Rows = rows;
    Child door = support::Spawn(o);
    ASSERT_TRUE(door.WaitConsole("needs 80x25 -- enlarge it", START_MS))
        << cols << "x" << rows << door.ConsoleOut;
    door.Drain(200);
    EXPECT_EQ(door.ConsoleOut.find("Scan"), std::string::npos) << cols << "x" << rows;
    door.Type("\r");
    EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  }
}

TEST(UnknownTerminalType, AnXtermLikeTypeIsDrawnAsXterm256colorAndSaidSo) {
  const std::string type = UnknownXtermType();
  for (bool editor : {false, true}) {
    Bbs bbs;
    bbs.Write();
    SpawnOptions o = editor ? Editor(bbs) : bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"});
    o.ConsoleOnPty = true;
    o.Term = type;
    Child c = support::Spawn(o);
    ASSERT_TRUE(c.WaitConsole("Scan New Messages", START_MS)) << type << c.ConsoleOut << c.StderrOut;
    c.Drain(300);
    const std::string line = std::string(editor ? "glimset" : "glimbar") + ": TERM=" + type +
                             " has no terminal description here; the screen is drawn as xterm-256color\n";
    EXPECT_EQ(c.StderrOut.substr(0, line.size()), line);
    c.Type(editor ? "qn" : "\r");
    EXPECT_EQ(c.Wait(EXIT_MS), 0) << c.StderrOut;
  }
}

TEST(UnknownTerminalType, WithoutAnyUsableTypeOneLineSaysWhy) {
  const struct {
    std::string Term, Why;
  } cases[] = {
      {"", "TERM is not set"},
      {"nosuch-terminal", "TERM=nosuch-terminal has no terminal description here"},
      {"dumb", "TERM=dumb has no terminal description here that can move the cursor"},
  };
  for (const auto& t : cases) {
    for (bool editor : {false, true}) {
      Bbs bbs;
      bbs.Write();
      SpawnOptions o = editor ? Editor(bbs) : bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"});
      o.ConsoleOnPty = true;
      o.Term = t.Term;
      Child c = support::Spawn(o);
      // Held open so the terminal's modes can still be read once the program has ended.
      const int tty = ::open(ptsname(c.Console), O_RDWR | O_NOCTTY | O_CLOEXEC);
      // A local call cannot go on without a keyboard, the editor without a screen: both end, and
      // never silently.
      EXPECT_EQ(c.Wait(EXIT_MS), editor ? 1 : 0) << t.Term;
      const std::string prefix =
          std::string(editor ? "glimset" : "glimbar") + ": the sysop's screen cannot be shown: ";
      EXPECT_NE(c.StderrOut.find(prefix + t.Why), std::string::npos) << t.Term << "\n" << c.StderrOut;
      // The terminal is given back as it was, though ncurses was started on it (dumb).
      struct termios modes {};
      ASSERT_GE(tty, 0);
      ASSERT_EQ(tcgetattr(tty, &modes), 0);
      ::close(tty);
      EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO)) << t.Term;
      EXPECT_NE(modes.c_iflag & ICRNL, 0u) << t.Term;
      EXPECT_NE(modes.c_oflag & ONLCR, 0u) << t.Term;
    }
  }
}

using Keypad = LocalCallInTmux;

TEST_F(Keypad, KeypadKeysInKeypadModeAreDigitsAndEnter) {
  // tmux sends these as ESC O r, ESC O x, ESC O v and ESC O M in keypad mode.
  pane->Keys({"KP2"});
  ASSERT_TRUE(pane->WaitFor("Bar: 2", START_MS)) << pane->Capture();
  pane->Keys({"KP6"});
  ASSERT_TRUE(pane->WaitFor("Bar: 6", START_MS)) << pane->Capture();
  pane->Keys({"KP8"});
  ASSERT_TRUE(pane->WaitFor("Bar: 5", START_MS)) << pane->Capture();
  pane->Keys({"KP4"});
  ASSERT_TRUE(pane->WaitFor("Bar: 1", START_MS)) << pane->Capture();
  pane->Keys({"KP2", "KPEnter"});
  ASSERT_TRUE(WaitForFile(rcFile, EXIT_MS)) << pane->Capture();
  EXPECT_EQ(bbs.Read("rc"), "0\n");
  EXPECT_EQ(bbs.Read(bbs.Doit(1)), DemoDoit(2));
}

}  // namespace
}  // namespace e2e
