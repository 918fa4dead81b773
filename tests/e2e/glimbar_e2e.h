// What the end-to-end tests of glimbar share: a demo BBS in a temporary directory, the door
// started on it, the caller's modem on a pseudo-terminal, checks of the terminal the door leaves
// behind, and a tmux pane for what the sysop sees.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/bbstree.h"
#include "support/pty.h"
#include "support/tmux.h"

namespace e2e {

using support::BbsTree;
using support::Child;
using support::SpawnOptions;

inline const std::string DOOR_DIR = support::demo::DOOR_DIR;
inline const std::string MENU_DIR = support::demo::MENU_DIR;
inline const std::string DATA_DIR = support::demo::DATA_DIR;

// The demo BBS written into a fresh temporary directory, which the door sees as drive C:.
struct Bbs {
  support::TempTree Dir;
  BbsTree Files = support::DemoTree();

  void Write() {
    std::string error = support::WriteTree(Dir.Path, Files);
    if (!error.empty()) throw std::runtime_error(error);
  }
  void Put(const std::string& rel, std::string bytes) { support::PutFile(Files, rel, std::move(bytes)); }
  std::string Read(const std::string& rel) const { return Dir.Read(rel); }
  bool Exists(const std::string& rel) const { return Dir.Exists(rel); }
  std::string Doit(int node) const { return MENU_DIR + "/DOIT" + std::to_string(node) + ".MNU"; }

  // The door started in the demo's door directory with the given parameters.
  SpawnOptions Door(std::vector<std::string> params, std::vector<std::string> env = {}) const {
    SpawnOptions o;
    o.Argv = {GLIMBAR_BIN};
    o.Argv.insert(o.Argv.end(), params.begin(), params.end());
    o.Env = {"GLIMBAR_DRIVE_C=" + Dir.Path};
    o.Env.insert(o.Env.end(), env.begin(), env.end());
    o.Cwd = Dir.Path + "/" + DOOR_DIR;
    return o;
  }
};

// The menu a choice hands to Renegade: the header, every entry with the key (line 3 made
// FIRSTCMD), the pause entry when asked for, and the entry back to the fallback menu.
inline std::string ExpectedDoit(const support::MenuDesc& menu, const std::string& key, bool pause,
                                const std::string& fallback) {
  std::vector<std::string> lines = menu.Header;
  for (const auto& e : menu.Entries) {
    if (e.Key != key) continue;
    auto el = support::EntryLines(e);
    el[2] = "FIRSTCMD";
    lines.insert(lines.end(), el.begin(), el.end());
  }
  if (pause) lines.insert(lines.end(), {"", "", "FIRSTCMD", "", "-L", "%PA", ""});
  lines.insert(lines.end(), {"", "", "FIRSTCMD", "", "-^", fallback, ""});
  return support::DosLines(lines);
}

// What a caller on a telnet or handed-over line gets before the paint (on telnet right behind the
// door's requests): at column 1 a two-byte UTF-8 character in black on black and the
// cursor-position request, then the cell put back (one for a UTF-8 answer, two otherwise).
inline const std::string CHARSET_PROBE = "\r\x1b[0;30;40m\xc2\xa0\x1b[6n";
inline const std::string PROBE_UNDONE_CP437 = "\r  \r\x1b[0m";
inline const std::string PROBE_UNDONE_UTF8 = "\r \r\x1b[0m";

// Where the bytes after a probe (answered as CP437, or not at all) begin; `at` when there was none.
inline std::size_t AfterProbe(const std::string& in, std::size_t at = 0) {
  std::string probe = CHARSET_PROBE + PROBE_UNDONE_CP437;
  return in.compare(at, probe.size(), probe) == 0 ? at + probe.size() : at;
}

// The demo's button n (from 1) drawn highlighted, as the caller's bytes show it.
inline std::string Highlighted(int n) {
  const auto layout = support::demo::Layout();
  const auto& b = layout.Buttons.at(static_cast<std::size_t>(n - 1));
  return "\x1b[" + std::to_string(b.Y) + ";" + std::to_string(b.X) + "H" +
         support::AnsiColor(b.HighFg | b.HighBg << 4) + b.Title;
}

// The last bytes of the menu's first picture as the caller's bytes show it: the call data's last
// piece, the help key, in light cyan at row 23. Once it is there, the whole picture is.
inline std::string FirstPictureEnd() { return "\x1b[23;78H" + support::AnsiColor(11) + "?"; }

// The door's plain output (code page 437, bells, CR LF) as a standard error that is no terminal
// has it in the tests' UTF-8 locale: "\xfe" as U+25A0, no bells, LF alone.
inline std::string OnStderr(std::string_view plain) {
  std::string out;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    char c = plain[i];
    if (c == '\x07') continue;
    if (c == '\r' && i + 1 < plain.size() && plain[i + 1] == '\n') continue;
    if (c == '\xfe') {
      out += "\u25a0";
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      throw std::logic_error("OnStderr: no UTF-8 form for this byte here");
    } else {
      out += c;
    }
  }
  return out;
}

