// The built glimbar with callers from TCP and lines handed over by a BBS: real telnet and nc
// clients through the socat front end, the door on a pty as a Linux BBS runs it, and a DOOR32.SYS
// call on an inherited socket. Only 127.0.0.1, every wait bounded.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "e2e/tcp_e2e.h"

namespace e2e {
namespace {

constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;

const std::string IAC = "\xff";

// The README's front end: socat on 127.0.0.1 runs the door on standard input/output for the one
// caller it accepts.
struct Frontend {
  Bbs& B;
  int Port = FreePort();
  Child Socat;
  explicit Frontend(Bbs& b, const std::string& node = "2") : B(b) {
    SpawnOptions o = B.Door({});
    o.Argv = {"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(Port) + ",bind=127.0.0.1,reuseaddr",
              std::string("EXEC:") + GLIMBAR_BIN + " --stdio REMOTE.CFG MAIN.DAT " + node};
    Socat = support::Spawn(o);
  }
};

// A caller's background with a CP437 0xFF in it, which telnet must see as one 0xFF.
void PutFfBackground(Bbs& bbs) { bbs.Put(DOOR_DIR + "/MAIN.ANS", "X\xffY\r\n"); }

TEST(TelnetCaller, CharacterModeArrowsMoveWithoutEnterAndNegotiationMovesNothing) {
  if (!Have("telnet") || !Have("socat")) GTEST_SKIP() << "needs inetutils-telnet and socat";
  Bbs bbs;
  PutFfBackground(bbs);
  bbs.Write();
  Frontend front(bbs);
  ASSERT_TRUE(Listening(front.Port, START_MS)) << front.Socat.StderrOut;
  SpawnOptions o;
  o.Argv = {"/usr/bin/telnet", "127.0.0.1", std::to_string(front.Port)};
  o.ConsoleOnPty = true;
  Child telnet = support::Spawn(o);
  // telnet gives $TERM as the terminal type itself; its terminal answers the probe.
  ASSERT_TRUE(telnet.WaitConsole(Highlighted(1), START_MS, support::PLAIN_TERMINAL)) << telnet.ConsoleOut;
  // The negotiation (and the client's terminal-type and window-size replies) has gone both
  // ways by now; none of it was a key.
  telnet.Drain(500, 3000);
  EXPECT_EQ(Count(telnet.ConsoleOut, Highlighted(1)), 1u) << telnet.ConsoleOut;
  EXPECT_EQ(telnet.ConsoleOut.find(Highlighted(DownFromFirst())), std::string::npos);
  EXPECT_NE(telnet.ConsoleOut.find("X\xffY"), std::string::npos) << "0xFF did not arrive as one 0xFF";

  telnet.Type("\x1b[B");  // no ENTER: character mode sends it at once
  ASSERT_TRUE(telnet.WaitConsole(Highlighted(DownFromFirst()), START_MS)) << telnet.ConsoleOut;
  EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
  telnet.Type("\r");
  EXPECT_EQ(front.Socat.Wait(EXIT_MS), 0) << front.Socat.StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(DownFromFirst()));
}

TEST(TelnetCaller, NcWithALoneLfChooses) {
  if (!Have("nc") || !Have("socat")) GTEST_SKIP() << "needs netcat-openbsd and socat";
  Bbs bbs;
  bbs.Write();
  Frontend front(bbs);
  ASSERT_TRUE(Listening(front.Port, START_MS)) << front.Socat.StderrOut;
  SpawnOptions o;
  o.Argv = {"/usr/bin/nc", "127.0.0.1", std::to_string(front.Port)};
  o.ConsoleOnPty = true;  // a cooked terminal: the line goes out on ENTER as "...\n"
  Child nc = support::Spawn(o);
  // nc shows the door's telnet requests as they are, and the terminal answers them as well as the
  // probe; ^D passes each answer on without the line end that would be ENTER.
  ASSERT_TRUE(nc.WaitConsole(Highlighted(1), START_MS, support::TELNET_CALLER.Pushed("\x04")))
      << nc.ConsoleOut;
  nc.Type("\x1b[B\r");
  EXPECT_EQ(front.Socat.Wait(EXIT_MS), 0) << front.Socat.StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(DownFromFirst()));
}

