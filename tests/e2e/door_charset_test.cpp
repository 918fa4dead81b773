// The caller's character set with the built door: inetutils telnet in a UTF-8 tmux pane sees the
// demo menu and the help screen cell for cell as a CP437 terminal shows the CP437 stream; a BBS
// terminal type gets the CP437 bytes unchanged; a caller on a pty that answers the probe as UTF-8
// gets the UTF-8 form of the same stream, one that answers as CP437 or not at all the stream
// itself. Only 127.0.0.1, every wait bounded.
#include "comms/ansi.h"
#include "comms/charset.h"
#include "e2e/tcp_e2e.h"
#include "platform/cp437.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace e2e {
namespace {

constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;

const std::string HELP_PROMPT = "PRESS < ANY KEY > TO CONTINUE";

std::string Utf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += comms::Utf8FormOf(static_cast<std::uint8_t>(c));
  return out;
}

// socat on 127.0.0.1 running the door on standard input/output for each caller, as the README's
// front end does; `options` come before the parameters.
struct Frontend {
  int Port = FreePort();
  Child Socat;
  Frontend(Bbs& b, const std::string& options) {
    SpawnOptions o = b.Door({});
    o.Argv = {"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(Port) + ",bind=127.0.0.1,reuseaddr",
              std::string("EXEC:") + GLIMBAR_BIN + " --stdio " + options + " REMOTE.CFG MAIN.DAT 2"};
    Socat = support::Spawn(o);
  }
};

// The door's data in a telnet stream: its commands out, a doubled 0xFF as one.
std::string TelnetData(const std::string& wire) {
  std::string data;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(wire[i]);
    if (c != 0xFF) {
      data += wire[i];
    } else if (i + 1 < wire.size() && static_cast<unsigned char>(wire[i + 1]) == 0xFF) {
      data += wire[++i];
    } else if (i + 1 < wire.size() && static_cast<unsigned char>(wire[i + 1]) == 0xFA) {
      std::size_t se = wire.find("\xff\xf0", i);  // the terminal type's request, up to IAC SE
      i = se == std::string::npos ? wire.size() : se + 1;
    } else {
      i += 2;  // IAC WILL/WONT/DO/DONT option
    }
  }
  return data;
}

