// The terminal and keyboard on a real pseudo-terminal: a forked child runs TerminalOpen on the
// pty's slave as its console and reports every key byte it reads through a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/devices.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"
#include "support/fakes.h"
#include "support/pty.h"
#include "support/tmux.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

// Reads what fd has into acc; false at end of file.
bool ReadInto(int fd, std::string& acc) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      acc.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

class TerminalChild {
 public:
  // The child writes one plain line, then loops reading keys until its keyboard is at an end or
  // it reads QUIT.
  static constexpr char QUIT = 0x1D;
  static constexpr char SHELL = 0x1C;  // runs $GLIM_CHILD_PROGRAM and reports P<status>.
  // Switches mouse reporting on (then off at the second), answering "m"; each report comes back
  // as M<column>,<row>,<buttons>.
  static constexpr char MOUSE = 0x1E;
  explicit TerminalChild(bool stderrOnConsole = false) {
    pty_ = support::OpenPty(80, 25);
    // Taken before the child starts: it may make the terminal raw at any moment after the fork.
    Found = SlaveModes();
    int keys[2], err[2];
    if (pipe2(keys, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) abort();
    pid_ = fork();
    if (pid_ == 0) {
      // The master must not stay open here, or the slave never sees the terminal go away.
      close(pty_.Master);
      close(keys[0]);
      close(err[0]);
      setsid();
      int slave = open(pty_.SlavePath.c_str(), O_RDWR);  // becomes the controlling terminal
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(stderrOnConsole ? slave : err[1], 2);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      RunChild(keys[1]);
    }
    close(keys[1]);
    close(err[1]);
    keys_ = keys[0];
    err_ = err[0];
    fcntl(keys_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
  }

  ~TerminalChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pty_.Master >= 0) close(pty_.Master);
    close(keys_);
    close(err_);
  }

  // Reads until `keys` holds at least n bytes; the console's output is drained meanwhile so the
  // child never blocks writing it.
  bool WaitKeys(std::size_t n, int timeoutMs = 5000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Keys.size() < n) {
      if (Clock::now() > deadline) return false;
      Pump(20);
    }
    return true;
  }

  void Type(std::string_view bytes) { support::WriteAll(pty_.Master, bytes); }

  // The console's modes as the programs on it see them.
  termios SlaveModes() {
    termios t{};
    int fd = open(pty_.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    tcgetattr(fd, &t);
    close(fd);
    return t;
  }

  void CloseConsole() {
    Pump(0);
    close(pty_.Master);
    pty_.Master = -1;
  }

  // Exit code, or -1 if the child did not end within the deadline.
  int Wait(int timeoutMs = 5000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      Pump(10);
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        Pump(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() > deadline) return -1;
    }
  }

  std::string Keys, Console, Stderr;
  termios Found{};  // the console's modes before the child touched them

 private:
  [[noreturn]] static void RunChild(int keys) {
    // The hang-up signal would end the child first; it is the keyboard's end that is tested.
    signal(SIGHUP, SIG_IGN);
    if (!TerminalOpen()) _exit(3);
    // The parent types only once the terminal is raw; earlier input would be cooked by the tty.
    if (write(keys, "R", 1) != 1) _exit(4);
    PlainWriteLn("\xfe plain \x07");
    while (!Keyboard().AtEnd()) {
      WaitRun(WaitRound{.TimeoutMs = 200});
      while (Keyboard().KeyWaiting()) {
        unsigned char b = static_cast<unsigned char>(Keyboard().ReadKey());
        if (b == QUIT) {
          TerminalClose();
          _exit(0);
        }
        if (b == MOUSE) {
          static bool on = false;
          on = !on;
          if (!Mouse().SetReporting(on) || write(keys, "m", 1) != 1) _exit(4);
          continue;
        }
        if (b == SHELL) {
          int status = RunProgram(getenv("GLIM_CHILD_PROGRAM"));
          std::string report = "P" + std::to_string(status) + ".";
          if (write(keys, report.data(), report.size()) < 0) _exit(4);
          continue;
        }
        if (write(keys, &b, 1) != 1) _exit(4);
      }
      MouseReport r;
      while (Mouse().ReadReport(&r)) {
        std::string report = "M" + std::to_string(r.Column) + "," + std::to_string(r.Row) + "," +
                             std::to_string(r.Buttons) + ".";
        if (write(keys, report.data(), report.size()) < 0) _exit(4);
      }
    }
    TerminalClose();
    _exit(0);
  }

  void Pump(int ms) {
    pollfd fds[3] = {{keys_, POLLIN, 0}, {err_, POLLIN, 0}, {pty_.Master, POLLIN, 0}};
    poll(fds, pty_.Master >= 0 ? 3 : 2, ms);
    ReadInto(keys_, Keys);
    ReadInto(err_, Stderr);
    if (pty_.Master >= 0) ReadInto(pty_.Master, Console);
  }

  support::Pty pty_;
  pid_t pid_ = -1;
  int keys_ = -1, err_ = -1;
};