// How many times needle occurs in hay.
inline std::size_t Count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// What the demo's button n (from 1) hands over.
inline std::string DemoDoit(int n) {
  auto layout = support::demo::Layout();
  const auto& b = layout.Buttons.at(static_cast<std::size_t>(n - 1));
  support::MenuDesc menu = b.MenuName == "MSG"    ? support::demo::MessageMenu()
                           : b.MenuName == "FILE" ? support::demo::FileMenu()
                                                  : support::demo::MainMenu();
  return ExpectedDoit(menu, b.CommandKey, b.PauseFlag == "Y", layout.FallbackMenu);
}

inline long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The caller's modem: the master of a pseudo-terminal whose slave the door opens as COMn.
struct Modem {
  support::Pty Line = support::OpenPty();
  std::string In;  // everything the door sent

  ~Modem() { HangUp(); }
  std::string Env(int port = 1) const { return "GLIMBAR_COM" + std::to_string(port) + "=" + Line.SlavePath; }
  bool WaitFor(std::string_view needle, int timeoutMs) {
    return support::ReadUntil(Line.Master, In, needle, timeoutMs);
  }
  // The same, the caller's terminal answering the door's questions meanwhile.
  bool WaitFor(std::string_view needle, int timeoutMs, const support::Answers& answers) {
    return support::ReadUntil(Line.Master, In, needle, timeoutMs, answers);
  }
  void Quiet(int quietMs = 200, int maxMs = 3000) { support::ReadQuiet(Line.Master, In, quietMs, maxMs); }
  void Send(std::string_view bytes) { support::WriteAll(Line.Master, bytes); }
  // Reads until the door closes the line (or nothing comes for maxMs), so a door still sending
  // is never stuck on a full line while the test waits for it to end.
  void ReadToEnd(int maxMs) { support::ReadQuiet(Line.Master, In, maxMs, maxMs); }
  // True once the door has put the line in raw mode (the master shows the slave's settings).
  bool WaitRaw(int timeoutMs) {
    long long end = NowMs() + timeoutMs;
    while (NowMs() < end) {
      struct termios t {};
      if (tcgetattr(Line.Master, &t) == 0 && !(t.c_lflag & (ICANON | ECHO)) && !(t.c_iflag & IXON))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Sends every byte while reading whatever comes back, so neither side can block the other.
  bool Pump(std::string_view bytes, int timeoutMs) {
    long long end = NowMs() + timeoutMs;
    while (!bytes.empty()) {
      if (NowMs() >= end) return false;
      struct pollfd p {
        Line.Master, POLLIN | POLLOUT, 0
      };
      if (poll(&p, 1, 50) <= 0) continue;
      if (p.revents & POLLIN) support::ReadQuiet(Line.Master, In, 0, 50);
      if (p.revents & POLLOUT) {
        ssize_t n = write(Line.Master, bytes.data(), std::min<std::size_t>(bytes.size(), 4096));
        if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      if (p.revents & (POLLERR | POLLHUP)) return false;
    }
    return true;
  }
  void HangUp() {
    if (Line.Master >= 0) close(Line.Master);
    Line.Master = -1;
  }
};

// The terminal modes of a pseudo-terminal as the kernel makes a new one: what a door on the
// sysop's console must leave behind.
inline bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         (a.c_cflag & (CSIZE | PARENB | CSTOPB | CREAD)) == (b.c_cflag & (CSIZE | PARENB | CSTOPB | CREAD)) &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

inline struct termios FreshModes() {
  support::Pty p = support::OpenPty();
  struct termios t {};
  tcgetattr(p.Master, &t);
  close(p.Master);
  return t;
}

// The terminal modes the output switched on that were still on at its end: the alternate screen,
// application cursor keys, mouse reporting, bracketed paste, the application keypad, and a hidden
// cursor. Empty when everything was put back.
inline std::vector<std::string> ModesLeftOn(const std::string& out) {
  std::vector<std::string> left;
  auto last = [&](const std::string& seq) {
    std::size_t p = out.rfind(seq);
    return p == std::string::npos ? -1L : static_cast<long>(p);
  };
  for (const char* mode : {"1", "47", "1047", "1049", "1000", "1002", "1003", "1006", "1015", "2004"}) {
    std::string on = std::string("\x1b[?") + mode + "h", off = std::string("\x1b[?") + mode + "l";
    if (last(on) > last(off)) left.push_back(std::string("?") + mode);
  }
  if (last("\x1b[?25l") > last("\x1b[?25h")) left.push_back("hidden cursor");
  if (last("\x1b=") > last("\x1b>")) left.push_back("application keypad");
  return left;
}

using support::RunProgram;
using support::ShellQuote;

using support::Tmux;

// Waits for a file to appear (the exit code a tmux pane writes).
inline bool WaitForFile(const std::string& path, int timeoutMs) {
  long long end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The demo's local call in a tmux pane, at its first menu with the bar on button 1; its exit code
// goes to rcFile.
class LocalCallInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    bbs.Write();
    rcFile = bbs.Dir.Path + "/rc";
    pane.emplace(bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"}), rcFile);
    ASSERT_TRUE(pane->Started());
    ASSERT_TRUE(pane->WaitFor("Bar: 1", 10000)) << pane->Capture();
  }
  Bbs bbs;
  std::string rcFile;
  std::optional<Tmux> pane;
};

}  // namespace e2e
