// Whole calls of the built glimbar on the demo BBS: a local call at the sysop's console and a
// remote call whose caller is on a pseudo-terminal, from the first paint to the hand-off.
#include <signal.h>

#include "e2e/glimbar_e2e.h"
#include "support/difference.h"

namespace e2e {
namespace {

using support::FirstDifference;

constexpr int START_MS = 10000;  // generous: a loaded machine may be slow to start the door
constexpr int EXIT_MS = 10000;

// Columns col..col+n-1 (1-based) of a row of UTF-8 text.
std::string Columns(const std::string& row, int col, int n) {
  std::size_t i = 0;
  int c = 1;
  auto next = [&] {
    ++i;
    while (i < row.size() && (static_cast<unsigned char>(row[i]) & 0xC0) == 0x80) ++i;
  };
  while (c < col && i < row.size()) next(), ++c;
  std::size_t from = i;
  for (int k = 0; k < n && i < row.size(); ++k) next();
  return row.substr(from, i - from);
}

// The first thing a remote caller receives: the screen cleared, the cursor hidden, the background
// file line by line (each line end in grey, then the line's last colour again), and the 33 button
// slots in their normal colours (an empty slot: a move to 0,0 and black on black).
std::string ExpectedFirstPaint() {
  std::string want = std::string("\x1b[2J\x1b[H\x1b[?25l") + support::demo::SCREEN_HOME;
  for (const auto& row : support::demo::Background()) {
    std::string line = support::AnsiScreenBytes({row});
    line.resize(line.size() - 2);  // its CR LF
    want += line + "\x1b[0;37;40m\r\n" + support::AnsiColor(row.back().Attr);
  }
  auto layout = support::demo::Layout();
  for (int n = 1; n <= 33; ++n) {
    if (n <= static_cast<int>(layout.Buttons.size())) {
      const auto& b = layout.Buttons[n - 1];
      want += "\x1b[" + std::to_string(b.Y) + ";" + std::to_string(b.X) + "H" +
              support::AnsiColor(b.NormalFg | b.NormalBg << 4) + b.Title;
    } else {
      want += "\x1b[0;0H" + support::AnsiColor(0);
    }
  }
  return want;
}

std::string Normal(int n) {
  const auto layout = support::demo::Layout();
  const auto& b = layout.Buttons.at(static_cast<std::size_t>(n - 1));
  return "\x1b[" + std::to_string(b.Y) + ";" + std::to_string(b.X) + "H" +
         support::AnsiColor(b.NormalFg | b.NormalBg << 4) + b.Title;
}

// ---- Local call, as the sysop sees it -----------------------------------------------------------

TEST_F(LocalCallInTmux, SysopSeesTheMenuMovesTheBarAndChooses) {
  std::string screen = pane->Capture();
  EXPECT_NE(pane->Row(1).find("The Lantern BBS"), std::string::npos) << screen;
  EXPECT_EQ(Columns(pane->Row(9), 6, 26), "■  Scan New Messages      ") << screen;
  EXPECT_EQ(Columns(pane->Row(15), 47, 24), " Log Off                ") << screen;
  EXPECT_NE(pane->Row(21).find("New: 42 files in Utilities"), std::string::npos) << screen;
  // The status bar (row 23), then the sysop's status line (rows 24 and 25).
  std::string bar = pane->Row(23);
  for (const char* piece :
       {"Node: 1", "Time Left: 60", "Level: 100", "Waiting Mail: 3", "Baud: 0", "HELP = "})
    EXPECT_NE(bar.find(piece), std::string::npos) << piece << "\n" << screen;
  EXPECT_EQ(Columns(bar, 78, 1), "?") << screen;
  EXPECT_EQ(Columns(pane->Row(24), 2, 10), "Joe Modem ") << screen;
  EXPECT_NE(pane->Row(24).find("Glimbar-  Node: 1  Bar: 1"), std::string::npos) << screen;
  for (const char* piece : {"Security Level: 100", "[HOME] For Help", "(LOCAL)", "Time Left : 60"})
    EXPECT_NE(pane->Row(25).find(piece), std::string::npos) << piece << "\n" << screen;

  pane->Keys({"Down"});
  ASSERT_TRUE(pane->WaitFor("Bar: 2", START_MS)) << pane->Capture();
  // Button 2 now carries the bar (yellow on blue), button 1 is back to grey on black.
  std::string colours = pane->Capture(true);
  EXPECT_NE(colours.find("44m Read Your E-Mail"), std::string::npos) << colours;
  EXPECT_EQ(colours.find("44m Scan New Messages"), std::string::npos) << colours;

  pane->Keys({"Enter"});
  ASSERT_TRUE(WaitForFile(rcFile, EXIT_MS)) << pane->Capture();
  EXPECT_EQ(bbs.Read("rc"), "0\n");
  EXPECT_EQ(bbs.Read(bbs.Doit(1)), DemoDoit(2));
}

TEST_F(LocalCallInTmux, EscapeGivesTheSysopOneSysopKey) {
  pane->Keys({"Escape"});
  ASSERT_TRUE(pane->WaitFor(" Sysop Keys Activated ", START_MS)) << pane->Capture();
  // HOME is carried out inside that one key wait and shows at once; the next key ends the wait
  // and is dropped.
  pane->Keys({"Home"});
  ASSERT_TRUE(pane->WaitFor("[F6] Take 5 Minutes", START_MS)) << pane->Capture();
  EXPECT_NE(pane->Row(25).find("[F10] Chat Mode"), std::string::npos) << pane->Capture();
  pane->Keys({"x"});
  // The dropped key moved nothing: ENTER takes the button the bar was on.
  pane->Keys({"Enter"});
  ASSERT_TRUE(WaitForFile(rcFile, EXIT_MS)) << pane->Capture();
  EXPECT_EQ(bbs.Read("rc"), "0\n");
  EXPECT_EQ(bbs.Read(bbs.Doit(1)), DemoDoit(1));
}

// A terminal of eight colours (TERM=xterm, as a BBS host's pty gives) draws dark grey as bold
// black: the art's characters in it show as they do with 256 colours, not as blanks.
TEST(LocalCall, EightColoursShowEveryCharacterThatTwoHundredFiftySixShow) {
  if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  auto firstScreen = [](const std::string& type) {
    Bbs bbs;
    bbs.Write();
    SpawnOptions o = bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"});
    o.Term = type;
    Tmux pane(o, bbs.Dir.Path + "/rc");
    std::vector<std::string> rows;
    if (!pane.Started() || !pane.WaitFor("Bar: 1", START_MS)) return rows;
    for (int r = 1; r <= 23; ++r) rows.push_back(pane.Row(r));
    pane.Keys({"Enter"});
    WaitForFile(bbs.Dir.Path + "/rc", EXIT_MS);
    return rows;
  };
  std::vector<std::string> full = firstScreen("xterm-256color");
  ASSERT_EQ(full.size(), 23u);
  std::string all;
  for (const std::string& r : full) all += r + "\n";
  ASSERT_NE(all.find("∙"), std::string::npos) << "the demo's art has no dark grey dot\n" << all;
  std::vector<std::string> eight = firstScreen("xterm");
  ASSERT_EQ(eight.size(), 23u);
  for (int r = 0; r < 23; ++r) EXPECT_EQ(eight[r], full[r]) << "row " << r + 1;
}

TEST(LocalCall, TooSmallATerminalGetsAOneLineRequestInsteadOfAGarbledPicture) {
  Bbs bbs;
  bbs.Write();
  SpawnOptions o = bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"});
  o.ConsoleOnPty = true;
  o.Cols = 60;
  o.Rows = 20;
  Child door = support::Spawn(o);
  ASSERT_TRUE(door.WaitConsole("needs 80x25", START_MS)) << door.ConsoleOut;
  door.Drain(200);
  EXPECT_EQ(door.ConsoleOut.find("Scan"), std::string::npos) << "the menu was drawn on a small terminal";
  // The call itself goes on: ENTER still chooses.
  door.Type("\r");
  EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(1)), DemoDoit(1));
}