struct KeyCase {
  const char* Name;
  std::string Typed;
  std::string Expected;
};

std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// Each row is typed after the previous one arrived, so a lone ESC is never joined to what follows.
const std::vector<KeyCase> KEY_CASES = {
    {"F1", "\033OP", Ext(0x3B)},
    {"F1 VT220", "\033[11~", Ext(0x3B)},
    {"F5", "\033[15~", Ext(0x3F)},
    {"F10", "\033[21~", Ext(0x44)},
    {"Home CSI H", "\033[H", Ext(0x47)},
    {"Home SS3 H", "\033OH", Ext(0x47)},
    {"Home VT220", "\033[1~", Ext(0x47)},
    {"End CSI F", "\033[F", Ext(0x4F)},
    {"End SS3 F", "\033OF", Ext(0x4F)},
    {"End VT220", "\033[4~", Ext(0x4F)},
    {"Up normal mode", "\033[A", Ext(0x48)},
    {"Up application mode", "\033OA", Ext(0x48)},
    {"Down", "\033[B", Ext(0x50)},
    {"Left", "\033[D", Ext(0x4B)},
    {"Right", "\033OC", Ext(0x4D)},
    {"PgUp", "\033[5~", Ext(0x49)},
    {"PgDn", "\033[6~", Ext(0x51)},
    {"Ins", "\033[2~", Ext(0x52)},
    {"Del", "\033[3~", Ext(0x53)},
    {"Alt+D", "\033d", Ext(0x20)},
    {"Alt+Shift+D", "\033D", Ext(0x20)},
    {"Alt+Q", "\033q", Ext(0x10)},
    {"Alt+M", "\033m", Ext(0x32)},
    {"Alt+O, also the start of SS3 keys", "\033o", Ext(0x18)},
    {"Enter", "\r", "\r"},
    {"Backspace as DEL", "\x7f", "\b"},
    {"Backspace as BS", "\b", "\b"},
    {"Tab", "\t", "\t"},
    {"Esc alone", "\033", "\033"},
    {"Ctrl-A", "\x01", "\x01"},
    {"letters", "aZ", "aZ"},
    {"e acute to CP437", "\xc3\xa9", "\x82"},
    {"shade block to CP437", "\xe2\x96\x91", "\xb0"},
    {"smiley to CP437", "\xe2\x98\xba", "\x01"},
    {"euro sign has no CP437 form",
     "\xe2\x82\xac"
     "x",
     "x"},
    {"a mouse report is not typed", "\033[<0;10;5M\033[<0;10;5my", "y"},
};

TEST(TerminalKeyboard, MapsTerminalKeysToThePcKeyStreamAndEndsWithTheTerminal) {
  TerminalChild child;
  ASSERT_TRUE(child.WaitKeys(1)) << "the child never opened the terminal";
  ASSERT_EQ(child.Keys, "R");
  std::size_t seen = 1;
  for (const KeyCase& c : KEY_CASES) {
    child.Type(c.Typed);
    bool arrived = child.WaitKeys(seen + c.Expected.size());
    ASSERT_TRUE(arrived) << c.Name;
    EXPECT_EQ(child.Keys.substr(seen), c.Expected) << c.Name;
    seen = child.Keys.size();
  }
  // The sysop's terminal going away is the keyboard's end of input: the child's loop ends.
  child.CloseConsole();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.Keys.size(), seen) << "no key after the terminal closed";
}

