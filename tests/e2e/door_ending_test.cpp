// Every way the built glimbar ends other than a choice: the caller hanging up, signals, the
// caller's time already used up, and bad set-ups, each with its exit code and message.
#include <signal.h>
#include <sys/ioctl.h>

#include "e2e/glimbar_e2e.h"

namespace e2e {
namespace {

constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;

const std::string RESET = "\x1b[0;37;40m";
// What an ANSI caller's terminal gets back before the end: the cursor the door hid.
const std::string CURSOR_SHOWN = "\x1b[?25h";

std::string FirstSlot() {
  const auto layout = support::demo::Layout();
  const auto& b = layout.Buttons.at(0);
  return "\x1b[" + std::to_string(b.Y) + ";" + std::to_string(b.X) + "H" +
         support::AnsiColor(b.HighFg | b.HighBg << 4) + b.Title;
}

std::string DropWithMinutes(int minutes) {
  support::DoorSysCall c = support::demo::LocalCall();
  c.Minutes = minutes;
  return support::DoorSysBytes(c);
}

TEST(HangUp, WhileTheDoorWaitsEndsTheCallWithoutAChoice) {
  Bbs bbs;
  bbs.Write();
  Modem modem;
  Child door = support::Spawn(bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  ASSERT_TRUE(modem.WaitFor(FirstSlot(), START_MS)) << door.StderrOut;
  ASSERT_TRUE(modem.WaitFor(FirstPictureEnd(), START_MS));
  modem.HangUp();
  // The door notices at once rather than waiting for the inactivity limit.
  EXPECT_EQ(door.Wait(5000), 0) << door.StderrOut;
  EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
}

struct SignalCase {
  const char* Name;
  int Signal;
  int ExitCode;
  bool OnlyTheReset;  // the caller gets nothing after the signal but the shutdown's cursor and colour
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.Name; }

class Signals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signals, DuringTheWaitShutDownOnceAndRestoreTheTerminal) {
  const SignalCase& s = GetParam();
  Bbs bbs;
  bbs.Write();
  Modem modem;
  SpawnOptions o = bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()});
  o.ConsoleOnPty = true;
  Child door = support::Spawn(o);
  int console = dup(door.Console);
  ASSERT_TRUE(modem.WaitFor(FirstSlot(), START_MS)) << door.StderrOut;
  ASSERT_TRUE(door.WaitConsole("Jane Dialup", START_MS));
  modem.Quiet();
  std::size_t mark = modem.In.size();

  kill(door.Pid, s.Signal);
  EXPECT_EQ(door.Wait(EXIT_MS), s.ExitCode) << door.StderrOut;
  modem.Quiet(100, 2000);
  std::string after = modem.In.substr(mark);
  if (s.OnlyTheReset) {
    EXPECT_EQ(after, CURSOR_SHOWN + RESET);
  } else {
    ASSERT_GE(after.size(), RESET.size());
    EXPECT_EQ(after.substr(after.size() - RESET.size()), RESET);
  }
  // One shutdown: its colour reset is the last thing sent, and it is not sent twice.
  EXPECT_EQ(after.find(RESET + RESET), std::string::npos);
  EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));

  struct termios modes {};
  ASSERT_EQ(tcgetattr(console, &modes), 0);
  EXPECT_TRUE(SameModes(modes, FreshModes())) << "the console's modes were not put back";
  EXPECT_EQ(ModesLeftOn(door.ConsoleOut), std::vector<std::string>{});
  close(console);
}

