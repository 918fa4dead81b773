// Start-up, configuration file, local logon and the one shutdown of the door communications layer.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/strings.h"
#include "comms/ansi.h"
#include "comms/charset.h"
#include "comms/keys.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "platform/devices.h"
#include "platform/screen.h"
#include "platform/wait.h"
#include "support/comms_reset.h"
#include "support/fakes.h"
#include "support/pty.h"
#include "support/screenrow.h"

namespace {

using comms::CallerInfo;

// A DOOR.SYS of 38 lines; lines not given are filler that is not a number.
std::string DoorSys(const std::map<int, std::string>& lines) {
  std::string out;
  for (int n = 1; n <= 38; ++n) {
    auto it = lines.find(n);
    out += (it != lines.end() ? it->second : "x" + std::to_string(n)) + "\r\n";
  }
  return out;
}

std::string LocalDoorSys(const std::string& name = "JOHN SMITH") {
  return DoorSys({{1, "COM0:"}, {2, "0"}, {4, "1"}, {10, name}, {15, "10"}, {19, "30"}, {20, "GR"}});
}

using support::Row;

// Gives each test a reset comms layer, a clock and keyboard under its control and a temporary
// directory. Tests write their files, run Start, and then look at its return code, Out and the
// global call state.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    support::ResetCommsLayer();
    keyboard.Ended = true;  // no key will come unless a test types one
    platform::SetClock(&clock);
    platform::SetKeyboard(&keyboard);
  }
  void TearDown() override {
    // The fake clock and keyboard are members of this fixture and die after TearDown, so the
    // platform has to let go of their addresses here.
    comms::PortReset();
    platform::SetClock(nullptr);
    platform::SetKeyboard(nullptr);
  }

  // The configuration file; "@" in it stands for the temporary tree.
  std::string Config(std::string body, const std::string& name = "door.cfg") {
    // The search starts again from the front after each replacement, so the tree's path must not
    // contain "@" itself, or the loop would not end.
    for (std::size_t at; (at = body.find('@')) != std::string::npos;) body.replace(at, 1, tree.Path);
    return tree.Write(name, body);
  }

  // Start-up as main runs it: an early end unwinds to here and the shutdown runs once.
  // -1 when start-up finished; the plain output is kept in Out.
  int Start(const std::vector<std::string>& params) {
    // The parameters do not include the program's name: the first element is what ParamStr(1)
    // gives when no options precede it.
    comms::SetCommandLine(params);
    // The capture spans start-up and, after an early end, the shutdown too, so Out also shows
    // anything the shutdown writes to standard error.
    testing::internal::CaptureStderr();
    int code = -1;
    try {
      // When this returns normally no shutdown is run: the port, screen and CallerInfo stay as
      // start-up left them for the test to look at, and a test that wants the shutdown calls it
      // itself.
      comms::DoorStartup();
    } catch (const common::ProgramExit& e) {
      code = e.Code;
      comms::DoorShutdown();
    }
    Out = testing::internal::GetCapturedStderr();
    return code;
  }

  // The message for the drop path of the tree, as the readers show it.
  // The drop-file directory is a path of this machine: a message names the file as looked for.
  std::string Shown(const std::string& file) { return tree.Path + "/" + file; }

  support::TempTree tree;
  support::FakeClock clock;
  support::FakeKeyboard keyboard;
  // Replaced by each Start, so it has to be checked before the next one.
  std::string Out;
};

// One configuration file with the exit code and the exact output it must give. The texts are plain
// pointers, so what they point to has to outlive the test run.
struct ConfigCase {
  const char* name;
  const char* config;    // "@" = the tree
  const char* dropFile;  // written as door.sys unless null
  int code;              // -1 = start-up finished
  const char* message;   // the whole plain output; "%" = the configuration file's path
};