// ---- Local call: the keys of the sysop's keyboard, and the terminal left behind -----------------

struct LocalKeyCase {
  const char* Name;
  const char* Keys;  // as an xterm sends them
  int Chosen;        // the button ENTER then chooses
};

void PrintTo(const LocalKeyCase& c, std::ostream* os) { *os << c.Name; }

class LocalKeys : public ::testing::TestWithParam<LocalKeyCase> {};

TEST_P(LocalKeys, MoveTheBarThenEnterHandsTheButtonOver) {
  const LocalKeyCase& k = GetParam();
  Bbs bbs;
  bbs.Write();
  SpawnOptions o = bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"});
  o.ConsoleOnPty = true;
  Child door = support::Spawn(o);
  // Keep the console's master to read its modes after the door has gone.
  int console = dup(door.Console);
  ASSERT_TRUE(door.WaitConsole("Scan", START_MS)) << door.StderrOut;
  door.Type(k.Keys);
  door.Type("\r");
  EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(1)), DemoDoit(k.Chosen));

  struct termios after {};
  ASSERT_EQ(tcgetattr(console, &after), 0);
  EXPECT_TRUE(SameModes(after, FreshModes())) << "the console's modes were not put back";
  EXPECT_EQ(ModesLeftOn(door.ConsoleOut), std::vector<std::string>{});
  close(console);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LocalKeys,
    ::testing::Values(LocalKeyCase{"EnterAlone", "", 1}, LocalKeyCase{"CursorDown", "\x1bOB", 2},
                      LocalKeyCase{"KeypadTwo", "2", 2}, LocalKeyCase{"Space", " ", 2},
                      LocalKeyCase{"CursorUp", "\x1bOA", 4}, LocalKeyCase{"KeypadEight", "8", 4},
                      LocalKeyCase{"CursorRight", "\x1bOC", 5}, LocalKeyCase{"KeypadSix", "6", 5},
                      LocalKeyCase{"CursorLeft", "\x1bOD", 5}, LocalKeyCase{"KeypadFour", "4", 5},
                      // F7 arrives as 0 and scan code 0x41, the letter A: up.
                      LocalKeyCase{"F7MovesUp", "\x1b[18~", 4}, LocalKeyCase{"LowerCaseDoesNothing", "b", 1},
                      LocalKeyCase{"DownDownLeft", "\x1bOB\x1bOB\x1bOD", 7}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Remote call ----------------------------------------------------------------------------------

TEST(RemoteCall, CallerGetsTheMenuMovesWithAnsiKeysAndChooses) {
  Bbs bbs;
  bbs.Write();
  std::string nodesBefore = bbs.Read(DATA_DIR + "/MULTNODE.DAT");
  Modem modem;
  Child door = support::Spawn(bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));

  ASSERT_TRUE(modem.WaitFor(Highlighted(1), START_MS)) << door.StderrOut;
  ASSERT_TRUE(modem.WaitFor(FirstPictureEnd(), START_MS));
  std::string want = ExpectedFirstPaint();
  EXPECT_EQ(FirstDifference(modem.In, want), "");
  // The status bar follows, with the caller's speed from DOOR.SYS.
  std::size_t baud = modem.In.find("Baud: ", want.size());
  ASSERT_NE(baud, std::string::npos);
  EXPECT_NE(modem.In.find("38400", baud), std::string::npos);

  std::size_t mark = modem.In.size();
  modem.Send("\x1b[B");
  ASSERT_TRUE(modem.WaitFor(Normal(1) + Highlighted(2), START_MS))
      << FirstDifference(modem.In.substr(mark), Normal(1) + Highlighted(2));
  modem.Send("\r");
  EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(2));

  // Node 2's record is marked busy with the caller; node 1's record is as it was.
  std::string nodes = bbs.Read(DATA_DIR + "/MULTNODE.DAT");
  ASSERT_EQ(nodes.size(), nodesBefore.size());
  std::string rec = nodes.substr(support::NODE_RECORD_SIZE, support::NODE_RECORD_SIZE);
  EXPECT_EQ(rec.substr(support::NODE_NAME_OFFSET, 12), "\x0bJane Dialup");
  EXPECT_EQ(static_cast<unsigned char>(rec[support::NODE_ACTIVITY_OFFSET]), 254);
  EXPECT_EQ(rec.substr(support::NODE_TEXT_OFFSET, 8), "\x07Glimbar");
  EXPECT_EQ(rec[support::NODE_STATUS_OFFSET] & 2, 2);
  EXPECT_EQ(nodes.substr(0, support::NODE_RECORD_SIZE), nodesBefore.substr(0, support::NODE_RECORD_SIZE));
  EXPECT_EQ(nodes.substr(2 * support::NODE_RECORD_SIZE), nodesBefore.substr(2 * support::NODE_RECORD_SIZE));
}

