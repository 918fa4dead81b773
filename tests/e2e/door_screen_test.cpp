// What a remote caller's terminal gets besides the pictures, with the built door on a pty (its COM
// port) and on a telnet socket (the socat front end): every clear homed, the cursor hidden while
// the door's screens are up, the mouse when the layout asks for it, and both given back at every
// end; and a terminal's reports, asked for or not, never read as keys. Only 127.0.0.1, every wait
// bounded.
#include <signal.h>

#include "e2e/tcp_e2e.h"

namespace e2e {
namespace {

constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;

const std::string MOUSE_ON = "\x1b[?1000h\x1b[?1006h";
const std::string MOUSE_OFF = "\x1b[?1006l\x1b[?1000l";
const std::string CURSOR_HIDDEN = "\x1b[?25l";
const std::string CURSOR_SHOWN = "\x1b[?25h";

// The door's data in a telnet stream: its commands out, a doubled 0xFF as one.
std::string TelnetData(const std::string& wire) {
  std::string data;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (static_cast<unsigned char>(wire[i]) != 0xFF)
      data += wire[i];
    else if (i + 1 < wire.size() && static_cast<unsigned char>(wire[i + 1]) == 0xFF)
      data += wire[++i];
    else
      i += 2;  // IAC WILL/WONT/DO/DONT option: all the door sends
  }
  return data;
}

// A caller on the door's COM port (a pty), or on a telnet socket through the socat front end.
class Caller {
 public:
  Caller(Bbs& bbs, bool telnet, std::vector<std::string> options = {}, bool console = false)
      : telnet_(telnet) {
    if (!telnet) {
      std::vector<std::string> params = options;
      params.insert(params.end(), {"REMOTE.CFG", "MAIN.DAT", "2"});
      SpawnOptions o = bbs.Door(params, {modem_.Env()});
      o.ConsoleOnPty = console;
      door_ = support::Spawn(o);
      return;
    }
    std::string line = std::string("EXEC:") + GLIMBAR_BIN + " --stdio";
    for (const std::string& o : options) line += " " + o;
    SpawnOptions o = bbs.Door({});
    o.Argv = {"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr",
              line + " REMOTE.CFG MAIN.DAT 2"};
    door_ = support::Spawn(o);
    socket_ = ConnectWhenListening(port_, START_MS);
  }
  ~Caller() {
    if (socket_ >= 0) close(socket_);
  }
  bool Up() const { return !telnet_ || socket_ >= 0; }
  bool WaitFor(const std::string& needle) {
    if (!telnet_) return modem_.WaitFor(needle, START_MS);
    return support::ReadUntil(socket_, in_, needle, START_MS, support::TELNET_CALLER);
  }
  void Send(const std::string& bytes) {
    if (telnet_)
      support::WriteAll(socket_, bytes);
    else
      modem_.Send(bytes);
  }
  // ENTER as each line carries it.
  void Enter() { Send(telnet_ ? std::string("\r\0", 2) : "\r"); }
  // Everything up to the door's end, and its exit code.
  int End() {
    if (telnet_)
      ReadToClose(socket_, in_, EXIT_MS);
    else
      modem_.ReadToEnd(EXIT_MS);
    return door_.Wait(EXIT_MS);
  }
  std::string Data() const { return telnet_ ? TelnetData(in_) : modem_.In; }
  Child& Door() { return door_; }

 private:
  bool telnet_;
  Modem modem_;
  int port_ = FreePort();
  int socket_ = -1;
  std::string in_;
  Child door_;
};

std::string Sgr(int code, std::pair<int, int> cell, char end = 'M') {
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(cell.first) + ";" +
         std::to_string(cell.second) + end;
}

std::string X10(int code, std::pair<int, int> cell) {
  return std::string("\x1b[M") + static_cast<char>(32 + code) + static_cast<char>(32 + cell.first) +
         static_cast<char>(32 + cell.second);
}

// A cell in the demo's button n's title.
std::pair<int, int> On(int button, int into = 2) {
  const support::LayoutDesc layout = support::demo::Layout();
  const auto& b = layout.Buttons.at(static_cast<std::size_t>(button - 1));
  return {b.X + into, b.Y};
}

void MouseLayout(Bbs& bbs, const std::string& flag = "Y") {
  support::LayoutDesc layout = support::demo::Layout();
  layout.MouseFlag = flag;
  bbs.Put(DOOR_DIR + "/MAIN.DAT", support::LayoutBytes(layout));
}

class Screen : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !Have("socat")) GTEST_SKIP() << "needs socat";
  }
};