// The screen a CP437 terminal shows for `stream`, row by row in UTF-8 (blanks at the end of a row
// left off, as capture-pane does): the door's own interpreter on a full 80 x 25 window.
std::vector<std::string> Cp437Screen(const std::string& stream) {
  platform::ScreenReset();
  comms::AnsiReset();
  platform::ScreenSetWindow(1, 1, 80, 25);
  for (char c : stream) comms::AnsiPutChar(static_cast<std::uint8_t>(c));
  std::vector<std::string> rows;
  for (int y = 0; y < 25; ++y) {
    std::string row;
    for (int x = 0; x < 80; ++x) {
      unsigned char ch = platform::LocalScreen.Cells[y * 160 + x * 2];
      row += platform::Cp437ToUtf8(std::string(1, static_cast<char>(ch)));
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> PaneRows(Tmux& pane) {
  std::string text = pane.Capture();
  std::vector<std::string> rows;
  std::size_t at = 0;
  while (rows.size() < 25) {
    std::size_t nl = text.find('\n', at);
    std::string row = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  rows.resize(25);
  return rows;
}

// The first row where the pane differs from `want` (rows 1-23, the caller's screen), or "".
std::string Difference(const std::vector<std::string>& pane, const std::vector<std::string>& want) {
  for (int y = 0; y < 23; ++y)
    if (pane[y] != want[y])
      return "row " + std::to_string(y + 1) + ": pane '" + pane[y] + "' want '" + want[y] + "'";
  return "";
}

bool PaneShows(Tmux& pane, const std::vector<std::string>& want, int timeoutMs, std::string* why) {
  long long end = NowMs() + timeoutMs;
  for (;;) {
    *why = Difference(PaneRows(pane), want);
    if (why->empty()) return true;
    if (NowMs() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The CP437 stream of a call that shows the menu and then the help screen, read on a socket with
// the character set fixed: the reference a UTF-8 caller's screen is held against.
struct Cp437Call {
  std::string Menu, Help;  // the door's data up to the first paint's end, then the help screen's
};

Cp437Call ReferenceCall(Bbs& bbs) {
  Cp437Call r;
  Frontend front(bbs, "--charset cp437");
  int s = ConnectWhenListening(front.Port, START_MS);
  EXPECT_GE(s, 0);
  if (s < 0) return r;
  std::string in;
  EXPECT_TRUE(support::ReadUntil(s, in, Highlighted(1), START_MS)) << in;
  support::ReadQuiet(s, in, 200, 2000);
  std::size_t menuEnd = in.size();
  support::WriteAll(s, "?");
  EXPECT_TRUE(support::ReadUntil(s, in, HELP_PROMPT, START_MS)) << in;
  support::ReadQuiet(s, in, 200, 2000);
  r.Menu = TelnetData(in.substr(0, menuEnd));
  r.Help = TelnetData(in.substr(menuEnd));
  support::WriteAll(s, " ");
  support::WriteAll(s, std::string("\r\0", 2));
  ReadToClose(s, in, EXIT_MS);
  close(s);
  front.Socat.Wait(EXIT_MS);
  return r;
}

TEST(Utf8Caller, TelnetInAUtf8PaneSeesTheMenuAndHelpAsACp437TerminalWould) {
  if (!Have("telnet") || !Have("socat") || !Tmux::Available()) GTEST_SKIP() << "needs telnet, socat and tmux";
  Bbs bbs;
  bbs.Write();
  Cp437Call ref = ReferenceCall(bbs);
  ASSERT_FALSE(ref.Menu.empty());
  std::vector<std::string> menu = Cp437Screen(ref.Menu);
  std::vector<std::string> help = Cp437Screen(ref.Menu + ref.Help);
  // The help screen's arrows are control bytes drawn as pictures.
  std::string helpText;
  for (const auto& row : help) helpText += row;
  ASSERT_NE(helpText.find("\u25b2"), std::string::npos) << "no arrow in the help screen";

  Frontend front(bbs, "");  // the default on a socket: auto
  ASSERT_TRUE(Listening(front.Port, START_MS)) << front.Socat.StderrOut;
  SpawnOptions o;
  o.Argv = {"/usr/bin/telnet", "127.0.0.1", std::to_string(front.Port)};
  o.Cwd = bbs.Dir.Path;
  std::string rcFile = bbs.Dir.Path + "/telnet.rc";
  Tmux pane(o, rcFile);
  ASSERT_TRUE(pane.Started());
  std::string why;
  EXPECT_TRUE(PaneShows(pane, menu, START_MS, &why)) << why << "\n" << pane.Capture();
  pane.Keys({"?"});
  EXPECT_TRUE(PaneShows(pane, help, START_MS, &why)) << why << "\n" << pane.Capture();
  pane.Keys({"x"});
  EXPECT_TRUE(PaneShows(pane, menu, START_MS, &why)) << why << "\n" << pane.Capture();
  pane.Keys({"Enter"});
  EXPECT_EQ(front.Socat.Wait(EXIT_MS), 0) << front.Socat.StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(1));
  EXPECT_NE(front.Socat.StderrOut.find(", charset utf8 (the probe's character took one cell)"),
            std::string::npos)
      << front.Socat.StderrOut;
}

// inetutils telnet gives $TERM as its terminal type: ANSI names a BBS terminal, which gets the
// door's bytes as they are. Its terminal here does not answer the probe, so the type decides.
TEST(Utf8Caller, ABbsTerminalTypeGetsTheCp437BytesUnchanged) {
  if (!Have("telnet") || !Have("socat")) GTEST_SKIP() << "needs telnet and socat";
  Bbs bbs;
  bbs.Write();
  Cp437Call ref = ReferenceCall(bbs);
  std::size_t paint = ref.Menu.find("\x1b[2J");
  ASSERT_NE(paint, std::string::npos);

  Frontend front(bbs, "");
  ASSERT_TRUE(Listening(front.Port, START_MS)) << front.Socat.StderrOut;
  SpawnOptions o;
  o.Argv = {"/usr/bin/telnet", "127.0.0.1", std::to_string(front.Port)};
  o.ConsoleOnPty = true;
  o.Term = "ansi";
  Child telnet = support::Spawn(o);
  ASSERT_TRUE(telnet.WaitConsole(Highlighted(1), START_MS)) << telnet.ConsoleOut;
  telnet.Drain(200, 2000);
  EXPECT_NE(telnet.ConsoleOut.find(CHARSET_PROBE + PROBE_UNDONE_CP437 + ref.Menu.substr(paint)),
            std::string::npos)
      << telnet.ConsoleOut;
  telnet.Type("\r");
  EXPECT_EQ(front.Socat.Wait(EXIT_MS), 0);
  EXPECT_NE(front.Socat.StderrOut.find(
                "terminal ANSI, window 80x25, charset cp437 (terminal type ANSI is a BBS terminal)"),
            std::string::npos)
      << front.Socat.StderrOut;
}

// The door's telnet requests at the start of a call: WILL ECHO, SGA, BINARY, DO TTYPE, NAWS.
const std::string REQUESTS("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x18\xff\xfd\x1f", 15);
const std::string WILL_TTYPE = "\xff\xfb\x18", WONT_TTYPE = "\xff\xfc\x18";
const std::string TTYPE_SEND = "\xff\xfa\x18\x01\xff\xf0";
std::string TypeIs(const std::string& type) {
  return "\xff\xfa\x18" + std::string(1, '\0') + type + "\xff\xf0";
}

// A caller on a socket, where the door speaks telnet: the requests and the probe arrive in one
// write before the caller has answered anything, and then the first answer that decides does. The caller's
// Down key is typed around its answers (ESC [, the answers, B) and still moves the bar once.
TEST(Utf8Caller, OnATelnetSocketTheFirstAnswerDecides) {
  Bbs bbs;
  bbs.Write();
  struct {
    const char* name;
    std::string answers;  // sent once the requests and the probe are in
    std::string type;     // given when the client is asked for it
    std::string late;     // the terminal's answer to the probe, after the menu
    bool utf8;
    const char* reason;
  } const cases[] = {
      {"Utf8TelnetClient", WILL_TTYPE + "\x1b[1;2R", "XTERM", "", true,
       "the probe's character took one cell"},
      {"BbsTerminal", WILL_TTYPE + "\x1b[1;3R", "ANSI", "", false, "the probe's character took two cells"},
      {"BbsTypeBeforeTheAnswer", WILL_TTYPE, "ANSI", "\x1b[1;3R", false,
       "terminal type ANSI is a BBS terminal"},
      {"TypeRefusedUtf8", WONT_TTYPE + "\x1b[1;2R", "", "", true, "the probe's character took one cell"},
      {"BridgeWithoutTelnet", "\x1b[1;2R", "", "", true, "the probe's character took one cell"},
      {"OtherTypeOnly", WILL_TTYPE, "XTERM", "", false, "no answer to the probe in 1000 ms"},
      {"Silent", "", "", "", false, "no answer to the probe in 1000 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int sv[2], err[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    SpawnOptions o = bbs.Door({"--stdio", "REMOTE.CFG", "MAIN.DAT", "2"});
    o.HandOver = true;
    o.In = o.Out = sv[1];
    o.Err = err[1];
    Child door = support::Spawn(o);
    close(sv[1]);
    close(err[1]);
    NonBlocking(sv[0]);
    NonBlocking(err[0]);
    // One write: the first read holds both, and nothing was answered before them.
    std::string in;
    struct pollfd p {
      sv[0], POLLIN, 0
    };
    ASSERT_EQ(poll(&p, 1, START_MS), 1);
    char buf[4096];
    ssize_t n = read(sv[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    in.assign(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(in.rfind(REQUESTS + CHARSET_PROBE, 0), 0u) << in;
    support::WriteAll(sv[0], "\x1b[" + c.answers + "B");
    if (!c.type.empty()) {
      ASSERT_TRUE(support::ReadUntil(sv[0], in, TTYPE_SEND, START_MS)) << in;
      support::WriteAll(sv[0], TypeIs(c.type));
    }
    std::string moved = Highlighted(DownFromFirst());
    if (c.utf8) moved = Utf8(moved);
    ASSERT_TRUE(support::ReadUntil(sv[0], in, moved, START_MS)) << in;
    std::string data = TelnetData(in);
    std::string undone = c.utf8 ? PROBE_UNDONE_UTF8 : PROBE_UNDONE_CP437;
    EXPECT_EQ(data.rfind(CHARSET_PROBE + undone + "\x1b[2J", 0), 0u) << data.substr(0, 80);
    EXPECT_EQ(Count(data, c.utf8 ? Utf8(Highlighted(1)) : Highlighted(1)), 1u);
    support::WriteAll(sv[0], c.late + std::string("\r\0", 2));
    EXPECT_EQ(door.Wait(EXIT_MS), 0);
    EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(DownFromFirst()));
    std::string diag;
    support::ReadQuiet(err[0], diag, 50, 1000);
    EXPECT_NE(diag.find(std::string(c.utf8 ? "charset utf8 (" : "charset cp437 (") + c.reason + ")"),
              std::string::npos)
        << diag;
    close(sv[0]);
    close(err[0]);
  }
}

// A caller on a pty (the door's COM port, auto asked for): the probe comes first, and what the
// caller answers decides; nothing of the probe is left on its screen.
TEST(Utf8Caller, APtyCallerGetsWhatItsAnswerSays) {
  Bbs bbs;
  bbs.Write();
  std::string reference;
  {
    Modem modem;
    Child door = support::Spawn(bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
    ASSERT_TRUE(modem.WaitFor(Highlighted(1), START_MS)) << door.StderrOut;
    ASSERT_TRUE(modem.WaitFor(FirstPictureEnd(), START_MS));
    reference = modem.In;
    modem.Send("\r");
    EXPECT_EQ(door.Wait(EXIT_MS), 0);
    EXPECT_NE(door.StderrOut.find("charset cp437 (the default on a COM port)"), std::string::npos)
        << door.StderrOut;
  }
  ASSERT_EQ(reference.rfind("\x1b[2J", 0), 0u) << "a COM port caller was probed";
  std::string utf8;
  for (char c : reference) utf8 += comms::Utf8FormOf(static_cast<std::uint8_t>(c));

  struct {
    const char* name;
    std::string answer;
    std::string undone;
    std::string paint;
  } const cases[] = {
      {"AnswersAsUtf8", "\x1b[24;2R", PROBE_UNDONE_UTF8, utf8},
      {"AnswersAsCp437", "\x1b[24;3R", PROBE_UNDONE_CP437, reference},
      {"DoesNotAnswer", "", PROBE_UNDONE_CP437, reference},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Modem modem;
    Child door =
        support::Spawn(bbs.Door({"--charset", "auto", "REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
    ASSERT_TRUE(modem.WaitFor(CHARSET_PROBE, START_MS)) << door.StderrOut;
    // A key typed before the answer is the menu's: the bar moves once the menu is up.
    modem.Send("\x1b[B" + c.answer);
    ASSERT_TRUE(modem.WaitFor(Highlighted(DownFromFirst()), START_MS)) << door.StderrOut;
    EXPECT_EQ(modem.In.rfind(CHARSET_PROBE + c.undone, 0), 0u);
    std::string after = modem.In.substr(CHARSET_PROBE.size() + c.undone.size());
    EXPECT_EQ(after.compare(0, c.paint.size(), c.paint), 0) << after.substr(0, 200);
    modem.Send("\r");
    EXPECT_EQ(door.Wait(EXIT_MS), 0);
    EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(DownFromFirst()));
  }
}

}  // namespace
}  // namespace e2e