TEST(TerminalMouse, ReportsCellsAndHeldButtonsOnlyWhileSwitchedOn) {
  TerminalChild child;
  ASSERT_TRUE(child.WaitKeys(1));
  struct Report {
    const char* Typed;  // xterm SGR reports: button;column;row, M press or move, m release
    const char* Expected;
  };
  const Report reports[] = {
      {"\033[<0;10;5M", "M10,5,1."},                          // left pressed
      {"\033[<32;11;5M", "M11,5,1."},                         // dragged: still held
      {"\033[<2;11;5M", "M11,5,3."},                          // right pressed too
      {"\033[<0;11;5m", "M11,5,2."},                          // left released
      {"\033[<2;11;5m\033[<35;80;25M", "M11,5,0.M80,25,0."},  // released, then a bare move
      {"\033[<1;1;1M\033[<1;1;1m", "M1,1,4.M1,1,0."},         // middle
  };
  // Off (as the door starts): a report is parsed and dropped.
  child.Type("\033[<0;3;3Mx");
  ASSERT_TRUE(child.WaitKeys(2));
  EXPECT_EQ(child.Keys, "Rx");
  child.Type(std::string(1, TerminalChild::MOUSE));
  ASSERT_TRUE(child.WaitKeys(3));
  EXPECT_EQ(child.Keys.back(), 'm');
  for (const Report& r : reports) {
    std::size_t seen = child.Keys.size();
    child.Type(r.Typed);
    ASSERT_TRUE(child.WaitKeys(seen + std::string(r.Expected).size())) << r.Expected;
    EXPECT_EQ(child.Keys.substr(seen), r.Expected);
  }
  child.Type(std::string(1, TerminalChild::MOUSE));
  child.Type("\033[<0;3;3My");
  std::size_t seen = child.Keys.size();
  ASSERT_TRUE(child.WaitKeys(seen + 2));
  EXPECT_EQ(child.Keys.substr(seen), "my");
  child.CloseConsole();
  EXPECT_EQ(child.Wait(), 0);
}

TEST(TerminalPlainOutput, GoesToAPipeAtOnceAsCp437Bytes) {
  TerminalChild child;
  ASSERT_TRUE(child.WaitKeys(1));
  child.CloseConsole();
  EXPECT_EQ(child.Wait(), 0);
  // stderr is a pipe here: the bytes unchanged, bell included.
  EXPECT_EQ(child.Stderr, "\xfe plain \x07\r\n");
}

TEST(TerminalClose, LeavesTheTerminalAsFoundAndThenShowsThePlainOutput) {
  TerminalChild child(/*stderrOnConsole=*/true);
  termios before = child.Found;
  ASSERT_TRUE(child.WaitKeys(1));
  termios during = child.SlaveModes();
  EXPECT_FALSE(during.c_lflag & ECHO);
  child.Type(std::string(1, TerminalChild::QUIT));
  ASSERT_EQ(child.Wait(), 0);
  termios after = child.SlaveModes();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  // The plain output waited for the terminal to be restored, and came as UTF-8.
  std::size_t restored = child.Console.rfind("\033[?1049l");
  ASSERT_NE(restored, std::string::npos);
  EXPECT_NE(child.Console.find("\xe2\x96\xa0 plain \r\n", restored), std::string::npos);
  EXPECT_EQ(child.Console.find("plain"), child.Console.rfind("plain")) << "shown once";
}

// ----- what the sysop sees, under tmux

// The key loop of a program run inside tmux: 'q' closes the terminal and ends it, the end of the
// keyboard ends it with 5, every other key goes to onKey.
template <typename OnKey>
[[noreturn]] void ServeKeys(OnKey onKey) {
  for (;;) {
    WaitRun(WaitRound{.TimeoutMs = 100});
    while (Keyboard().KeyWaiting()) {
      int k = Keyboard().ReadKey();
      if (k == 'q') {
        TerminalClose();
        _exit(0);
      }
      onKey(k);
    }
    if (Keyboard().AtEnd()) _exit(5);
  }
}

// Run as the program inside tmux: draws a known screen, then redraws on 'c' and ends on 'q'.
[[noreturn]] void RunDrawChild() {
  if (!TerminalOpen()) _exit(3);
  ScreenReset();
  LocalScreen.CurrentAttr = 0x1E;  // yellow on blue
  ScreenWrite("\xc9\xcd\xbb");
  LocalScreen.CurrentAttr = 0x8C;  // blinking light red on black
  ScreenWrite(" \x01\x03\x7f\xb0\xdb");
  LocalScreen.Cells[SCREEN_BYTES - 2] = 'Z';  // the bottom right cell
  ScreenGotoXY(10, 5);
  TerminalFlush();
  ServeKeys([](int k) {
    if (k == 'c') {
      ScreenGotoXY(1, 2);
      LocalScreen.CurrentAttr = 0x07;
      ScreenWrite("changed");
      TerminalFlush();
    }
  });
}