// Art that clears part way, in both character sets: each clear is followed by one home.
TEST_P(Screen, EveryClearIsHomedOnce) {
  for (const char* charset : {"cp437", "utf8"}) {
    SCOPED_TRACE(charset);
    Bbs bbs;
    bbs.Put(DOOR_DIR + "/MAIN.ANS",
            "\x1b[Htop\r\nab\x1b[2Jcd\r\n\x1b[2J\x1b[Hhomed\r\nend\x1b[2J\r\n\x1b[2J\x1b[2Jtwice\r\n");
    bbs.Write();
    Caller caller(bbs, GetParam(), {"--charset", charset});
    ASSERT_TRUE(caller.Up());
    ASSERT_TRUE(caller.WaitFor(FirstPictureEnd())) << caller.Door().StderrOut;
    caller.Enter();
    EXPECT_EQ(caller.End(), 0) << caller.Door().StderrOut;
    const std::string in = caller.Data();
    EXPECT_GE(Count(in, "\x1b[2J"), 6u) << "the door's own and the art's five";
    EXPECT_EQ(Count(in, "\x1b[2J\x1b[H"), Count(in, "\x1b[2J")) << in.substr(0, 300);
    EXPECT_EQ(Count(in, "\x1b[2J\x1b[H\x1b[H"), 0u);
    EXPECT_NE(in.find("ab\x1b[2J\x1b[Hcd"), std::string::npos);
    EXPECT_NE(in.find("\x1b[2J\x1b[Hhomed"), std::string::npos);
    EXPECT_NE(in.find("end\x1b[2J\x1b[H\x1b[0;37;40m\r\n"), std::string::npos);
    EXPECT_NE(in.find("\x1b[2J\x1b[H\x1b[2J\x1b[Htwice"), std::string::npos);
  }
}

// A left press on a button's title moves the bar there, a second one on it chooses; the caller's
// terminal is asked for reports with the first picture, and gets its mouse and cursor back.
TEST_P(Screen, AClickMovesTheBarAndASecondOneChooses) {
  Bbs bbs;
  MouseLayout(bbs);
  bbs.Write();
  Caller caller(bbs, GetParam());
  ASSERT_TRUE(caller.Up());
  ASSERT_TRUE(caller.WaitFor(FirstPictureEnd())) << caller.Door().StderrOut;
  const std::string first = caller.Data();
  const std::size_t asked = first.find(CURSOR_HIDDEN + MOUSE_ON);
  ASSERT_NE(asked, std::string::npos) << first.substr(0, 200);
  EXPECT_LT(asked, first.find(support::demo::SCREEN_HOME + std::string("\x1b[0;37;40m")));
  // The SGR form on one line, the X10 form on the other; a release and a move in between.
  const bool sgr = !GetParam();
  caller.Send(sgr ? Sgr(0, On(3)) + Sgr(0, On(3), 'm') : X10(0, On(3)) + X10(3, On(3)));
  ASSERT_TRUE(caller.WaitFor(Highlighted(3))) << caller.Door().StderrOut;
  caller.Send(sgr ? Sgr(32, On(5)) + Sgr(0, On(3, 4)) : X10(0, On(3, 4)));
  EXPECT_EQ(caller.End(), 0) << caller.Door().StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(3));
  const std::string in = caller.Data();
  EXPECT_NE(in.find(MOUSE_OFF + CURSOR_SHOWN, asked), std::string::npos);
  EXPECT_EQ(ModesLeftOn(in), std::vector<std::string>{});
}

