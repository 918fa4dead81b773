// The sysop's chat and shell during a remote call: the door in a tmux pane (the sysop's
// terminal), the caller on a pseudo-terminal, and the caller's screen drawn from the bytes it got
// by a second tmux pane, tmux's own terminal emulator standing in for the caller's terminal.
#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <fstream>

#include "e2e/glimbar_e2e.h"
#include "platform/cp437.h"
#include "platform/terminal.h"

namespace e2e {
namespace {

constexpr int WAIT_MS = 10000;

// How the caller's terminal takes a clear. A BBS terminal homes the cursor on a form feed and on
// ESC[2J. An xterm-like one (tmux here) takes a form feed as a line feed and leaves the cursor where
// it was on ESC[2J; it has shown a telnet client's lines before the door's first byte.
enum class Terminal { Bbs, XtermLike };

// The bytes as `terminal` takes them, for tmux to draw: code page 437 as its Unicode glyphs, and
// for a BBS terminal the clears made to home.
std::string AsTerminal(const std::string& in, Terminal terminal) {
  std::string out;
  if (terminal == Terminal::XtermLike)
    out = "Trying 127.0.0.1...\r\nConnected to localhost.\r\nEscape character is '^]'.\r\n";
  for (std::size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (terminal == Terminal::Bbs && (c == 0x0c || in.compare(i, 4, "\x1b[2J") == 0)) {
      out += "\x1b[2J\x1b[H";
      if (c != 0x0c) i += 3;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += platform::Cp437ToUtf8(in.substr(i, 1));
    }
  }
  return out;
}

// True once the pane's program has set the title (ESC ] 2 ; title BEL): tmux takes a pane's output
// in order, so everything the program wrote before that has been drawn.
bool WaitForTitle(Tmux& pane, const std::string& title, int timeoutMs) {
  long long end = NowMs() + timeoutMs;
  do {
    if (pane.Run({"display-message", "-p", "#{pane_title}"}) == title + "\n") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (NowMs() < end);
  return false;
}

// What the caller's terminal shows after `bytes`: its 25 rows and the cursor.
struct CallerScreen {
  std::vector<std::string> Rows;
  std::string Cursor;
};

// What a terminal shows after bytes that are already its own (UTF-8): its 25 rows and the cursor.
CallerScreen DrawnAsIs(const std::string& shown, const std::string& marker) {
  support::TempTree dir;
  dir.Write("caller.bytes", shown);
  SpawnOptions o;
  // The title set after the bytes says when tmux has drawn them all.
  o.Argv = {"/bin/sh", "-c", "cat caller.bytes; printf '\\033]2;drawn\\007'; exec sleep 60"};
  o.Cwd = dir.Path;
  Tmux pane(o, dir.Path + "/rc");
  CallerScreen s;
  if (!pane.Started() || !WaitForTitle(pane, "drawn", WAIT_MS) || !pane.WaitFor(marker, 0)) return s;
  for (int r = 1; r <= 25; ++r) s.Rows.push_back(pane.Row(r));
  s.Cursor = pane.Cursor();
  return s;
}

CallerScreen DrawnForCaller(const std::string& bytes, const std::string& marker,
                            Terminal terminal = Terminal::Bbs) {
  return DrawnAsIs(AsTerminal(bytes, terminal), marker);
}

// The door in a sysop pane that runs it under a shell (to note its exit code): the pane process's
// child.
pid_t DoorIn(Tmux& pane) {
  pid_t shell = pane.PanePid();
  std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

// True once the process sits in the system call `number` (within the wait deadline).
bool InSystemCall(pid_t pid, long number) {
  for (long long end = NowMs() + WAIT_MS; NowMs() < end;) {
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long now = -1;
    if (call >> now && now == number) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::vector<std::string> Rows(Tmux& pane, int from, int to) {
  std::vector<std::string> rows;
  for (int r = from; r <= to; ++r) rows.push_back(pane.Row(r));
  return rows;
}

class SysopExtras : public ::testing::Test {
 protected:
  Bbs bbs;
  Modem modem;
  std::string rcFile;
  std::unique_ptr<Tmux> sysop;

  void Start(std::vector<std::string> env = {}) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    bbs.Write();
    rcFile = bbs.Dir.Path + "/rc";
    env.push_back(modem.Env());
    sysop = std::make_unique<Tmux>(bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, env), rcFile);
    ASSERT_TRUE(sysop->Started());
    ASSERT_TRUE(sysop->WaitFor("Bar: 1", WAIT_MS)) << sysop->Capture();
    ASSERT_TRUE(modem.WaitFor(FirstPictureEnd(), WAIT_MS));
  }
  void Finish(int button) {
    modem.Send("\r");
    ASSERT_TRUE(WaitForFile(rcFile, WAIT_MS)) << sysop->Capture();
    EXPECT_EQ(bbs.Read("rc"), "0\n");
    EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(button));
  }
};

TEST_F(SysopExtras, ChatFromBothSidesThenBothScreensAreAsTheyWere) {
  Start();
  // The bar moved first, so the cursor stands after its title, not at the end of the status bar.
  modem.Send("2");
  ASSERT_TRUE(sysop->WaitFor("Bar: 2", WAIT_MS)) << sysop->Capture();
  ASSERT_TRUE(modem.WaitFor(Highlighted(2), WAIT_MS));  // the caller's repaint ends with it
  const CallerScreen before = DrawnForCaller(modem.In, "HELP = ");
  ASSERT_FALSE(before.Rows.empty());
  ASSERT_NE(before.Rows[0].find("The Lantern BBS"), std::string::npos) << before.Rows[0];
  const std::vector<std::string> sysopBefore = Rows(*sysop, 1, 23);
  const std::string sysopCursor = sysop->Cursor();

  sysop->Keys({"F10"});
  ASSERT_TRUE(modem.WaitFor(" Chat Mode ", WAIT_MS)) << sysop->Capture();
  modem.Send("hello sysop");
  ASSERT_TRUE(sysop->WaitFor("hello sysop", WAIT_MS)) << sysop->Capture();
  sysop->Keys({"hi there caller"});
  ASSERT_TRUE(modem.WaitFor("caller", WAIT_MS));
  modem.Send("\x1b");  // the caller's Esc is shown, never ends chat
  modem.Send(
      "\r"
      "again");
  ASSERT_TRUE(sysop->WaitFor("again", WAIT_MS)) << sysop->Capture();
  sysop->Keys({" ok"});
  ASSERT_TRUE(modem.WaitFor(" ok", WAIT_MS));
  modem.Quiet(200);

  const CallerScreen chat = DrawnForCaller(modem.In, "Chat Mode");
  ASSERT_EQ(chat.Rows.size(), 25u);
  EXPECT_EQ(chat.Rows[0].rfind("hi there caller ok", 0), 0u) << chat.Rows[0];
  EXPECT_EQ(chat.Rows[10].rfind("\u2550\u2550", 0), 0u) << chat.Rows[10];
  EXPECT_NE(chat.Rows[10].find("[ Chat Mode ]"), std::string::npos) << chat.Rows[10];
  EXPECT_EQ(chat.Rows[11].rfind("hello sysop", 0), 0u) << chat.Rows[11];
  EXPECT_EQ(chat.Rows[12].rfind("again", 0), 0u) << chat.Rows[12];
  // Every clear homes, so a terminal that does not home on its own draws the same chat.
  const CallerScreen chatXterm = DrawnForCaller(modem.In, "Chat Mode", Terminal::XtermLike);
  EXPECT_EQ(chatXterm.Rows, chat.Rows);
  EXPECT_EQ(chatXterm.Cursor, chat.Cursor);
  EXPECT_EQ(sysop->Row(1).rfind("hi there caller ok", 0), 0u) << sysop->Capture();
  EXPECT_EQ(sysop->Row(12).rfind("hello sysop", 0), 0u) << sysop->Capture();

  sysop->Keys({"Escape"});
  ASSERT_TRUE(sysop->WaitFor("The Lantern BBS", WAIT_MS)) << sysop->Capture();
  modem.Quiet(500);
  const CallerScreen after = DrawnForCaller(modem.In, "HELP = ");
  ASSERT_EQ(after.Rows.size(), before.Rows.size());
  for (std::size_t r = 0; r < 23; ++r) EXPECT_EQ(after.Rows[r], before.Rows[r]) << "caller's row " << r + 1;
  EXPECT_EQ(after.Cursor, before.Cursor);
  const CallerScreen afterXterm = DrawnForCaller(modem.In, "HELP = ", Terminal::XtermLike);
  EXPECT_EQ(afterXterm.Rows, after.Rows);
  EXPECT_EQ(afterXterm.Cursor, after.Cursor);
  EXPECT_EQ(Rows(*sysop, 1, 23), sysopBefore);
  EXPECT_EQ(sysop->Cursor(), sysopCursor);
  Finish(2);
}

// The shell for the tests: notes its process group and the terminal's foreground group, then
// waits for the file "go" (at most 10 s).
std::string TestShell(support::TempTree& tools) {
  const std::string dir = tools.Path;
  const std::string script =
      tools.Write("shell.sh",
                  "#!/bin/sh\n"
                  "read -r pid comm state ppid pgrp session tty tpgid rest < /proc/$$/stat\n"
                  "echo \"$pid $pgrp $tpgid\" > '" +
                      dir +
                      "/ids'\n"
                      "i=0\n"
                      "while [ ! -e '" +
                      dir +
                      "/go' ] && [ $i -lt 500 ]; do\n"
                      "  sleep 0.02; i=$((i+1))\n"
                      "done\n"
                      "rm -f '" +
                      dir + "/go'\n");
  chmod(script.c_str(), 0755);
  return script;
}

TEST_F(SysopExtras, ShellRoundTripKeepsTheCallersKeysAndWorksInsideChat) {
  support::TempTree tools;
  Start({"COMSPEC=" + TestShell(tools)});

  sysop->Keys({"M-d"});
  ASSERT_TRUE(modem.WaitFor("Your sysop has dropped to DOS.....", WAIT_MS)) << sysop->Capture();
  ASSERT_TRUE(sysop->WaitFor("Type EXIT to return to the door.....", WAIT_MS)) << sysop->Capture();
  ASSERT_TRUE(WaitForFile(tools.Path + "/ids", WAIT_MS));
  {
    std::string ids = tools.Read("ids");
    std::string pid = ids.substr(0, ids.find(' '));
    EXPECT_EQ(ids, pid + " " + pid + " " + pid + "\n") << "own group, in the terminal's foreground";
  }
  // The caller types while the sysop is away, more than the ring holds: the last key is still
  // acted on afterwards.
  ASSERT_TRUE(modem.Pump(std::string(5000, 'x') + "2", WAIT_MS));
  // Nothing is acted on meanwhile: the door waits for its shell and for nothing else.
  EXPECT_TRUE(InSystemCall(DoorIn(*sysop), SYS_wait4));
  EXPECT_EQ(sysop->Capture().find("Bar: 2"), std::string::npos);
  tools.Write("go", "");
  ASSERT_TRUE(sysop->WaitFor("Bar: 2", WAIT_MS)) << sysop->Capture();
  EXPECT_NE(sysop->Row(1).find("The Lantern BBS"), std::string::npos) << sysop->Capture();

  // Chat after a shell, and a shell inside chat: chat goes on where it was.
  sysop->Keys({"F10"});
  ASSERT_TRUE(modem.WaitFor(" Chat Mode ", WAIT_MS));
  sysop->Keys({"before"});
  ASSERT_TRUE(modem.WaitFor("before", WAIT_MS));
  unlink((tools.Path + "/ids").c_str());
  sysop->Keys({"M-d"});
  ASSERT_TRUE(WaitForFile(tools.Path + "/ids", WAIT_MS)) << sysop->Capture();
  tools.Write("go", "");
  ASSERT_TRUE(modem.WaitFor("\x1b[1;7H", WAIT_MS));  // the cursor back after "before"
  sysop->Keys({" after"});
  ASSERT_TRUE(sysop->WaitFor("before after", WAIT_MS)) << sysop->Capture();
  EXPECT_NE(sysop->Row(11).find("[ Chat Mode ]"), std::string::npos) << sysop->Capture();
  EXPECT_EQ(Count(modem.In, "Your sysop has dropped to DOS....."), 2u);
  sysop->Keys({"Escape"});
  ASSERT_TRUE(sysop->WaitFor("The Lantern BBS", WAIT_MS)) << sysop->Capture();
  Finish(2);
}

TEST_F(SysopExtras, AHangUpDuringTheShellEndsTheCallWhenTheShellEnds) {
  support::TempTree tools;
  Start({"COMSPEC=" + TestShell(tools)});
  sysop->Keys({"M-d"});
  ASSERT_TRUE(WaitForFile(tools.Path + "/ids", WAIT_MS)) << sysop->Capture();
  modem.HangUp();
  // The door waits for its shell (in wait4), and nothing else, however the line fares meanwhile.
  EXPECT_TRUE(InSystemCall(DoorIn(*sysop), SYS_wait4)) << "the door went on while the sysop was in the shell";
  EXPECT_FALSE(bbs.Exists("rc")) << "the door ended while the sysop was in the shell";
  long long back = NowMs();
  tools.Write("go", "");
  ASSERT_TRUE(WaitForFile(rcFile, WAIT_MS)) << sysop->Capture();
  EXPECT_LT(NowMs() - back, 1500);
  EXPECT_EQ(bbs.Read("rc"), "0\n");
  EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
}

TEST_F(SysopExtras, TheCallersHelpScreenAsATerminalDrawsItThenTheMenuAgain) {
  Start();
  modem.Send("?");
  ASSERT_TRUE(modem.WaitFor("PRESS < ANY KEY > TO CONTINUE", WAIT_MS));
  modem.Quiet(200);
  const CallerScreen help = DrawnForCaller(modem.In, "PRESS");
  ASSERT_EQ(help.Rows.size(), 25u);
  EXPECT_EQ(help.Rows[1],
            "  \u250c\u2500\u2500\u2500\u2510\u250c\u2500\u2500\u2500\u2510\u250c\u2500\u2500\u2500\u2510"
            "\u250c\u2500\u2500\u2500\u2510\u250c\u2500\u2500\u2500\u2510\u250c\u2500\u2500\u2500\u2510"
            "\u250c\u2500\u2500\u2500\u2510");
  EXPECT_EQ(help.Rows[2],
            "  \u2502 G \u2502\u2502 l \u2502\u2502 i \u2502\u2502 m \u2502\u2502 b \u2502\u2502 a "
            "\u2502\u2502 r \u2502"
            "   Moving around in Glimbar is a snap");
  EXPECT_EQ(help.Rows[14].substr(0, 39), "  when the  Lite Bar  is on Top of what");
  EXPECT_EQ(help.Rows[15].substr(0, 40), " you want to do, then just press <ENTER>");
  EXPECT_EQ(help.Rows[21], std::string(17, ' ') + "PRESS < ANY KEY > TO CONTINUE");
  EXPECT_EQ(help.Cursor, "1,23");
  EXPECT_EQ(sysop->Row(3).rfind("  \u2502 G \u2502", 0), 0u) << sysop->Capture();

  modem.Send("x");
  ASSERT_TRUE(sysop->WaitFor("The Lantern BBS", WAIT_MS)) << sysop->Capture();
  Finish(1);
}

TEST_F(SysopExtras, AHangUpDuringChatEndsTheCallAtOnce) {
  Start();
  sysop->Keys({"F10"});
  ASSERT_TRUE(modem.WaitFor(" Chat Mode ", WAIT_MS));
  long long hungUp = NowMs();
  modem.HangUp();
  ASSERT_TRUE(WaitForFile(rcFile, WAIT_MS)) << sysop->Capture();
  EXPECT_LT(NowMs() - hungUp, 1500);
  EXPECT_EQ(bbs.Read("rc"), "0\n");
  EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
}

// ---- A sysop's terminal that stops reading ---------------------------------------------------------

// The sysop's terminal is a pty of the test's whose master is read only when asked: named with
// --console, or with `own` the door's standard input, output and error (and its controlling
// terminal). With `stalled` it is filled before the door starts, so it takes nothing from the
// first byte on.
struct SysopTerminal {
  void Start(bool stalled, bool own = false) {
    bbs.Write();
    slave = open(console.SlavePath.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    if (stalled) {
      const std::string fill(4096, '.');
      while (write(slave, fill.data(), fill.size()) > 0) {
      }
      ASSERT_EQ(errno, EAGAIN);
    } else {
      reader = std::thread([this] {
        while (!stop) support::ReadQuiet(console.Master, shown, 20, 20);
      });
    }
    if (own) {
      int terminal = open(console.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(terminal, 0);
      SpawnOptions o = bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()});
      o.HandOver = true;
      o.In = o.Out = o.Err = terminal;
      o.NewSession = true;
      door = support::Spawn(o);
      close(terminal);
    } else {
      door = support::Spawn(bbs.Door({"--console", console.SlavePath, "REMOTE.CFG", "MAIN.DAT", "2"},
                                     {modem.Env(), "TERM=xterm-256color"}));
    }
    ASSERT_TRUE(CallerGets(FirstPictureEnd())) << door.StderrOut;
  }
  ~SysopTerminal() {
    StopReading();
    if (slave >= 0) close(slave);
  }
  // Reads the caller's line until needle comes in what is read from now on.
  bool CallerGets(const std::string& needle) {
    std::string more;
    bool got = support::ReadUntil(modem.Line.Master, more, needle, WAIT_MS);
    modem.In += more;
    return got;
  }
  // The caller pages the help screen and back to the menu, times over: far more than the
  // terminal and the door's room for it hold.
  void PageHelp(int times) {
    for (int i = 0; i < times; ++i) {
      modem.Send("?");
      ASSERT_TRUE(CallerGets("PRESS < ANY KEY > TO CONTINUE")) << "help screen " << i + 1 << "\n"
                                                               << door.StderrOut;
      modem.Send("x");
      ASSERT_TRUE(CallerGets(FirstPictureEnd())) << "menu after help screen " << i + 1;
    }
    // Last, a picture the terminal has not had before: the bar on button 2.
    modem.Send("\x1b[B");
    ASSERT_TRUE(CallerGets(Highlighted(2)));
    modem.Quiet(200);
  }
  void StopReading() {
    stop = true;
    if (reader.joinable()) reader.join();
  }

  Bbs bbs;
  Modem modem;
  support::Pty console = support::OpenPty();
  int slave = -1;  // kept open, so the pty stays as the door found it
  Child door;
  std::string shown;  // what the sysop's terminal was given
  std::thread reader;
  std::atomic<bool> stop{false};
};

constexpr int HELP_PAGES = 12;

TEST(SysopTerminal, ThatStopsReadingNeverHoldsTheCallerAndIsPaintedWholeWhenItReadsAgain) {
  if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  // What the caller gets with a sysop's terminal that reads.
  std::string want;
  {
    SysopTerminal reading;
    ASSERT_NO_FATAL_FAILURE(reading.Start(false));
    ASSERT_NO_FATAL_FAILURE(reading.PageHelp(HELP_PAGES));
    want = reading.modem.In;
    reading.modem.Send("\r");
    EXPECT_EQ(reading.door.Wait(WAIT_MS), 0);
    reading.StopReading();
  }

  SysopTerminal t;
  ASSERT_NO_FATAL_FAILURE(t.Start(true));
  ASSERT_NO_FATAL_FAILURE(t.PageHelp(HELP_PAGES));
  EXPECT_EQ(t.modem.In, want) << "the caller's bytes changed";

  // The terminal reads again: its screen becomes the caller's picture, with the status line.
  support::ReadQuiet(t.console.Master, t.shown, 500, WAIT_MS);
  const CallerScreen sysop = DrawnAsIs(t.shown, "Bar: 2");
  const CallerScreen caller = DrawnForCaller(t.modem.In, "HELP = ");
  ASSERT_EQ(sysop.Rows.size(), 25u) << "the sysop's screen was not painted again";
  ASSERT_EQ(caller.Rows.size(), 25u);
  for (std::size_t r = 0; r < 23; ++r) EXPECT_EQ(sysop.Rows[r], caller.Rows[r]) << "row " << r + 1;
  EXPECT_NE(sysop.Rows[23].find("Glimbar-  Node: 2  Bar: 2"), std::string::npos) << sysop.Rows[23];

  t.modem.Send("\r");
  EXPECT_EQ(t.door.Wait(WAIT_MS), 0) << t.door.StderrOut;
  support::ReadQuiet(t.console.Master, t.shown, 100, 1000);
  EXPECT_EQ(ModesLeftOn(t.shown), std::vector<std::string>{});
  EXPECT_EQ(t.bbs.Read(t.bbs.Doit(2)), DemoDoit(2));
}

// A hang-up or a signal ends the call at once, whatever the sysop's terminal does; the restore of
// its modes waits for it a moment only.
struct EndWhileStalled {
  const char* Name;
  bool Own;     // the terminal is the door's standard input, output and error, else --console
  bool HangUp;  // else SIGTERM
  int Code;
};

void PrintTo(const EndWhileStalled& c, std::ostream* os) { *os << c.Name; }

class StalledSysopTerminal : public ::testing::TestWithParam<EndWhileStalled> {};

TEST_P(StalledSysopTerminal, EndsTheCallPromptly) {
  const EndWhileStalled& c = GetParam();
  SysopTerminal t;
  ASSERT_NO_FATAL_FAILURE(t.Start(true, c.Own));
  ASSERT_NO_FATAL_FAILURE(t.PageHelp(HELP_PAGES));
  long long at = NowMs();
  if (c.HangUp)
    t.modem.HangUp();
  else
    kill(t.door.Pid, SIGTERM);
  EXPECT_EQ(t.door.Wait(WAIT_MS), c.Code) << t.door.StderrOut;
  EXPECT_LT(NowMs() - at, 3000);
  EXPECT_FALSE(t.bbs.Exists(t.bbs.Doit(2)));
  struct termios after {};
  ASSERT_EQ(tcgetattr(t.slave, &after), 0);
  EXPECT_TRUE(SameModes(after, FreshModes())) << "the terminal's modes were not put back";
}

INSTANTIATE_TEST_SUITE_P(Door, StalledSysopTerminal,
                         ::testing::Values(EndWhileStalled{"CallerHangsUp", false, true, 0},
                                           EndWhileStalled{"Sigterm", false, false, 128 + SIGTERM},
                                           EndWhileStalled{"OwnTerminalCallerHangsUp", true, true, 0},
                                           EndWhileStalled{"OwnTerminalSigterm", true, false, 128 + SIGTERM}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Mouse mode at the console: the reports an xterm-like terminal sends (SGR form, ESC [ < b ; x ; y
// M for a press or a move, m for a release) typed into the sysop's terminal.
struct MouseCall {
  const char* Name;
  std::vector<std::pair<int, int>> Path;  // cells the left button passes over, held down
  int Chosen;
};

void PrintTo(const MouseCall& c, std::ostream* os) { *os << c.Name; }

class MouseMode : public ::testing::TestWithParam<MouseCall> {};

TEST_P(MouseMode, ALeftClickMovesTheBarHeldItFollowsARightClickChooses) {
  const MouseCall& c = GetParam();
  Bbs bbs;
  support::LayoutDesc layout = support::demo::Layout();
  layout.MouseFlag = "Y";
  bbs.Put(DOOR_DIR + "/MAIN.DAT", support::LayoutBytes(layout));
  bbs.Write();
  SpawnOptions o = bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"});
  o.ConsoleOnPty = true;
  Child door = support::Spawn(o);
  // The door asks the terminal for mouse reports once it waits in mouse mode.
  ASSERT_TRUE(door.WaitConsole("\x1b[?1006", WAIT_MS)) << door.StderrOut;
  auto sgr = [](int b, int x, int y, char end) {
    return "\x1b[<" + std::to_string(b) + ";" + std::to_string(x) + ";" + std::to_string(y) + end;
  };
  std::string reports = sgr(0, c.Path[0].first, c.Path[0].second, 'M');
  for (std::size_t i = 1; i < c.Path.size(); ++i) reports += sgr(32, c.Path[i].first, c.Path[i].second, 'M');
  reports += sgr(0, c.Path.back().first, c.Path.back().second, 'm');
  door.Type(reports);
  door.Drain(200);
  door.Type(sgr(2, 70, 2, 'M') + sgr(2, 70, 2, 'm'));
  EXPECT_EQ(door.Wait(WAIT_MS), 0) << door.StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(1)), DemoDoit(c.Chosen));
  // Reporting is off again when the door has ended.
  EXPECT_EQ(ModesLeftOn(door.ConsoleOut), std::vector<std::string>{});
}

// The demo's buttons: 1-4 in the left column, 5-8 in the right one; a title starts with a blank.
std::pair<int, int> On(int button, int into = 2) {
  const support::LayoutDesc layout = support::demo::Layout();
  const auto& b = layout.Buttons.at(static_cast<std::size_t>(button - 1));
  return {b.X + into, b.Y};
}

INSTANTIATE_TEST_SUITE_P(Reports, MouseMode,
                         ::testing::Values(MouseCall{"Click", {On(3)}, 3},
                                           MouseCall{"Drag", {On(2), On(6, 1), On(7, 5)}, 7},
                                           MouseCall{"ClickPastAnyTitle", {{79, 1}}, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace e2e
