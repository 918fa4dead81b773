// The terminal and keyboard on a real pseudo-terminal: a forked child runs TerminalOpen on the
// pty's slave as its console and reports every key byte it reads through a pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/devices.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"
#include "support/pty.h"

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
  explicit TerminalChild(bool stderrOnConsole = false) {
    pty_ = support::OpenPty(80, 25);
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

 private:
  [[noreturn]] static void RunChild(int keys) {
    // The hang-up signal would end the child first; it is the keyboard's end that is tested.
    signal(SIGHUP, SIG_IGN);
    if (!TerminalOpen()) _exit(3);
    // The parent types only once the terminal is raw; earlier input would be cooked by the tty.
    if (write(keys, "R", 1) != 1) _exit(4);
    PlainWriteLn("\xfe plain \x07");
    while (!Keyboard().AtEnd()) {
      WaitEvents(-1, false, 200);
      while (Keyboard().KeyWaiting()) {
        unsigned char b = static_cast<unsigned char>(Keyboard().ReadKey());
        if (b == QUIT) {
          TerminalClose();
          _exit(0);
        }
        if (write(keys, &b, 1) != 1) _exit(4);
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
    {"euro sign has no CP437 form", "\xe2\x82\xac" "x", "x"},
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
  termios before = child.SlaveModes();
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
  } cases[] = {{0x01, U'☺'}, {0x03, U'♥'}, {0x0D, U'♪'}, {0x1B, U'←'}, {0x7F, U'⌂'}, {0x80, U'Ç'},
               {0x9E, U'₧'}, {0xB0, U'░'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xDB, U'█'}, {0xE1, U'ß'},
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