// Without the mouse flag the door asks for no reports, and those a terminal sends anyway (one
// left in mouse mode) are never keys, nor are late, split or malformed cursor reports: the bar
// stays on the default button.
TEST_P(Screen, ReportsUnaskedForAreNoKeys) {
  Bbs bbs;
  bbs.Write();
  Caller caller(bbs, GetParam());
  ASSERT_TRUE(caller.Up());
  ASSERT_TRUE(caller.WaitFor(FirstPictureEnd())) << caller.Door().StderrOut;
  // A click on button 3 in the X10 form (its button byte a blank, the Down key) and in the SGR
  // form, a wheel turn, a doubled, a malformed and two late split cursor reports.
  caller.Send(X10(0, On(3)) + X10(3, On(3)) + Sgr(0, On(3)) + Sgr(0, On(3), 'm') + Sgr(65, On(3)) +
              "\x1b[2;2R\x1b[2;2R\x1b[;2R\x1b[2;R\x1b[99999;2R\x1b[1;");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the rest of a report that is late
  caller.Send("2R\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // split after its ESC, later still
  caller.Send("[2;2R");
  caller.Enter();
  EXPECT_EQ(caller.End(), 0) << caller.Door().StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(1));
  const std::string in = caller.Data();
  EXPECT_EQ(in.find("\x1b[?1000h"), std::string::npos);
  EXPECT_EQ(ModesLeftOn(in), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Lines, Screen, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Telnet" : "Pty"); });

// Every end the caller sees gives the mouse and the cursor back, after the last picture.
struct EndCase {
  const char* Name;
  int Minutes;              // the caller's time in DOOR.SYS
  std::string MenuOfOne;    // the menu behind button 1
  std::string ConsoleKeys;  // typed at the sysop's console once the menu is up
  std::string CallerKeys;
  int Signal;
  int ExitCode;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.Name; }

class Ends : public ::testing::TestWithParam<EndCase> {};

TEST_P(Ends, GiveTheCallersMouseAndCursorBack) {
  const EndCase& c = GetParam();
  Bbs bbs;
  support::LayoutDesc layout = support::demo::Layout();
  layout.MouseFlag = "Y";
  layout.Buttons.at(0).MenuName = c.MenuOfOne;
  bbs.Put(DOOR_DIR + "/MAIN.DAT", support::LayoutBytes(layout));
  support::DoorSysCall call = support::demo::RemoteCall();
  call.Minutes = c.Minutes;
  bbs.Put(std::string(support::demo::REMOTE_DROP) + "/DOOR.SYS", support::DoorSysBytes(call));
  bbs.Write();
  Caller caller(bbs, false, {}, true);
  ASSERT_TRUE(caller.WaitFor(MOUSE_ON)) << caller.Door().StderrOut;
  if (c.Minutes > 1) {
    ASSERT_TRUE(caller.WaitFor(Highlighted(1))) << caller.Door().StderrOut;
    ASSERT_TRUE(caller.Door().WaitConsole("Jane Dialup", START_MS));
  }
  if (!c.ConsoleKeys.empty()) caller.Door().Type(c.ConsoleKeys);
  if (!c.CallerKeys.empty()) caller.Send(c.CallerKeys);
  if (c.Signal) kill(caller.Door().Pid, c.Signal);
  EXPECT_EQ(caller.End(), c.ExitCode) << caller.Door().StderrOut;
  const std::string in = caller.Data();
  const std::size_t back = in.rfind(MOUSE_OFF + CURSOR_SHOWN);
  ASSERT_NE(back, std::string::npos) << in.substr(in.size() > 200 ? in.size() - 200 : 0);
  EXPECT_EQ(Count(in, MOUSE_OFF), 1u);
  EXPECT_EQ(in.find("\x1b[2J", back), std::string::npos) << "a picture after the modes were given back";
  EXPECT_EQ(ModesLeftOn(in), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Door, Ends,
                         ::testing::Values(EndCase{"HandOff", 45, "MAIN", "", Sgr(2, {70, 2}), 0, 0},
                                           EndCase{"LogOff", 1, "MAIN", "", "", 0, 0},
                                           EndCase{"TimeUp", 3, "MAIN", "\x1b[17~", "", 0, 0},
                                           EndCase{"SysopQuits", 45, "MAIN", "\x1b[20~", "", 0, 0},
                                           EndCase{"RunTimeError", 45, "GONE", "", "\r", 0, 2},
                                           EndCase{"Signal", 45, "MAIN", "", "", SIGTERM, 128 + SIGTERM}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace e2e