// Run as the program inside a tmux pane one row short, on a clock that moves only on 't' (three
// seconds): a screen whose row 24 says "status row", blanked on 'b'; ends on 'q'.
[[noreturn]] void RunShortViewChild() {
  static support::FakeClock clock;
  SetClock(&clock);
  if (!TerminalOpen()) _exit(3);
  ScreenReset();
  ScreenWrite("top row");
  ScreenGotoXY(1, 24);
  ScreenWrite("status row");
  TerminalFlush();
  ServeKeys([](int k) {
    if (k == 't') clock.Advance(3000);
    if (k == 'b') {
      ScreenGotoXY(1, 24);
      ScreenClearToEol();
    }
    TerminalFlush();
  });
}

// The test binary doubles as the program tmux runs: with the variable set it turns into the
// drawing child as soon as the tests would start (after every static object exists).
class DrawChildEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (const char* child = getenv("GLIM_TERMINAL_DRAW_CHILD"))
      std::string(child) == "short" ? RunShortViewChild() : RunDrawChild();
  }
};
testing::Environment* const drawChild = testing::AddGlobalTestEnvironment(new DrawChildEnvironment);

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    std::size_t nl = s.find('\n', pos);
    if (nl == std::string::npos) nl = s.size();
    out.push_back(s.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

TEST(TerminalScreen, ShowsGlyphsColoursCursorAndTheSizeWarning) {
  if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  support::Tmux tmux(std::string("env TERM=xterm-256color LANG=C.UTF-8 GLIM_TERMINAL_DRAW_CHILD=1 ") +
                     support::ShellQuote(self) + " --gtest_filter=Cp437.KnownGlyphs");
  ASSERT_TRUE(tmux.Started());
  const std::string first = "╔═╗ ☺♥⌂░█";
  ASSERT_TRUE(tmux.WaitPane([&](const std::string& p) { return p.rfind(first, 0) == 0; })) << tmux.Pane;
  std::vector<std::string> lines = Lines(tmux.Pane);
  ASSERT_GE(lines.size(), 25u);
  EXPECT_EQ(lines[24].back(), 'Z') << "the bottom right cell is drawn";
  EXPECT_EQ(tmux.Cursor(), "10,5");

  // Colours: PC blue is curses blue (44), PC light red is bright red (91), blink is blink (5).
  ASSERT_TRUE(tmux.WaitPane([](const std::string& p) { return !p.empty(); }, true));
  std::string row1 = Lines(tmux.Pane)[0];
  std::size_t box = row1.find("╔"), smiley = row1.find("☺");
  ASSERT_NE(box, std::string::npos);
  ASSERT_NE(smiley, std::string::npos);
  std::string boxStyle = row1.substr(0, box), smileyStyle = row1.substr(box, smiley - box);
  for (const char* sgr : {"\033[93m", "\033[44m"})
    EXPECT_NE(boxStyle.find(sgr), std::string::npos) << boxStyle;
  for (const char* sgr : {"\033[5m", "\033[91m", "\033[40m"})
    EXPECT_NE(smileyStyle.find(sgr), std::string::npos) << smileyStyle;

  // Too small: one line of warning instead of the picture; big enough again: the picture.
  tmux.Run({"resize-window", "-x", "60", "-y", "20"});
  EXPECT_TRUE(tmux.WaitPane([](std::string p) {
    std::erase(p, '\n');  // a long program name wraps the warning
    return p.find("Terminal is 60x20; platform_terminal_test needs 80x25 -- enlarge it") !=
               std::string::npos &&
           p.find("╔") == std::string::npos;
  })) << tmux.Pane;
  tmux.Run({"resize-window", "-x", "80", "-y", "25"});
  EXPECT_TRUE(tmux.WaitPane([&](const std::string& p) {
    return p.rfind(first, 0) == 0 && p.find("Terminal is") == std::string::npos;
  })) << tmux.Pane;

  // A later flush draws what changed.
  tmux.Keys({"c"});
  EXPECT_TRUE(tmux.WaitPane([&](const std::string& p) {
    return Lines(p).size() > 1 && Lines(p)[1].rfind("changed", 0) == 0;
  })) << tmux.Pane;
  tmux.Keys({"q"});
  EXPECT_TRUE(tmux.WaitPane([](const std::string& p) { return p.empty(); })) << "the program ended";
}

// An 80 x 24 terminal shows all but the screen's row 25, and says so on its own last row for the
// first seconds and whenever the screen's row 24, which the note covers, is blank.
TEST(TerminalScreen, OneRowShortItSaysSoForItsFirstSecondsAndWhileRow24IsBlank) {
  if (!support::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  support::Tmux tmux(std::string("env TERM=xterm-256color LANG=C.UTF-8 GLIM_TERMINAL_DRAW_CHILD=short ") +
                         support::ShellQuote(self) + " --gtest_filter=Cp437.KnownGlyphs",
                     80, 24);
  ASSERT_TRUE(tmux.Started());
  const std::string note = "Terminal is 80x24: row 25 of the screen is left out; 80x25 shows it all";
  auto lastRowIs = [&](const std::string& text) {
    return tmux.WaitPane([&](const std::string& p) {
      std::vector<std::string> lines = Lines(p);
      return lines.size() >= 24 && lines[0].rfind("top row", 0) == 0 && lines[23].rfind(text, 0) == 0;
    });
  };
  EXPECT_TRUE(lastRowIs(note)) << "the first seconds: " << tmux.Pane;
  tmux.Keys({"t"});
  EXPECT_TRUE(lastRowIs("status row")) << "after them: " << tmux.Pane;
  tmux.Keys({"b"});
  EXPECT_TRUE(lastRowIs(note)) << "row 24 blank: " << tmux.Pane;
  tmux.Keys({"q"});
  EXPECT_TRUE(tmux.WaitPane([](const std::string& p) { return p.empty(); })) << "the program ended";
}

TEST(TerminalSuspend, HandsTheTerminalToAChildProgramAndTakesItBack) {
  support::TempTree tree;
  std::string program = tree.Write("shell.sh",
                                   "#!/bin/sh\n"
                                   "stty -a | grep -q -- '-icanon' || echo 'child sees a cooked terminal'\n");
  chmod(program.c_str(), 0755);
  setenv("GLIM_CHILD_PROGRAM", program.c_str(), 1);
  TerminalChild child;
  unsetenv("GLIM_CHILD_PROGRAM");
  ASSERT_TRUE(child.WaitKeys(1));
  child.Type(std::string(1, TerminalChild::SHELL));
  ASSERT_TRUE(child.WaitKeys(4)) << child.Console;
  EXPECT_EQ(child.Keys.substr(1), "P0.");
  std::size_t said = child.Console.find("child sees a cooked terminal");
  ASSERT_NE(said, std::string::npos) << child.Console;
  // Back in the program: raw again and the picture drawn anew (the alternate screen, cleared).
  EXPECT_FALSE(child.SlaveModes().c_lflag & (ECHO | ICANON));
  EXPECT_NE(child.Console.find("\033[?1049h", said), std::string::npos);
  child.Type("k");
  ASSERT_TRUE(child.WaitKeys(5));
  EXPECT_EQ(child.Keys.back(), 'k');
}

TEST(Cp437, EveryByteRoundTripsThroughUnicode) {
  std::vector<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    char32_t u = Cp437ToUnicode(static_cast<unsigned char>(b));
    EXPECT_EQ(UnicodeToCp437(u), b) << "byte " << b;
    seen.push_back(u);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "two bytes share a glyph";
}

TEST(Cp437, KnownGlyphs) {
  struct {
    unsigned char Byte;
    char32_t Glyph;
  } cases[] = {{0x01, U'☺'}, {0x03, U'♥'}, {0x0D, U'♪'},      {0x1B, U'←'}, {0x7F, U'⌂'}, {0x80, U'Ç'},
               {0x9E, U'₧'}, {0xB0, U'░'}, {0xC4, U'─'},      {0xC9, U'╔'}, {0xDB, U'█'}, {0xE1, U'ß'},
               {0xE6, U'µ'}, {0xFE, U'■'}, {0xFF, U'\u00A0'}, {'A', U'A'}};
  for (auto c : cases) EXPECT_EQ(Cp437ToUnicode(c.Byte), c.Glyph) << int(c.Byte);
  EXPECT_EQ(UnicodeToCp437(U'€'), -1);
  EXPECT_EQ(UnicodeToCp437(U'β'), 0xE1);  // drawn alike on the PC
  EXPECT_EQ(UnicodeToCp437(U'\r'), 13);   // controls stand for themselves
}

TEST(Cp437, PlainTextKeepsConsoleControlsAndShowsTheRestAsGlyphs) {
  EXPECT_EQ(PlainTextToUtf8("\xfe ERROR\r\n", true), "■ ERROR\n");
  EXPECT_EQ(PlainTextToUtf8("\x07\x07x", true), "\a\ax");
  EXPECT_EQ(PlainTextToUtf8("\x07\x07x", false), "x");
  EXPECT_EQ(PlainTextToUtf8("a\rb\x01", true), "a\rb☺");
  EXPECT_EQ(Cp437ToUtf8(std::string("\x00\xc9\xcd", 3)), " ╔═");
}

}  // namespace