TEST(TelnetCaller, HangingUpEndsTheDoorAtOnce) {
  if (!Have("socat")) GTEST_SKIP() << "needs socat";
  Bbs bbs;
  bbs.Write();
  Frontend front(bbs);
  int caller = ConnectWhenListening(front.Port, START_MS);
  ASSERT_GE(caller, 0);
  std::string in;
  ASSERT_TRUE(support::ReadUntil(caller, in, Highlighted(1), START_MS, support::TELNET_CALLER)) << in;
  EXPECT_EQ(in.rfind(IAC + "\xfb\x01", 0), 0u) << "the door's first bytes are its telnet requests";
  long long before = NowMs();
  close(caller);
  EXPECT_EQ(front.Socat.Wait(EXIT_MS), 0) << front.Socat.StderrOut;
  EXPECT_LT(NowMs() - before, 5000) << "the door did not notice the caller leave";
  EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
}

// --telnet on a COM port the door opens (a pty that a TCP bridge feeds).
TEST(TelnetCaller, OnAComPortWithTheOption) {
  Bbs bbs;
  PutFfBackground(bbs);
  bbs.Write();
  Modem modem;
  Child door = support::Spawn(bbs.Door({"--telnet", "REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  ASSERT_TRUE(modem.WaitFor(Highlighted(1), START_MS, support::TELNET_CALLER)) << door.StderrOut;
  EXPECT_EQ(modem.In.rfind(IAC + "\xfb\x01" + IAC + "\xfb\x03", 0), 0u);
  EXPECT_EQ(modem.In.find(CHARSET_PROBE), 15u) << "the probe right behind the five requests";
  EXPECT_NE(modem.In.find("X\xff\xffY"), std::string::npos);
  modem.Send(IAC + "\xfd\x01" + IAC + "\xfe\x43" + "\x1b[B");
  ASSERT_TRUE(modem.WaitFor(Highlighted(DownFromFirst()), START_MS));
  modem.Send("\r\n");
  EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(DownFromFirst()));
  // A telnet caller is a network caller, whatever carries it to the COM port: its terminal is
  // asked, as on any telnet line.
  EXPECT_NE(door.StderrOut.find("telnet on COM1, charset cp437 (the probe's character took two cells)"),
            std::string::npos)
      << door.StderrOut;
}

// A program started with the given descriptors as its 0, 1, 2 and 5 (-1: /dev/null), as a BBS
// starts a door. Other descriptors of the test do not reach it.
Child StartWith(SpawnOptions o, int in, int out, int err, int five, bool session) {
  o.HandOver = true;
  o.In = in, o.Out = out, o.Err = err, o.Fd5 = five;
  o.NewSession = session;
  return support::Spawn(o);
}

// Synchronet and ENiGMA run a native door on a pty that is its standard input, output and error.
// The caller then gets the door's bytes only: no sysop mirror, no diagnostics.
TEST(PtyHost, TheDoorOnStdioTalksOnlyToTheCaller) {
  Bbs bbs;
  bbs.Write();
  support::Pty pty = support::OpenPty();
  int slave = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  Child door = StartWith(bbs.Door({"--stdio", "REMOTE.CFG", "MAIN.DAT", "2"}), slave, slave, slave, -1, true);
  close(slave);
  std::string in;
  ASSERT_TRUE(support::ReadUntil(pty.Master, in, Highlighted(1), START_MS, support::PLAIN_TERMINAL)) << in;
  support::WriteAll(pty.Master, "\x1b[B");
  ASSERT_TRUE(support::ReadUntil(pty.Master, in, Highlighted(DownFromFirst()), START_MS)) << in;
  support::WriteAll(pty.Master, "\r");
  EXPECT_EQ(door.Wait(EXIT_MS), 0);
  support::ReadQuiet(pty.Master, in, 100, 1000);
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(DownFromFirst()));
  EXPECT_EQ(in.rfind(CHARSET_PROBE, 0), 0u);
  EXPECT_EQ(in.compare(AfterProbe(in), 4, "\x1b[2J"), 0) << "after the probe the door's paint comes first";
  EXPECT_EQ(in.find("\x1b[?1049h"), std::string::npos) << "the sysop mirror reached the caller";
  EXPECT_EQ(in.find("writing rec"), std::string::npos);
  EXPECT_EQ(in.find(IAC), std::string::npos) << "telnet spoken on a terminal";
  close(pty.Master);
}

TEST(PtyHost, TheHostClosingThePtyEndsTheDoor) {
  Bbs bbs;
  bbs.Write();
  support::Pty pty = support::OpenPty();
  int slave = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY);
  Child door = StartWith(bbs.Door({"--stdio", "REMOTE.CFG", "MAIN.DAT", "2"}), slave, slave, -1, -1, true);
  close(slave);
  std::string in;
  ASSERT_TRUE(support::ReadUntil(pty.Master, in, Highlighted(1), START_MS, support::PLAIN_TERMINAL)) << in;
  close(pty.Master);
  EXPECT_EQ(door.Wait(5000), 0);
  EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
}