INSTANTIATE_TEST_SUITE_P(Door, Signals,
                         ::testing::Values(SignalCase{"Term", SIGTERM, 128 + SIGTERM, true},
                                           SignalCase{"Int", SIGINT, 128 + SIGINT, true},
                                           // A hang-up signal is a lost line: the call's normal end.
                                           SignalCase{"Hup", SIGHUP, 0, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A caller who has stopped reading while a big background is still going out: the door is inside
// a flush with the line full when the signal comes, and the shutdown's own output meets a full
// queue. All of the ending shares one budget of about five seconds, so the door is gone long before
// a send budget (about two minutes) could pass; the deadline here only tells the two apart.
// True once the door sleeps in poll() while its output waits, unread, at the caller's end: it is
// inside a flush, waiting for the line to take more.
bool WaitingOnAFullLine(pid_t pid, int master) {
  int unread = 0;
  // Without the right to see its system call, asleep is as good, with the paint not yet out.
  return ioctl(master, FIONREAD, &unread) == 0 && unread >= 1024 && support::AsleepInPoll(pid);
}

TEST(Signals, WithAFullQueueAndACallerWhoDoesNotReadEndWithinTheExitBudget) {
  Bbs bbs;
  std::vector<std::string> art;
  for (int i = 0; i < 3000; ++i) art.push_back("\x1b[0;1;33;44m" + std::string(90, '\xb1'));
  bbs.Put(DOOR_DIR + "/MAIN.ANS", support::DosLines(art));  // about 300 KB
  bbs.Write();
  Modem modem;
  Child door = support::Spawn(bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  ASSERT_TRUE(modem.WaitRaw(START_MS)) << door.StderrOut;
  // The line fills and stays full: nothing is read from here on.
  long long deadline = NowMs() + START_MS;
  while (!WaitingOnAFullLine(door.Pid, modem.Line.Master) && NowMs() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(WaitingOnAFullLine(door.Pid, modem.Line.Master)) << door.StderrOut;
  long long start = NowMs();
  kill(door.Pid, SIGTERM);
  EXPECT_EQ(door.Wait(12000), 128 + SIGTERM) << door.StderrOut;
  std::printf("ended %lld ms after the signal\n", NowMs() - start);
  EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
}

// A caller who comes in with one minute or less gets the log-off menu before any key.
class OutOfTime : public ::testing::TestWithParam<int> {};

TEST_P(OutOfTime, WritesTheLogOffMenuAndEnds) {
  Bbs bbs;
  bbs.Put(std::string(support::demo::LOCAL_DROP) + "/DOOR.SYS", DropWithMinutes(GetParam()));
  bbs.Write();
  Child door = support::Spawn(bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"}));
  EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  EXPECT_EQ(
      bbs.Read(bbs.Doit(1)),
      support::DosLines({"",         "",   "",       "NONE", "NONE", "Glimbar says users time has ran out",
                         "",         "",   "MAIN",   "1",    "2",    "9",
                         "0",        "0",  "C",      "",     "",     "FIRSTCMD",
                         "",         "-F", "LOGOFF", "",     "",     "",
                         "FIRSTCMD", "",   "HI",     "",     ""}));
}

INSTANTIATE_TEST_SUITE_P(Minutes, OutOfTime, ::testing::Values(1, 0, -3));

// Set-up errors of the communications layer: two bells, the message, CR LF on the local console
// (stderr, as CP437 bytes when it is not a terminal), an exit code that is not a normal end's,
// and nothing else done.
struct SetupCase {
  const char* Name;
  std::vector<std::string> Params;
  const char* Config;  // written as LOCAL.CFG when not null
  const char* Message;
  int ExitCode;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.Name; }

class SetupErrors : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupErrors, SayWhatIsWrongAndEndWithTheirCode) {
  const SetupCase& s = GetParam();
  Bbs bbs;
  if (s.Config) bbs.Put(DOOR_DIR + "/LOCAL.CFG", support::DosLines({s.Config, "C:\\RG\\NODE1", "", "", "0"}));
  bbs.Write();
  std::string nodesBefore = bbs.Read(DATA_DIR + "/MULTNODE.DAT");
  Child door = support::Spawn(bbs.Door(s.Params));
  EXPECT_EQ(door.Wait(EXIT_MS), s.ExitCode);
  EXPECT_EQ(door.StderrOut, OnStderr(std::string("\x07\x07") + s.Message + "\r\n"));
  EXPECT_EQ(bbs.Read(DATA_DIR + "/MULTNODE.DAT"), nodesBefore);
  EXPECT_FALSE(bbs.Exists(bbs.Doit(1)));
}

INSTANTIATE_TEST_SUITE_P(
    Door, SetupErrors,
    ::testing::Values(
        SetupCase{
            "NoParameters", {}, nullptr, "\xfe ERROR: Config file name not specified on command line!", 64},
        SetupCase{"MissingConfig",
                  {"NOPE.CFG", "MAIN.DAT", "1"},
                  nullptr,
                  "\xfe ERROR: Unable to open file 'NOPE.CFG'!",
                  66},
        SetupCase{"BadBbsType",
                  {"LOCAL.CFG", "MAIN.DAT", "1"},
                  "maximus",
                  "\xfe Error in configuration--invalid BBS type 'MAXIMUS'!",
                  65},
        SetupCase{"TypeWithATrailingBlank",
                  {"LOCAL.CFG", "MAIN.DAT", "1"},
                  "GAP ",
                  "\xfe Error in configuration--invalid BBS type 'GAP '!",
                  65},
        SetupCase{"BadIrq", {"LOCAL.CFG", "16", "1"}, nullptr, "\xfe ERROR: Invalid Nonstandard IRQ!", 64},
        // Headless, standard input is /dev/null: no line to take a caller on.
        SetupCase{"StdioThatIsNoLine",
                  {"--stdio", "LOCAL.CFG", "MAIN.DAT", "1"},
                  nullptr,
                  "\xfe ERROR: Unable to use standard input/output as the caller's line: descriptor 0 is "
                  "neither a socket nor a terminal!",
                  69},
        SetupCase{"UnknownOption",
                  {"--stdoi", "LOCAL.CFG", "MAIN.DAT", "1"},
                  nullptr,
                  "\xfe ERROR: Unknown option '--stdoi'!",
                  64},
        SetupCase{"UnknownCodePage",
                  {"--codepage", "1252", "LOCAL.CFG", "MAIN.DAT", "1"},
                  nullptr,
                  "\xfe ERROR: Unknown code page '1252' (437, 850 or 866)!",
                  64}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SetupErrors, MissingDropFileIsNamed) {
  Bbs bbs;
  bbs.Put(DOOR_DIR + "/LOCAL.CFG", support::ConfigBytes("GAP", "C:\\RG\\NOWHERE"));
  bbs.Write();
  Child door = support::Spawn(bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"}));
  EXPECT_EQ(door.Wait(EXIT_MS), 66);
  EXPECT_EQ(door.StderrOut, OnStderr("\x07\x07\xfe ERROR: C:\\RG\\NOWHERE\\DOOR.SYS not found!\r\n"));
}

// Standard error speaks the sysop's locale: UTF-8 for a UTF-8 one (also one named but not
// installed here), code page 437 as the door's own bytes otherwise.
TEST(SetupErrors, StandardErrorInTheLocalesCharacterSet) {
  const std::string message = "\xfe ERROR: C:\\RG\\NOWHERE\\DOOR.SYS not found!";
  struct {
    const char* env;
    std::string out;
  } const cases[] = {
      {"LANG=C.UTF-8", "\u25a0 ERROR: C:\\RG\\NOWHERE\\DOOR.SYS not found!\n"},
      {"LC_ALL=de_DE.UTF-8", "\u25a0 ERROR: C:\\RG\\NOWHERE\\DOOR.SYS not found!\n"},
      {"LC_ALL=C", "\x07\x07" + message + "\r\n"},
      {"LC_CTYPE=POSIX", "\x07\x07" + message + "\r\n"},
      {"LC_CTYPE=en_GB.utf8@euro", "\u25a0 ERROR: C:\\RG\\NOWHERE\\DOOR.SYS not found!\n"},
      {"LC_CTYPE=en_US.ISO-8859-15", "\x07\x07" + message + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    Bbs bbs;
    bbs.Put(DOOR_DIR + "/LOCAL.CFG", support::ConfigBytes("GAP", "C:\\RG\\NOWHERE"));
    bbs.Write();
    // Beside the tests' LANG=C.UTF-8, which LC_ALL and LC_CTYPE override.
    Child door = support::Spawn(bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"}, {c.env}));
    EXPECT_EQ(door.Wait(EXIT_MS), 66);
    EXPECT_EQ(door.StderrOut, c.out);
  }
}

TEST(NodeFile, MissingMultnodeDatEndsWithOneWithoutWaitingForEver) {
  Bbs bbs;
  support::RemoveFile(bbs.Files, DATA_DIR + "/MULTNODE.DAT");
  bbs.Write();
  // Headless: the local keyboard is at its end, so the wait for ENTER cannot hang.
  Child door = support::Spawn(bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"}));
  EXPECT_EQ(door.Wait(EXIT_MS), 1) << door.StderrOut;
  EXPECT_NE(door.StderrOut.find(OnStderr("C:\\RG\\DATA\\MULTNODE.DAT not found\r\n")), std::string::npos)
      << door.StderrOut;
  EXPECT_FALSE(bbs.Exists(DATA_DIR + "/MULTNODE.DAT"));
  EXPECT_FALSE(bbs.Exists(bbs.Doit(1)));
}

// A COM device that cannot serve as the caller's line: one line naming it, and no call at all.
class BadComDevice : public ::testing::TestWithParam<const char*> {};

TEST_P(BadComDevice, EndsWithOneLineAndNoPretendCall) {
  Bbs bbs;
  bbs.Put("NOTATTY", "a plain file, not a serial line\r\n");
  bbs.Write();
  std::string device = std::string(GetParam()) == "plain file" ? bbs.Dir.Path + "/NOTATTY" : GetParam();
  std::string nodesBefore = bbs.Read(DATA_DIR + "/MULTNODE.DAT");
  Child door = support::Spawn(bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {"GLIMBAR_COM1=" + device}));
  EXPECT_EQ(door.Wait(EXIT_MS), 69) << door.StderrOut;

  std::string err = door.StderrOut;
  ASSERT_GE(err.size(), 1u);
  EXPECT_EQ(err.back(), '\n') << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "more than one line: " << err;
  EXPECT_NE(err.find(device), std::string::npos) << err;
  EXPECT_EQ(bbs.Read(DATA_DIR + "/MULTNODE.DAT"), nodesBefore);
  EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
  EXPECT_EQ(bbs.Read("NOTATTY"), "a plain file, not a serial line\r\n");
}

// --help and --version of both programs: on stdout, exit 0, and nothing else touched.
TEST(CommandLine, HelpAndVersionNeedNothingElse) {
  struct {
    const char* program;
    const char* option;
    const char* starts;
  } const cases[] = {{GLIMBAR_BIN, "--help", "Usage: glimbar [OPTIONS] CONFIG LAYOUT NODE\n"},
                     {GLIMBAR_BIN, "--version", "glimbar "},
                     {GLIMSET_BIN, "--help", "   GLIMBAR Editor\n\n  Usage:  GLIMSET [NAME OF DATA FILE]\n"},
                     {GLIMSET_BIN, "--version", "glimset "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.option);
    Bbs bbs;
    bbs.Write();
    SpawnOptions o = bbs.Door({c.option, "LOCAL.CFG", "MAIN.DAT", "1"});
    o.Argv[0] = c.program;
    Child child = support::Spawn(o);
    EXPECT_EQ(child.Wait(EXIT_MS), 0) << child.StderrOut;
    EXPECT_EQ(child.StdoutOut.rfind(c.starts, 0), 0u) << child.StdoutOut;
    EXPECT_EQ(child.StderrOut, "");
    EXPECT_FALSE(bbs.Exists(bbs.Doit(1)));
  }
}

INSTANTIATE_TEST_SUITE_P(Port, BadComDevice, ::testing::Values("/nonexistent/ttyS9", "plain file"),
                         [](const auto& info) {
                           return std::string(info.param) == "plain file" ? std::string("PlainFile")
                                                                          : std::string("Missing");
                         });

}  // namespace
}  // namespace e2e