// The sysop's keys during a remote call, at the console the door runs on.
class RemoteWithConsole : public ::testing::Test {
 protected:
  void Start() {
    bbs.Write();
    usersBefore = bbs.Read(DATA_DIR + "/USERS.DAT");
    SpawnOptions o = bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()});
    o.ConsoleOnPty = true;
    door = support::Spawn(o);
    console = dup(door.Console);
    ASSERT_TRUE(modem.WaitFor(Highlighted(1), START_MS)) << door.StderrOut;
    ASSERT_TRUE(door.WaitConsole("Jane Dialup", START_MS));
    door.Drain(300);  // the rest of the first picture, so what follows is the sysop key's doing
  }
  void TearDown() override {
    if (console >= 0) close(console);
  }
  void ExpectConsoleRestored() {
    struct termios after {};
    ASSERT_EQ(tcgetattr(console, &after), 0);
    EXPECT_TRUE(SameModes(after, FreshModes())) << "the console's modes were not put back";
    EXPECT_EQ(ModesLeftOn(door.ConsoleOut), std::vector<std::string>{});
  }
  // Reads the console until needle shows up after byte `from` of its output.
  bool ConsoleShowsAfter(std::size_t from, const std::string& needle, int timeoutMs) {
    long long end = NowMs() + timeoutMs;
    while (door.ConsoleOut.find(needle, from) == std::string::npos) {
      if (NowMs() > end) return false;
      door.Drain(20, 100);
    }
    return true;
  }

  Bbs bbs;
  Modem modem;
  Child door;
  int console = -1;
  std::string usersBefore;
};