// --console: the sysop's view, status line and keys on a terminal of their own; the caller's
// line still gets the door's bytes only.
TEST(PtyHost, TheSysopsViewOnANamedConsole) {
  Bbs bbs;
  bbs.Write();
  support::Pty caller = support::OpenPty();
  support::Pty console = support::OpenPty();
  int slave = open(caller.SlavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  Child door = StartWith(bbs.Door({"--stdio", "--console", console.SlavePath, "REMOTE.CFG", "MAIN.DAT", "2"}),
                         slave, slave, slave, -1, true);
  close(slave);
  std::string in, shown;
  ASSERT_TRUE(support::ReadUntil(caller.Master, in, Highlighted(1), START_MS, support::PLAIN_TERMINAL)) << in;
  ASSERT_TRUE(support::ReadUntil(console.Master, shown, "Jane Dialup", START_MS)) << shown;
  support::WriteAll(console.Master, "\x1b[20~");  // F9: the sysop ends the call
  EXPECT_EQ(door.Wait(EXIT_MS), 0);
  support::ReadQuiet(caller.Master, in, 100, 1000);
  EXPECT_EQ(in.rfind(CHARSET_PROBE, 0), 0u);
  EXPECT_EQ(in.compare(AfterProbe(in), 4, "\x1b[2J"), 0);
  EXPECT_EQ(in.find("\x1b[?1049h"), std::string::npos) << "the sysop's view reached the caller";
  EXPECT_EQ(in.find("Jane Dialup"), std::string::npos) << "the status line reached the caller";
  EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
  close(caller.Master);
  close(console.Master);
}

// The lines of `out` that name a call.
std::vector<std::string> CallLines(const std::string& out) {
  std::vector<std::string> calls;
  for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    if (out.substr(at, nl - at).find("Call on node") != std::string::npos)
      calls.push_back(out.substr(at, nl - at));
  return calls;
}

// What a telnet client says of its terminal reaches the sysop's standard error and log only as
// text: a type that breaks the line, forges a call line, sets the window title, clears the screen,
// rings, backspaces or is a C1 control stays on the call's one line, escaped; a type of 1000 bytes
// is cut where the line says so, and the rest of the line is still there.
TEST(TelnetCaller, ItsTerminalTypeIsShownAsTextAndBounded) {
  const std::string hostile = "X\r\n\xfe Call on node 7: x\x1b]0;t\x07\x1b[2J\x08\x9b";
  struct {
    const char* name;
    std::string type;
    std::string shown;
  } const cases[] = {
      {"Hostile", hostile, "terminal X\\x0d\\x0a\\xfe Call on node 7: x\\x1b]0;t\\x07\\x1b[2J\\x08\\x9b, "},
      {"Long", std::string(1000, 'A'), "terminal " + std::string(40, 'A') + "...(cut at 40 of 1000 bytes), "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.Write();
    std::string log = bbs.Dir.Path + "/glimbar.log";
    int sv[2], err[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    Child door = StartWith(bbs.Door({"--log", log, "--stdio", "REMOTE.CFG", "MAIN.DAT", "2"}), sv[1], sv[1],
                           err[1], -1, false);
    close(sv[1]);
    close(err[1]);
    NonBlocking(sv[0]);
    NonBlocking(err[0]);
    std::string in;
    ASSERT_TRUE(
        support::ReadUntil(sv[0], in, Highlighted(1), START_MS, support::TELNET_CALLER.WithType(c.type)))
        << in;
    support::WriteAll(sv[0], std::string("\r\0", 2));
    EXPECT_EQ(door.Wait(EXIT_MS), 0);
    std::string diag;
    support::ReadQuiet(err[0], diag, 50, 1000);
    for (const std::string& out : {diag, bbs.Read("glimbar.log")}) {
      // One line names a call: the forged one is inside it, as text.
      std::vector<std::string> calls = CallLines(out);
      ASSERT_EQ(calls.size(), 1u) << out;
      EXPECT_NE(calls[0].find(c.shown), std::string::npos) << calls[0];
      EXPECT_NE(calls[0].find(", charset cp437 (the probe's character took two cells), node messages by "),
                std::string::npos)
          << calls[0];
      for (unsigned char b : out)
        EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7f && b != 0x9b)) << "byte " << int(b) << " in " << out;
    }
    close(sv[0]);
    close(err[0]);
  }
}

// A client whose terminal answers the probe at once, as its telnet side says it will give a type:
// the type itself is one more round trip away, or never comes. The menu never waits for it, and
// the call's line does only until it is in, for at most a second, or until the call ends.
TEST(TelnetCaller, TheCallLineWaitsForTheTerminalTypeNotTheMenu) {
  enum class Then { TypeAfterMenu, NoType, HangUp };
  struct {
    const char* name;
    Then then;
    const char* shown;  // in the call's line, or null: no terminal in it
  } const cases[] = {
      {"TypeARoundTripLater", Then::TypeAfterMenu,
       ": telnet on standard input/output, terminal xterm-kitty, "},
      {"TypeNeverGiven", Then::NoType, nullptr},
      {"HungUpBeforeTheType", Then::HangUp, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.Write();
    std::string log = bbs.Dir.Path + "/glimbar.log";
    int sv[2], err[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    Child door = StartWith(bbs.Door({"--log", log, "--stdio", "REMOTE.CFG", "MAIN.DAT", "2"}), sv[1], sv[1],
                           err[1], -1, false);
    close(sv[1]);
    close(err[1]);
    NonBlocking(sv[0]);
    NonBlocking(err[0]);
    std::string in, diag;
    ASSERT_TRUE(support::ReadUntil(sv[0], in, CHARSET_PROBE, START_MS)) << in;
    support::WriteAll(sv[0], IAC + "\xfb\x18" + "\x1b[1;3R");  // WILL TTYPE, and the probe's answer
    // The menu comes before the client has said a type.
    ASSERT_TRUE(support::ReadUntil(sv[0], in, Highlighted(1), START_MS)) << in;
    ASSERT_NE(in.find(IAC + "\xfa\x18\x01" + IAC + "\xf0"), std::string::npos) << "the type was not asked";
    if (c.then == Then::HangUp) {
      close(sv[0]);
    } else {
      if (c.then == Then::TypeAfterMenu)
        support::WriteAll(sv[0], IAC + "\xfa\x18" + '\0' + "xterm-kitty" + IAC + "\xf0");
      // The line comes while the call goes on: no key has been typed.
      for (long long end = NowMs() + START_MS; CallLines(diag).empty() && NowMs() < end;)
        support::ReadQuiet(err[0], diag, 20, 200);
      ASSERT_EQ(CallLines(diag).size(), 1u) << diag;
      siginfo_t ended{};
      waitid(P_PID, door.Pid, &ended, WEXITED | WNOHANG | WNOWAIT);
      EXPECT_EQ(ended.si_pid, 0) << "the line came only with the end of the call";
      support::WriteAll(sv[0], std::string("\r\0", 2));
    }
    EXPECT_EQ(door.Wait(EXIT_MS), 0);
    support::ReadQuiet(err[0], diag, 50, 1000);
    // Once, and the first of the log.
    for (const std::string& out : {diag, bbs.Read("glimbar.log")}) {
      std::vector<std::string> calls = CallLines(out);
      ASSERT_EQ(calls.size(), 1u) << out;
      if (c.shown)
        EXPECT_NE(calls[0].find(c.shown), std::string::npos) << calls[0];
      else
        EXPECT_EQ(calls[0].find("terminal"), std::string::npos) << calls[0];
      EXPECT_NE(calls[0].find(", charset cp437 (the probe's character took two cells), node messages by "),
                std::string::npos)
          << calls[0];
    }
    std::string logged = bbs.Read("glimbar.log");
    EXPECT_NE(logged.substr(0, logged.find('\n')).find("Call on node"), std::string::npos) << logged;
    if (c.then != Then::HangUp) close(sv[0]);
    close(err[0]);
  }
}

const std::string DOOR32_DIR = "RG/NODE3";

std::string Door32Sys(const std::string& commType, const std::string& handle) {
  return support::DosLines(
      {commType, handle, "38400", "Test BBS 1.0", "2", "Jane Dialup", "Dialtone", "50", "45", "1", "3"});
}

// Mystic and Maximus hand the caller's socket over in DOOR32.SYS; DOOR.SYS is not written, so the
// USERS.DAT record comes from line 5.
TEST(Door32, ACallOnAnInheritedSocket) {
  Bbs bbs;
  PutFfBackground(bbs);
  bbs.Put(DOOR_DIR + "/D32.CFG", support::ConfigBytes("DOOR32", "C:\\RG\\NODE3"));
  bbs.Put(DOOR32_DIR + "/DOOR32.SYS", Door32Sys("2", "5"));
  bbs.Write();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  Child door = StartWith(bbs.Door({"D32.CFG", "MAIN.DAT", "3"}), -1, err[1], err[1], sv[1], false);
  close(sv[1]);
  close(err[1]);
  NonBlocking(sv[0]);
  NonBlocking(err[0]);
  std::string in;
  // A client's answers in pieces as a network delivers them: the terminal type when asked for it,
  // then the answers to the door's offers, and the keys.
  ASSERT_TRUE(
      support::ReadUntil(sv[0], in, Highlighted(1), START_MS, support::TELNET_CALLER.WithType("ANSI")))
      << in;
  EXPECT_EQ(in.rfind(IAC + "\xfb\x01" + IAC + "\xfb\x03", 0), 0u);
  EXPECT_NE(in.find("X\xff\xffY"), std::string::npos) << "0xFF is doubled on a telnet line";
  support::WriteAll(sv[0], IAC + "\xfd\x01" + IAC + "\xfd\x03");
  // A subnegotiation longer than any the door keeps is still no key, up to its very end.
  support::WriteAll(sv[0], IAC + "\xfa\x1f" + std::string(16385, 'x') + "\rx" + IAC + "\xf0");
  support::WriteAll(sv[0], "\x1b[B");
  ASSERT_TRUE(support::ReadUntil(sv[0], in, Highlighted(DownFromFirst()), START_MS)) << in;
  EXPECT_EQ(Count(in, Highlighted(1)), 1u);
  support::WriteAll(sv[0], std::string("\r\0", 2));
  EXPECT_EQ(door.Wait(EXIT_MS), 0);
  EXPECT_EQ(bbs.Read(bbs.Doit(3)), DemoDoit(DownFromFirst()));
  std::string diag;
  support::ReadQuiet(err[0], diag, 50, 1000);
  EXPECT_EQ(diag.rfind("User record: 2\n", 0), 0u) << diag;  // from line 5
  // Its terminal answered the probe with the client's first answers, a round trip before the type.
  EXPECT_NE(diag.find("charset cp437 (the probe's character took two cells)"), std::string::npos) << diag;
  close(sv[0]);
  close(err[0]);
}

TEST(Door32, AHandleThatIsNoLineEndsWithItsCode) {
  struct {
    const char* name;
    const char* handle;
    const char* why;
  } const cases[] = {{"NotOpen", "9", "descriptor 9 is not open"},
                     {"APipe", "5", "descriptor 5 is neither a socket nor a terminal"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.Put(DOOR_DIR + "/D32.CFG", support::ConfigBytes("DOOR32", "C:\\RG\\NODE3"));
    bbs.Put(DOOR32_DIR + "/DOOR32.SYS", Door32Sys("2", c.handle));
    bbs.Write();
    std::string nodesBefore = bbs.Read(DATA_DIR + "/MULTNODE.DAT");
    int p[2], err[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    Child door = StartWith(bbs.Door({"D32.CFG", "MAIN.DAT", "3"}), -1, err[1], err[1], p[0], false);
    close(err[1]);
    NonBlocking(err[0]);
    EXPECT_EQ(door.Wait(EXIT_MS), 69);
    std::string out;
    support::ReadQuiet(err[0], out, 50, 1000);
    EXPECT_EQ(out, OnStderr(std::string("\x07\x07\xfe ERROR: Unable to use the DOOR32.SYS line as the "
                                        "caller's line: ") +
                            c.why + "!\r\n"));
    EXPECT_EQ(bbs.Read(DATA_DIR + "/MULTNODE.DAT"), nodesBefore);
    for (int fd : {p[0], p[1], err[0]}) close(fd);
  }
}

// A host that relays its callers over a socket as a plain byte stream (an SSH or websocket
// front end, Node's stdio pipes): with --raw on standard input/output, or DOOR32.SYS comm type 1,
// no telnet is spoken on the socket and the art's 0xFF goes out as the one byte it is.
TEST(RawSocket, NoTelnetIsSpoken) {
  struct {
    const char* name;
    std::vector<std::string> params;
    bool onFive;  // the socket is descriptor 5 (DOOR32.SYS), else standard input/output
  } const cases[] = {{"StdioRaw", {"--stdio", "--raw", "REMOTE.CFG", "MAIN.DAT", "3"}, false},
                     {"Door32CommType1", {"D32.CFG", "MAIN.DAT", "3"}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    PutFfBackground(bbs);
    bbs.Put(DOOR_DIR + "/D32.CFG", support::ConfigBytes("DOOR32", "C:\\RG\\NODE3"));
    bbs.Put(DOOR32_DIR + "/DOOR32.SYS", Door32Sys("1", "5"));
    bbs.Write();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    Child door = c.onFive ? StartWith(bbs.Door(c.params), -1, -1, -1, sv[1], false)
                          : StartWith(bbs.Door(c.params), sv[1], sv[1], -1, -1, false);
    close(sv[1]);
    NonBlocking(sv[0]);
    std::string in;
    ASSERT_TRUE(support::ReadUntil(sv[0], in, Highlighted(1), START_MS, support::PLAIN_TERMINAL)) << in;
    support::WriteAll(sv[0], "\x1b[B");
    ASSERT_TRUE(support::ReadUntil(sv[0], in, Highlighted(DownFromFirst()), START_MS)) << in;
    support::WriteAll(sv[0], "\r");
    EXPECT_EQ(door.Wait(EXIT_MS), 0);
    EXPECT_TRUE(ReadToClose(sv[0], in, EXIT_MS));
    EXPECT_EQ(bbs.Read(bbs.Doit(3)), DemoDoit(DownFromFirst()));
    EXPECT_NE(in.find("X\xffY"), std::string::npos);
    EXPECT_EQ(Count(in, IAC), 1u) << "telnet spoken, or 0xFF doubled, on a raw stream";
    close(sv[0]);
  }
}

// A BBS host that listens on a local port and has the door connect to it: a whole call on that
// connection, raw, and with --telnet.
TEST(ConnectBack, AWholeCallOnTheConnection) {
  for (bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "telnet" : "raw");
    Bbs bbs;
    PutFfBackground(bbs);
    bbs.Write();
    Listener host;
    ASSERT_GT(host.Port, 0);
    std::vector<std::string> params = {"--connect", "127.0.0.1:" + std::to_string(host.Port)};
    if (telnet) params.push_back("--telnet");
    params.insert(params.end(), {"REMOTE.CFG", "MAIN.DAT", "2"});
    Child door = support::Spawn(bbs.Door(params));
    int caller = host.Accept(START_MS);
    ASSERT_GE(caller, 0) << door.StderrOut;
    std::string in;
    ASSERT_TRUE(support::ReadUntil(caller, in, Highlighted(1), START_MS,
                                   telnet ? support::TELNET_CALLER : support::PLAIN_TERMINAL))
        << in;
    support::WriteAll(caller, "\x1b[B");
    ASSERT_TRUE(support::ReadUntil(caller, in, Highlighted(DownFromFirst()), START_MS)) << in;
    support::WriteAll(caller, telnet ? std::string("\r\0", 2) : "\r");
    EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
    EXPECT_TRUE(ReadToClose(caller, in, EXIT_MS)) << "the door did not let go of the connection";
    EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(DownFromFirst()));
    if (telnet) {
      EXPECT_EQ(in.rfind(IAC + "\xfb\x01", 0), 0u);
      EXPECT_NE(in.find("X\xff\xffY"), std::string::npos);
    } else {
      // The character-set probe (answered as CP437) and then the paint.
      EXPECT_EQ(in.rfind(CHARSET_PROBE, 0), 0u);
      EXPECT_EQ(in.compare(AfterProbe(in), 4, "\x1b[2J"), 0)
          << "the caller's first bytes are the door's paint";
      EXPECT_EQ(Count(in, IAC), 1u);
    }
    close(caller);
  }
}

// A host that takes the connection and lets it go at once gave no caller: one line on standard
// error and in the log, and 69, not a call that ended well; whether the door learns of it in the
// character-set probe's wait or after its first paint.
TEST(ConnectBack, AHostThatClosesAtOnceEndsTheStart) {
  for (const char* charset : {"auto", "cp437"}) {
    SCOPED_TRACE(charset);
    Bbs bbs;
    bbs.Write();
    std::string log = bbs.Dir.Path + "/glimbar.log";
    Listener host;
    ASSERT_GT(host.Port, 0);
    std::string address = "127.0.0.1:" + std::to_string(host.Port);
    Child door = support::Spawn(
        bbs.Door({"--charset", charset, "--log", log, "--connect", address, "REMOTE.CFG", "MAIN.DAT", "2"}));
    int caller = host.Accept(START_MS);
    ASSERT_GE(caller, 0) << door.StderrOut;
    close(caller);
    EXPECT_EQ(door.Wait(EXIT_MS), 69) << door.StderrOut;
    const std::string message =
        "\xfe ERROR: Unable to connect to " + address + ": the host closed the connection!";
    EXPECT_NE(door.StderrOut.find(OnStderr(message + "\r\n")), std::string::npos) << door.StderrOut;
    EXPECT_NE(bbs.Read("glimbar.log").find(OnStderr(message)), std::string::npos) << bbs.Read("glimbar.log");
    EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
  }
}

// How many connections to port on this machine wait in SYN-SENT: connects the host has not answered.
int PendingConnects(int port) {
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  int n = 0;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);  // "sl local_address rem_address st ..."
    std::string sl, local, remote, state;
    fields >> sl >> local >> remote >> state;
    if (state == "02" && remote.size() > 5 && remote.compare(remote.size() - 5, 5, want) == 0) ++n;
  }
  return n;
}

// A host whose backlog is full takes no connection; a termination signal ends the door's wait at
// once, with its own exit code, not the connect's 10 seconds later.
TEST(ConnectBack, ASignalEndsTheWaitForTheHost) {
  Bbs bbs;
  bbs.Write();
  Listener host;
  ASSERT_GT(host.Port, 0);
  ASSERT_EQ(listen(host.Fd, 0), 0);
  // Fill the backlog: the kernel answers these, then drops every further attempt.
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(host.Port));
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(s);
  }
  long long deadline = NowMs() + START_MS;
  while (PendingConnects(host.Port) == 0 && NowMs() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int before = PendingConnects(host.Port);
  ASSERT_GT(before, 0) << "every connect was answered: the backlog is not full";
  Child door = support::Spawn(
      bbs.Door({"--connect", "127.0.0.1:" + std::to_string(host.Port), "REMOTE.CFG", "MAIN.DAT", "2"}));
  while ((PendingConnects(host.Port) <= before || !support::AsleepInPoll(door.Pid)) && NowMs() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(PendingConnects(host.Port), before) << "the door's connect was answered";
  ASSERT_TRUE(support::AsleepInPoll(door.Pid));
  long long signalled = NowMs();
  kill(door.Pid, SIGTERM);
  EXPECT_EQ(door.Wait(EXIT_MS), 128 + SIGTERM) << door.StderrOut;
  EXPECT_LT(NowMs() - signalled, 5000) << "the signal waited for the connect";
  EXPECT_EQ(door.StderrOut.find("Unable to connect"), std::string::npos) << door.StderrOut;
  for (int s : fillers) close(s);
}

// Nothing listening, or an address that is none: one line saying so, and no call.
TEST(ConnectBack, AConnectionThatCannotBeMadeEndsTheStart) {
  int port = FreePort();
  struct {
    const char* name;
    std::string address;
    int code;
    std::string why;
  } const cases[] = {
      {"Refused", "127.0.0.1:" + std::to_string(port), 69, "Connection refused"},
      {"NoPort", "127.0.0.1", 64, "not HOST:PORT"},
      {"PortOutOfRange", "127.0.0.1:65536", 64, "the port is not a number from 1 to 65535"},
      {"AName", "bbs.example.org:23", 64,
       "the host is not an IPv4 address, an IPv6 address in brackets or localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.Write();
    std::string nodesBefore = bbs.Read(DATA_DIR + "/MULTNODE.DAT");
    Child door = support::Spawn(bbs.Door({"--connect", c.address, "REMOTE.CFG", "MAIN.DAT", "2"}));
    EXPECT_EQ(door.Wait(EXIT_MS), c.code);
    EXPECT_NE(door.StderrOut.find(
                  OnStderr("\xfe ERROR: Unable to connect to " + c.address + ": " + c.why + "!\r\n")),
              std::string::npos)
        << door.StderrOut;
    EXPECT_EQ(bbs.Read(DATA_DIR + "/MULTNODE.DAT"), nodesBefore);
    EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
  }
}

// A Linux BBS host (ENiGMA) writes DOOR32.SYS with comm type 2 and handle -1 into a drop directory
// of its own, and hands the caller over on a pty as standard input/output or has the door connect
// back: the line on the command line is the caller's, and the handle is not needed.
TEST(LinuxHost, Door32SysWithoutAHandle) {
  const std::string dropDir = "drop/node3";
  for (bool connect : {false, true}) {
    SCOPED_TRACE(connect ? "--connect" : "--stdio");
    Bbs bbs;
    bbs.Put(dropDir + "/DOOR32.SYS", Door32Sys("2", "-1"));
    bbs.Put(DOOR_DIR + "/D32.CFG", support::ConfigBytes("DOOR32", bbs.Dir.Path + "/" + dropDir));
    bbs.Write();
    Listener host;
    support::Pty pty = support::OpenPty();
    Child door;
    int caller = -1;
    if (connect) {
      door = support::Spawn(
          bbs.Door({"--connect", "127.0.0.1:" + std::to_string(host.Port), "D32.CFG", "MAIN.DAT", "3"}));
      caller = host.Accept(START_MS);
      ASSERT_GE(caller, 0) << door.StderrOut;
    } else {
      int slave = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY);
      ASSERT_GE(slave, 0);
      door = StartWith(bbs.Door({"--stdio", "D32.CFG", "MAIN.DAT", "3"}), slave, slave, slave, -1, true);
      close(slave);
      caller = pty.Master;
    }
    std::string in;
    ASSERT_TRUE(support::ReadUntil(caller, in, Highlighted(1), START_MS, support::PLAIN_TERMINAL)) << in;
    support::WriteAll(caller, "\x1b[B");
    ASSERT_TRUE(support::ReadUntil(caller, in, Highlighted(DownFromFirst()), START_MS)) << in;
    support::WriteAll(caller, "\r");
    EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
    EXPECT_EQ(bbs.Read(bbs.Doit(3)), DemoDoit(DownFromFirst()));
    if (connect) close(caller);
    close(pty.Master);
  }
  // Without a line on the command line there is none: the message names the file as it is here.
  Bbs bbs;
  bbs.Put(dropDir + "/DOOR32.SYS", Door32Sys("2", "-1"));
  bbs.Put(DOOR_DIR + "/D32.CFG", support::ConfigBytes("DOOR32", bbs.Dir.Path + "/" + dropDir));
  bbs.Write();
  Child door = support::Spawn(bbs.Door({"D32.CFG", "MAIN.DAT", "3"}));
  EXPECT_EQ(door.Wait(EXIT_MS), 65);
  EXPECT_EQ(door.StderrOut,
            OnStderr("\xfe ERROR reading from file: " + bbs.Dir.Path + "/" + dropDir + "/DOOR32.SYS!\r\n"));
}

// Such a host gives the door its pty as standard error too: a start-up error goes to the log and
// never to the caller.
TEST(LinuxHost, AStartupErrorNeverReachesTheCallerOnStdio) {
  Bbs bbs;
  bbs.Put("drop/node3/DOOR32.SYS", Door32Sys("9", "-1"));
  bbs.Put(DOOR_DIR + "/D32.CFG", support::ConfigBytes("DOOR32", bbs.Dir.Path + "/drop/node3"));
  bbs.Write();
  std::string log = bbs.Dir.Path + "/glimbar.log";
  support::Pty pty = support::OpenPty();
  int slave = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  Child door = StartWith(bbs.Door({"--log", log, "--stdio", "D32.CFG", "MAIN.DAT", "3"}), slave, slave, slave,
                         -1, true);
  close(slave);
  EXPECT_EQ(door.Wait(EXIT_MS), 65);
  std::string in;
  support::ReadQuiet(pty.Master, in, 100, 1000);
  EXPECT_EQ(in, "") << "the caller got the sysop's message";
  EXPECT_NE(
      bbs.Read("glimbar.log").find("ERROR reading from file: " + bbs.Dir.Path + "/drop/node3/DOOR32.SYS!"),
      std::string::npos)
      << bbs.Read("glimbar.log");
  close(pty.Master);
}

}  // namespace
}  // namespace e2e