// Lets GoogleTest print a failing case by its name instead of as the raw bytes of the struct.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class ConfigFile : public Startup, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigFile, GivesTheCallOrItsMessage) {
  const ConfigCase& c = GetParam();
  std::string path = Config(c.config);
  // A null dropFile leaves the directory without a door.sys, which suits a case that must end
  // before the drop file matters.
  if (c.dropFile) tree.Write("door.sys", c.dropFile);
  std::string expected = c.message;
  // The path is known only once the temporary tree exists, so it is put into the expected message
  // here. As with "@", the path must not contain "%".
  for (std::size_t at; (at = expected.find('%')) != std::string::npos;) expected.replace(at, 1, path);
  // Start comes before the look at Out because it is what fills it.
  EXPECT_EQ(Start({path}), c.code);
  EXPECT_EQ(Out, expected);
}

// The cases below keep only the pointer from c_str(), so this string has to be a lasting object
// and not a temporary.
const std::string LOCAL_DOOR_SYS = LocalDoorSys();

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFile,
    ::testing::Values(
        ConfigCase{"LowerCaseTypeSelectsDoorSys", "gap\r\n@\r\n\r\n\r\n0\r\n", LOCAL_DOOR_SYS.c_str(), -1,
                   ""},
        ConfigCase{"TwoLinesAreEnough", "GAP\r\n@", LOCAL_DOOR_SYS.c_str(), -1, ""},
        ConfigCase{"TrailingBlankInTypeIsInvalid", "GAP \r\n@\r\n", LOCAL_DOOR_SYS.c_str(),
                   comms::EXIT_BAD_DATA, "\a\a\xfe Error in configuration--invalid BBS type 'GAP '!\r\n"},
        ConfigCase{"EmptyTypeIsInvalid", "\r\n@\r\n", LOCAL_DOOR_SYS.c_str(), comms::EXIT_BAD_DATA,
                   "\a\a\xfe Error in configuration--invalid BBS type ''!\r\n"},
        ConfigCase{"TypeIsShownUpperCased", "ppe\r\n@\r\n", nullptr, comms::EXIT_BAD_DATA,
                   "\a\a\xfe Error in configuration--invalid BBS type 'PPE'!\r\n"},
        ConfigCase{"LockedSpeedNotANumber", "GAP\r\n@\r\n\r\n\r\nabc\r\n", LOCAL_DOOR_SYS.c_str(),
                   comms::EXIT_BAD_DATA, "\a\a\xfe Error in configuration file '%'!\r\n"},
        // Written on Linux: a lone LF ends each line.
        ConfigCase{"LinuxLineEnds", "GAP\n@\n\n\n0\n", LOCAL_DOOR_SYS.c_str(), -1, ""},
        ConfigCase{"LinuxLineEndsLockedSpeedNotANumber", "GAP\n@\nx\ny\nabc\n", LOCAL_DOOR_SYS.c_str(),
                   comms::EXIT_BAD_DATA, "\a\a\xfe Error in configuration file '%'!\r\n"},
        ConfigCase{"LockedSpeedZeroSaysNothing", "GAP\r\n@\r\nx\r\ny\r\n0\r\n", LOCAL_DOOR_SYS.c_str(), -1,
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Startup, CommandLineAndConfigFileErrors) {
  EXPECT_EQ(Start({}), comms::EXIT_USAGE);
  EXPECT_EQ(Out, "\a\a\xfe ERROR: Config file name not specified on command line!\r\n");

  // An early end has already run the shutdown, which works once. The reset makes start-up and
  // shutdown ready for another run in the same process.
  comms::StartupReset();
  std::string missing = tree.Path + "/nothing.cfg";
  EXPECT_EQ(Start({missing}), comms::EXIT_NO_INPUT);
  EXPECT_EQ(Out, "\a\a\xfe ERROR: Unable to open file '" + missing + "'!\r\n");
}

// Options come before the three parameters; "/L" and an IRQ such as "-1" stay parameters.
TEST_F(Startup, OptionsComeBeforeTheParameters) {
  // The first word that is not an option ends the options, so "--help" after "A.CFG" is a
  // parameter, and "--" ends them without becoming one itself. Parsing goes on past an unknown
  // option, but Error keeps the first: "--bogus", not "--other".
  struct {
    std::vector<std::string> args;
    bool help, version;
    std::string error;
    std::vector<std::string> params;
  } const cases[] = {
      {{"--help"}, true, false, "", {}},
      {{"--version", "A.CFG", "B", "1"}, false, true, "", {"A.CFG", "B", "1"}},
      {{"A.CFG", "--help", "1"}, false, false, "", {"A.CFG", "--help", "1"}},
      {{"--", "--help", "/L"}, false, false, "", {"--help", "/L"}},
      {{"A.CFG", "-1", "2"}, false, false, "", {"A.CFG", "-1", "2"}},
      {{"--bogus", "--other", "A.CFG"}, false, false, "--bogus", {"A.CFG"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args.front());
    // No reset is needed between the cases: each call must replace what the one before it set.
    comms::SetCommandLine(c.args);
    EXPECT_EQ(comms::DoorOptions.Help, c.help);
    EXPECT_EQ(comms::DoorOptions.Version, c.version);
    EXPECT_EQ(comms::DoorOptions.Error, c.error);
    // A wrong count stops the test here, before the loop below asks for parameters that may not be
    // there.
    ASSERT_EQ(comms::ParamCount(), static_cast<int>(c.params.size()));
    for (std::size_t i = 0; i < c.params.size(); ++i)
      EXPECT_EQ(comms::ParamStr(static_cast<int>(i + 1)).str(), c.params[i]);
  }
  // The word begins like the known option --telnet, which shows that a name has to match as a
  // whole. The configuration file is valid, so the option alone causes the error.
  EXPECT_EQ(Start({"--telnetx", Config("GAP\r\n@\r\n")}), comms::EXIT_USAGE);
  EXPECT_EQ(Out, "\a\a\xfe ERROR: Unknown option '--telnetx'!\r\n");
}

// What the command line set, in one line: each option given, then " |" and the parameters.
std::string OptionsSet() {
  // The order of the output follows the two lists below, not the command line, so a case can give
  // its options in any order. Help and Version are not shown.
  const comms::DoorOptionsRecord& o = comms::DoorOptions;
  std::string out;
  for (auto [name, on] :
       {std::pair{"Stdio", o.Stdio}, {"Telnet", o.Telnet}, {"Raw", o.Raw}, {"Paint", o.Paint}})
    if (on) out += std::string(name) + " ";
  // The pairs hold pointers to the strings. An empty string counts as not given, which works
  // because an option with an empty value is reported in Error instead.
  for (auto [name, value] : {std::pair{"Connect", &o.Connect},
                             {"Console", &o.Console},
                             {"Charset", &o.Charset},
                             {"Renegade", &o.Renegade},
                             {"Log", &o.Log},
                             {"Error", &o.Error}})
    if (!value->empty()) out += std::string(name) + "=" + *value + " ";
  out += "|";
  for (int i = 1; i <= comms::ParamCount(); ++i) out += " " + comms::ParamStr(i).str();
  return out;
}

// A value comes after "=" or as the next word, whatever that word is; a switch takes none, and an
// option without its value is one the door does not understand.
TEST_F(Startup, OptionValuesComeAfterAnEqualsSignOrAsTheNextWord) {
  // "--console --stdio" makes "--stdio" the value of Console and leaves Stdio off. "--charset=a=b"
  // is split at its first "=", giving "a=b". After "--renegade=" the missing value of "--log" is a
  // second error, and the first one stays.
  struct {
    std::vector<std::string> args;
    std::string set;
  } const cases[] = {
      {{"--connect=h:1", "--log", "L", "--stdio", "A.CFG"}, "Stdio Connect=h:1 Log=L | A.CFG"},
      {{"--console", "--stdio", "--charset=a=b", "--renegade", "1.25"},
       "Console=--stdio Charset=a=b Renegade=1.25 |"},
      {{"--renegade=", "--log"}, "Error=--renegade= |"},
      {{"--paint=1", "--raw", "--telnet", "X", "--raw"}, "Telnet Raw Error=--paint=1 | X --raw"},
      {{"--log"}, "Error=--log |"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    comms::SetCommandLine(c.args);
    EXPECT_EQ(OptionsSet(), c.set);
  }
}

// The usage text's columns: a short name and value padded to the text's column, a longer one
// followed by two blanks, and the text's further lines under its first.
TEST_F(Startup, UsageListsEachOptionBesideItsText) {
  // The texts begin after 19 characters: "  --stdio" takes 9 and gets 10 blanks. "  --renegade
  // LAYOUT" fills exactly 19, so it already counts as long and gets the two blanks.
  const std::string usage = comms::DoorOptionsUsage();
  for (const char* lines : {
           "  --stdio          the caller is on standard input and output: a terminal the BBS made, or a\n"
           "                   socket from inetd or a systemd socket unit (then telnet is spoken,\n"
           "                   unless --raw)\n"
           "  --connect HOST:PORT  connect to a host",
           "  --console TTY    show the sysop's view on terminal TTY (with --stdio it is off otherwise)\n",
           "  --renegade LAYOUT  the layout of Renegade's",
           "\n  --paint LAYOUT [NODE]  paint the menu's first screen without a call and write it on\n"
           "                   stdout as 4000 bytes of PC video memory (what glimset --preview shows)\n",
       }) {
    // Each fragment must occur as one piece, line breaks included, which pins the indent of the
    // further lines. A fragment that stops in mid-line leaves the rest of the text free to change.
    EXPECT_NE(usage.find(lines), std::string::npos) << lines;
  }
  EXPECT_EQ(usage.back(), '\n');
}

// Options that cannot all hold end the start before anything is read.
TEST_F(Startup, OptionsThatContradictEachOther) {
  struct {
    std::vector<std::string> options;
    std::string message;
  } const cases[] = {
      {{"--raw", "--telnet"}, "--raw and --telnet cannot both be given!"},
      {{"--connect=127.0.0.1:2323", "--stdio"},
       "--connect and --stdio cannot both be given: the caller is on one line!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front());
    comms::StartupReset();
    std::vector<std::string> args = c.options;
    // The file goes last because a word that is not an option would turn the options after it into
    // parameters.
    args.push_back(Config("GAP\r\n@\r\n"));
    EXPECT_EQ(Start(args), comms::EXIT_USAGE);
    EXPECT_EQ(Out, "\a\a\xfe ERROR: " + c.message + "\r\n");
  }
}

// The directory holds no drop file, so each reader fails with the name of the file it looked for,
// and that name tells which reader ran. The types are in lower case, so their case must not matter
// either.
TEST_F(Startup, EveryBbsTypeRunsItsOwnReader) {
  struct {
    const char* type;
    const char* file;
  } const cases[] = {{"gap", "DOOR.SYS"},      {"pcb", "PCBOARD.SYS"}, {"sf", "SFDOORS.DAT"},
                     {"rbbs", "DORINFO1.DEF"}, {"wc", "CALLINFO.BBS"}, {"tribbs", "TRIBBS.SYS"},
                     {"wwiv", "CHAIN.TXT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    comms::StartupReset();
    std::string cfg = Config(std::string(c.type) + "\r\n@\r\n");
    EXPECT_EQ(Start({cfg}), comms::EXIT_NO_INPUT);
    EXPECT_EQ(Out, "\a\a\xfe ERROR: " + Shown(c.file) + " not found!\r\n");
  }
}

TEST_F(Startup, DropPathGetsOneTrailingBackslash) {
  struct {
    const char* line2;
    const char* dropPath;
    const char* shown;
  } const cases[] = {{"C:\\BBS", "C:\\BBS\\", "C:\\BBS\\"},
                     {"C:\\BBS\\", "C:\\BBS\\", "C:\\BBS\\"},
                     {"c:\\bbs", "c:\\bbs\\", "C:\\BBS\\"},
                     {"", "\\", "\\"},
                     // A directory of this machine is shown as the path the door looked in.
                     {"drop/node1", "drop/node1\\", "drop/node1/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line2);
    comms::StartupReset();
    std::string cfg = Config(std::string("GAP\r\n") + c.line2 + "\r\n");
    EXPECT_EQ(Start({cfg}), comms::EXIT_NO_INPUT);
    EXPECT_EQ(CallerInfo.DropPath, c.dropPath);
    EXPECT_EQ(Out, std::string("\a\a\xfe ERROR: ") + c.shown + "DOOR.SYS not found!\r\n");
  }
}

// A word that is not a number is accepted and leaves the IRQ at 0; a number has to lie within the
// range, with 15 still valid and 16 not. 65541 is 65536 + 5, which would pass as 5 if it were cut
// to 16 bits before the check.
TEST_F(Startup, ParameterTwoAsNonstandardIrq) {
  struct {
    const char* param;
    int code;
    int irq;
  } const cases[] = {{"MAIN.DAT", -1, 0},
                     {"5", -1, 5},
                     {"15", -1, 15},
                     {"16", comms::EXIT_USAGE, 0},
                     {"-1", comms::EXIT_USAGE, 0},
                     {"65541", comms::EXIT_USAGE, 0}};
  tree.Write("door.sys", LocalDoorSys());
  std::string cfg = Config("GAP\r\n@\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    comms::StartupReset();
    EXPECT_EQ(Start({cfg, c.param}), c.code);
    EXPECT_EQ(Out, c.code > 0 ? "\a\a\xfe ERROR: Invalid Nonstandard IRQ!\r\n" : "");
    // The IRQ is compared only after a finished start-up; for the refused values the code and the
    // message are what counts.
    if (c.code < 0) {
      EXPECT_EQ(CallerInfo.NonstandardIrq, c.irq);
    }
  }
}

// A name without a space is taken whole, and one that begins with a space gives an empty first
// name, since nothing stands before that space. An empty name is no error.
TEST_F(Startup, FirstNameIsTheNameUpToItsFirstSpace) {
  struct {
    const char* name;
    const char* first;
  } const cases[] = {{"JOHN SMITH", "JOHN"}, {"CHER", "CHER"}, {" BOB", ""}, {"", ""}};
  std::string cfg = Config("GAP\r\n@\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    comms::StartupReset();
    tree.Write("door.sys", LocalDoorSys(c.name));
    ASSERT_EQ(Start({cfg}), -1);
    EXPECT_EQ(CallerInfo.FirstName, c.first);
  }
}

TEST_F(Startup, LocalLogonAsksUntilANameIsTyped) {
  // The locked speed of 19200 must have no effect on a local logon: no line about a locked port
  // appears in Out and BaudRate ends at 0.
  std::string cfg = Config("GAP\r\nC:\\BBS\r\n\r\n\r\n19200\r\n");
  // The keys are queued before Start, because Start does not return until the name has been read.
  keyboard.Type("\r");       // nothing typed: asked again
  keyboard.Type("JOHX\bN");  // Backspace edits
  keyboard.Extended(0x48);   // a cursor key is no part of a name
  keyboard.Type(" SMITH\r");
  ASSERT_EQ(Start({cfg, "/l"}), -1);
  // The echo takes a character back with backspace, blank, backspace, so the X stays in the
  // captured text although it is gone from the name. The cursor key leaves no trace, and the empty
  // answer shows as a prompt followed directly by its line end.
  EXPECT_EQ(Out,
            "\xfe Local Logon\r\n"
            "\xfe Please enter your name: \r\n"
            "\xfe Please enter your name: JOHX\b \bN SMITH\r\n");
  EXPECT_EQ(CallerInfo.UserName, "JOHN SMITH");
  EXPECT_EQ(CallerInfo.FirstName, "JOHN");
  EXPECT_EQ(CallerInfo.DropPath, "C:\\BBS");  // no drop file read, no backslash added
  EXPECT_EQ(CallerInfo.BaudRate, 0);
  // With no drop file to give a time, a local logon gets 60 minutes, and the status row below
  // shows the same number.
  EXPECT_EQ(CallerInfo.TimeAllowed, 60);
  EXPECT_EQ(CallerInfo.SecurityLevel, 0);
  EXPECT_TRUE(CallerInfo.AnsiGraphics);
  // substr counts from 0, so offset 51 is screen column 52.
  EXPECT_EQ(Row(25).substr(51, 7), "(LOCAL)");
  EXPECT_EQ(Row(25).substr(65, 14), "Time Left : 60");
}

TEST_F(Startup, LocalLogonEndsWhenTheKeyboardHasNoMoreInput) {
  std::string cfg = Config("GAP\r\n@\r\n");
  // SetUp marked the keyboard as ended, so after these two letters and no Enter the input is over.
  // Start-up has to give up then instead of waiting for the rest of the name.
  keyboard.Type("BO");
  EXPECT_EQ(Start({cfg, "/L"}), comms::EXIT_NO_LINE);
  // The half-typed prompt line is ended first, so that the error starts on a line of its own.
  EXPECT_EQ(Out,
            "\xfe Local Logon\r\n"
            "\xfe Please enter your name: BO\r\n"
            "\a\a\xfe ERROR: No local keyboard input, cannot read the name for the local logon!\r\n");
  EXPECT_EQ(Row(24), std::string(80, ' '));
}

TEST_F(Startup, LockedSpeedProgramsThePortAndTheCallerKeepsHisSpeed) {
  // The test keeps the fake line and lends it to the port through a wrapper, so it can still read
  // what was sent after the port has closed its device.
  support::FakeSerial line;
  // The device has to be in place before Start, since start-up itself opens the port.
  comms::PortUseDevice(std::make_unique<support::BorrowedSerial>(line));
  tree.Write(
      "door.sys",
      DoorSys({{1, "COM2:"}, {2, "2400"}, {4, "1"}, {10, "JOHN SMITH"}, {15, "10"}, {19, "30"}, {20, "GR"}}));
  std::string cfg = Config("GAP\r\n@\r\n\r\n\r\n19200\r\n");
  ASSERT_EQ(Start({cfg}), -1);
  EXPECT_EQ(Out, "\xfe Serial port locked at: 19200\r\n");
  EXPECT_TRUE(comms::PortSettings().IsOpen);
  // Two speeds are kept apart: the port runs at the locked 19200, while BaudRate and the status
  // row keep the 2400 from the drop file.
  EXPECT_EQ(line.Speed, 19200);
  EXPECT_EQ(line.DataBits, 8);
  EXPECT_EQ(line.Parity, 0);
  EXPECT_EQ(line.StopBits, 1);
  EXPECT_EQ(CallerInfo.BaudRate, 2400);
  EXPECT_EQ(Row(25).substr(51, 6), "(2400)");

  // The colour reset still reaches the caller before the port is let go.
  comms::DoorShutdown();
  EXPECT_TRUE(line.Closed);
  EXPECT_FALSE(comms::PortSettings().IsOpen);
  // The colour sequence is 10 bytes long. With fewer bytes sent, size() - 10 would wrap round to a
  // huge offset, so the test stops here instead.
  ASSERT_GE(line.Sent.size(), 10u);
  EXPECT_EQ(line.Sent.substr(line.Sent.size() - 10), "\x1b[0;37;40m");
}

// A speed above 0 marks the call as remote, and COM5 cannot be used for it. Start-up must end with
// an error that names both, not carry on as if the call were local.
TEST_F(Startup, SpeedWithoutAUsablePortEndsTheCall) {
  tree.Write("door.sys", DoorSys({{1, "COM5:"}, {2, "2400"}, {4, "1"}, {15, "10"}, {19, "30"}}));
  std::string cfg = Config("GAP\r\n@\r\n");
  EXPECT_EQ(Start({cfg}), comms::EXIT_BAD_DATA);
  EXPECT_EQ(
      Out,
      "\a\a\xfe ERROR: Remote call at 2400 bps, but the drop file gives no usable serial port (COM5)!\r\n");
  EXPECT_FALSE(comms::PortSettings().IsOpen);
}

TEST_F(Startup, SuccessSplitsTheScreen) {
  tree.Write("door.sys", LocalDoorSys());
  platform::ScreenWrite("left over");
  // Set before Start, because start-up reads the clock for StartTime.
  clock.Set(10, 20, 30);
  ASSERT_EQ(Start({Config("GAP\r\n@\r\n")}), -1);
  EXPECT_EQ(Row(1), std::string(80, ' '));
  const platform::Screen& s = platform::LocalScreen;
  // The work window ends at row 23, which keeps rows 24 and 25 for the status lines; those have
  // attribute 0x70 against the window's 7.
  EXPECT_EQ(s.WinTop, 1);
  EXPECT_EQ(s.WinBottom, 23);
  EXPECT_EQ(s.CurrentAttr, 7);
  EXPECT_EQ(platform::ScreenAttrAt(1, 24), 0x70);
  EXPECT_EQ(Row(24).substr(1, 11), "JOHN SMITH ");
  EXPECT_EQ(comms::StartTime.Hour, 10);
  EXPECT_EQ(comms::StartTime.Minute, 20);
  EXPECT_EQ(comms::StartTime.Second, 30);
}

// Every early end, the very first one included, goes through one shutdown that blanks the status
// rows and leaves the cursor there.
TEST_F(Startup, EveryErrorEndsThroughOneShutdown) {
  tree.Write("door.sys", LocalDoorSys());
  // These fail at successively later steps: no parameter, a configuration file that cannot be
  // opened, a bad BBS type, and an IRQ out of range. The bad file has its own name because both
  // files are written before the loop starts.
  const std::vector<std::vector<std::string>> cases = {
      {}, {tree.Path + "/none.cfg"}, {Config("XYZ\r\n@\r\n", "bad.cfg")}, {Config("GAP\r\n@\r\n"), "99"}};
  for (const auto& params : cases) {
    SCOPED_TRACE(params.empty() ? "no parameters" : params.back());
    comms::StartupReset();
    platform::ScreenReset();
    // A cell is two bytes, the character and then its attribute, so a row of 80 takes 160 and 23 *
    // 160 = 3680 is the first byte of row 24. Filling both rows with X makes sure the blanks found
    // later come from the shutdown.
    for (int i = 23 * 160; i < platform::SCREEN_BYTES; i += 2) {
      platform::LocalScreen.Cells[i] = 'X';
      platform::LocalScreen.Cells[i + 1] = 0x1E;
    }
    ASSERT_GT(Start(params), 0);
    for (int y = 24; y <= 25; ++y) {
      EXPECT_EQ(Row(y), std::string(80, ' '));
      EXPECT_EQ(platform::ScreenAttrAt(80, y), 7);
    }
    const platform::Screen& s = platform::LocalScreen;
    // The window stays on the two status rows, and the cursor is at its top left, given in screen
    // coordinates.
    EXPECT_EQ(s.WinTop, 24);
    EXPECT_EQ(s.WinBottom, 25);
    EXPECT_EQ(s.CursorX, 1);
    EXPECT_EQ(s.CursorY, 24);

    // This text lands on row 24, where a second blanking would wipe it out.
    platform::ScreenWrite("again");
    comms::DoorShutdown();  // a second call changes nothing
    EXPECT_EQ(Row(24).substr(0, 5), "again");
  }
}

// A telnet line whose client's terminal type has been asked for; the test says what comes.
class TypeAsked : public support::FakeSerial {
 public:
  // The test changes these fields while the port owns the object. Peer() builds its answer from
  // them anew on each call, so a change shows at the next look.
  std::string Type;
  bool Refused = false;
  long long AskedAtMs = -1;
  platform::PeerTerminal Peer() override {
    platform::PeerTerminal p;
    p.TypeAsked = true;
    p.Type = Type;
    p.TypeRefused = Refused;
    p.TypeAskedAtMs = AskedAtMs;
    return p;
  }
};

// The call's line waits for a terminal type on its way, and is said once, before anything else.
TEST_F(Startup, TheCallLineWaitsForTheTerminalTypeAndComesFirst) {
  // What happens after the line's turn: the type was refused beforehand, it arrives, its time runs
  // out, another message is written, or the call ends.
  enum class Then { Refused, TypeCame, SecondPassed, Message, Shutdown };
  const std::string withType = "\xfe Call on node 7: telnet, terminal xterm, charset cp437 (x), more\r\n";
  const std::string without = "\xfe Call on node 7: telnet, charset cp437 (x), more\r\n";
  struct {
    const char* name;
    Then then;
    std::string atOnce, after;  // on standard error at the line's turn, and after what comes then
  } const cases[] = {
      {"TheClientRefusesAType", Then::Refused, without, "\a\a\xfe again\r\n"},
      {"TheTypeComes", Then::TypeCame, "", withType + "\a\a\xfe again\r\n"},
      {"ASecondPasses", Then::SecondPassed, "", without + "\a\a\xfe again\r\n"},
      {"AMessageComes", Then::Message, "", without + "\a\a\xfe ERROR: x\r\n\a\a\xfe again\r\n"},
      {"TheCallEnds", Then::Shutdown, "", without + "\a\a\xfe again\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new comms layer and port, so the fixture's set-up is run by hand here and
    // matched by TearDown at the end of the loop.
    SetUp();
    // The third parameter is the node number that appears in the line.
    comms::SetCommandLine({"door.cfg", "MAIN.DAT", "7"});
    auto line = std::make_unique<TypeAsked>();
    // Taken before the move below, which leaves the pointer empty. The reference is good for as
    // long as the port holds the device.
    TypeAsked& peer = *line;
    peer.Refused = c.then == Then::Refused;
    peer.AskedAtMs = clock.MonotonicMs();  // with the probe, which took this long to decide:
    clock.Advance(400);
    comms::PortUseDevice(std::move(line));
    // DoorStartup does not run in this test, so the call data that the line reports are set by
    // hand.
    CallerInfo.ComPort = 1;
    comms::PortOpen(1);
    CallerInfo.BaudRate = 38400;
    comms::LineInfo.Kind = "telnet";
    comms::CharsetState.Reason = "x";
    testing::internal::CaptureStderr();
    comms::LogCall("more");
    // An empty atOnce means that the line is being held back; after a refusal there is nothing to
    // wait for and it is written immediately.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.atOnce);
    testing::internal::CaptureStderr();
    if (c.then == Then::TypeCame) {
      peer.Type = "xterm";
      comms::LogCallWhenTypeKnown();
    }
    if (c.then == Then::SecondPassed) {
      platform::WaitRound round;
      round.Keyboard = false;
      // Far longer than the line's own deadline, so the wait can only end on time if that deadline
      // is taken into account. 400 ms had passed since the ask, so 600 remain: counting from
      // LogCall instead would give 1400 in the check below.
      round.TimeoutMs = 5000;
      platform::WaitRun(round);
      EXPECT_EQ(clock.MonotonicMs() - peer.AskedAtMs, 1000)
          << "the wait's deadline is a second after the ask";
    }
    if (c.then == Then::Message) comms::StartupError("\xfe ERROR: x");
    comms::DoorShutdown();
    // A last message after the shutdown shows that the call line is not written a second time.
    // StartupError itself adds the two bells and the line end.
    comms::StartupError("\xfe again");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.after);
    TearDown();
  }
}

TEST_F(Startup, SignalsEndTheProgramWithTheirCodes) {
  // A hang-up counts as a normal end with code 0. The others follow the shell's custom of 128 plus
  // the signal's number, for example 128 + 15 = 143 for SIGTERM.
  struct {
    int sig;
    int code;
  } const cases[] = {{SIGHUP, 0}, {SIGTERM, 128 + SIGTERM}, {SIGINT, 128 + SIGINT}};
  platform::SignalsInstall();
  EXPECT_NO_THROW(comms::ExitIfSignalled());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    // Forgets the signal of the case before, so that the code seen belongs to this one.
    platform::SignalsReset();
    platform::SignalsInstall();
    // The handler has run when raise returns, but the program goes on: the signal is only noted,
    // and ExitIfSignalled turns it into the exception. Code stays -1 if nothing is thrown.
    std::raise(c.sig);
    int code = -1;
    try {
      comms::ExitIfSignalled();
    } catch (const common::ProgramExit& e) {
      code = e.Code;
    }
    EXPECT_EQ(code, c.code);
  }
  // Once the shutdown runs, the signal no longer cuts it short.
  comms::DoorShutdown();
  // SIGINT from the last case is still noted, as no reset came after it, so it is the shutdown
  // that keeps this call from throwing.
  EXPECT_NO_THROW(comms::ExitIfSignalled());
  platform::SignalsReset();
}

}  // namespace