// F6 and F7 at the sysop's console take and give 5 minutes; the caller's record gets the new
// time when the door ends with a choice, and is not written when the time came out the same.
struct TimeKeyCase {
  const char* Name;
  const char* Keys;
  int Minutes;  // the caller's TimeAllowed afterwards (45 to begin with)
};

void PrintTo(const TimeKeyCase& c, std::ostream* os) { *os << c.Name; }

class SysopTimeKeys : public RemoteWithConsole, public ::testing::WithParamInterface<TimeKeyCase> {};

TEST_P(SysopTimeKeys, ChangeTheCallersMinutesInUsersDat) {
  const TimeKeyCase& k = GetParam();
  Start();
  // The keys, then a local "2": the keyboard keeps their order, so once the caller sees the bar
  // move, the time keys have been carried out.
  door.Type(std::string(k.Keys) + "2");
  ASSERT_TRUE(modem.WaitFor(Normal(1) + Highlighted(2), START_MS)) << door.StderrOut;
  modem.Send("\r");
  EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(2));

  std::string users = bbs.Read(DATA_DIR + "/USERS.DAT");
  ASSERT_EQ(users.size(), usersBefore.size());
  std::size_t at = 2 * support::USER_RECORD_SIZE + support::USER_MINUTES_OFFSET;
  EXPECT_EQ(users.substr(at, 2), std::string({static_cast<char>(k.Minutes), '\0'}));  // little-endian
  EXPECT_EQ(door.StderrOut.find("writing rec: 2") != std::string::npos, k.Minutes != 45) << door.StderrOut;
  // Nothing else in the file changed.
  users.replace(at, 2, usersBefore.substr(at, 2));
  EXPECT_EQ(users, usersBefore);
  ExpectConsoleRestored();
}

INSTANTIATE_TEST_SUITE_P(Keys, SysopTimeKeys,
                         ::testing::Values(TimeKeyCase{"F6", "\x1b[17~", 40},
                                           TimeKeyCase{"F7", "\x1b[18~", 50},
                                           TimeKeyCase{"F7Twice", "\x1b[18~\x1b[18~", 55},
                                           TimeKeyCase{"F6ThenF7", "\x1b[17~\x1b[18~", 45}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A sysop key's change reaches the sysop's terminal at once, not with the next key.
TEST_F(RemoteWithConsole, SysopKeyShowsOnTheStatusLineAtOnce) {
  Start();
  std::size_t mark = door.ConsoleOut.size();
  door.Type("\x1b[18~");  // F7: the status line's "Time Left : 45" becomes 50
  EXPECT_TRUE(ConsoleShowsAfter(mark, "50", START_MS));
}

TEST_F(RemoteWithConsole, F9EndsTheCallAtOnceWithoutAChoice) {
  Start();
  door.Type("\x1b[20~");  // F9
  EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
  EXPECT_EQ(bbs.Read(DATA_DIR + "/USERS.DAT"), usersBefore);
  ExpectConsoleRestored();
}

}  // namespace
}  // namespace e2e
