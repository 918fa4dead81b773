// Bad files around the built programs: an input that is no regular file (a named pipe, a device,
// a directory), an endless or huge input, a file-size limit on every write, a link planted where
// the DOIT menu goes, a dead writer's temporary file, and a node number past 16 bits.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "comms/startup.h"
#include "e2e/glimbar_e2e.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A hang shows as the deadline passing; a door that never waits on a file ends long before it.
constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;

std::string FirstSlot() {
  const auto layout = support::demo::Layout();
  const auto& b = layout.Buttons.at(0);
  return "\x1b[" + std::to_string(b.Y) + ";" + std::to_string(b.X) + "H" +
         support::AnsiColor(b.HighFg | b.HighBg << 4) + b.Title;
}

// The drop file of the demo's local call in DORINFO1.DEF form, for a BBS type other than GAP.
std::string DorinfoBytes() {
  return support::DosLines({"DEMO BBS", "SYSOP", "", "COM0", "0 BAUD,N,8,1", "0", "JOE", "MODEM",
                            "SPRINGFIELD", "1", "100", "60"});
}

// What a test puts where an input file was.
enum class Stand { Fifo, DevZero, Directory };

void Replace(const Bbs& bbs, const std::string& rel, Stand with) {
  std::string path = bbs.Dir.Path + "/" + rel;
  fs::remove(path);
  switch (with) {
    case Stand::Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
      break;
    case Stand::DevZero:
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0) << path;
      break;
    case Stand::Directory:
      ASSERT_TRUE(fs::create_directory(path)) << path;
      break;
  }
}

// How a run gets to the file under test.
enum class Reach {
  Start,    // read at start-up: the door ends by itself
  Choice,   // a button's menu: the caller presses ENTER on button 1
  Menu,     // optional: the menu is shown, then one SIGTERM ends the door
  Glimset,  // glimset's layout
};

struct InputCase {
  const char* Name;
  const char* File;  // below the BBS root
  Reach How;
  bool Remote;
  const char* Config;   // the configuration file named on the command line
  const char* Message;  // in stderr; "%" stands for what was refused and why
  int ExitCode;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.Name; }

// The run of one case on a written tree: its exit code, with stderr in *err.
int RunCase(Bbs& bbs, const InputCase& c, std::string* err) {
  if (c.How == Reach::Glimset) {
    SpawnOptions o;
    o.Argv = {GLIMSET_BIN, "MAIN.DAT"};
    o.Cwd = bbs.Dir.Path + "/" + DOOR_DIR;
    Child editor = support::Spawn(o);
    int code = editor.Wait(EXIT_MS);
    *err = editor.StderrOut;
    return code;
  }
  Modem modem;
  std::vector<std::string> env;
  if (c.Remote) env.push_back(modem.Env());
  Child door = support::Spawn(bbs.Door({c.Config, "MAIN.DAT", c.Remote ? "2" : "1"}, env));
  if (c.How == Reach::Choice || c.How == Reach::Menu) {
    EXPECT_TRUE(modem.WaitFor(FirstSlot(), START_MS)) << door.StderrOut;
    EXPECT_TRUE(modem.WaitFor(FirstPictureEnd(), START_MS)) << door.StderrOut;
    if (c.How == Reach::Choice) modem.Send("\r");
    if (c.How == Reach::Menu) kill(door.Pid, SIGTERM);  // one is enough
  }
  int code = door.Wait(EXIT_MS);
  *err = door.StderrOut;
  return code;
}

const InputCase INPUTS[] = {
    {"Configuration", "RG/GLIMBAR/LOCAL.CFG", Reach::Start, false, "LOCAL.CFG",
     "\x07\x07\xfe ERROR: Unable to open file 'LOCAL.CFG': %!\r\n", comms::EXIT_NO_INPUT},
    {"DoorSysAsTheDropFile", "RG/NODE1/DOOR.SYS", Reach::Start, false, "LOCAL.CFG",
     "\x07\x07\xfe ERROR: C:\\RG\\NODE1\\DOOR.SYS cannot be opened: %!\r\n", comms::EXIT_NO_INPUT},
    {"OtherDropFile", "RG/NODE1/DORINFO1.DEF", Reach::Start, false, "RBBS.CFG",
     "\x07\x07\xfe ERROR: C:\\RG\\NODE1\\DORINFO1.DEF cannot be opened: %!\r\n", comms::EXIT_NO_INPUT},
    {"DoorSysForTheUserRecord", "RG/NODE1/DOOR.SYS", Reach::Start, false, "RBBS.CFG",
     "Runtime error 5: file access denied (C:\\RG\\NODE1\\DOOR.SYS): %\r\n", 5},
    {"Layout", "RG/GLIMBAR/MAIN.DAT", Reach::Start, false, "LOCAL.CFG",
     "Runtime error 5: file access denied (MAIN.DAT): %\r\n", 5},
    {"NodeFile", "RG/DATA/MULTNODE.DAT", Reach::Start, false, "LOCAL.CFG",
     "C:\\RG\\DATA\\MULTNODE.DAT cannot be opened: %\r\n", 1},
    {"UserFile", "RG/DATA/USERS.DAT", Reach::Start, false, "LOCAL.CFG",
     "Runtime error 103: file not open (C:\\RG\\DATA\\USERS.DAT): %\r\n", 103},
    {"ButtonMenu", "RG/MENUS/MSG.MNU", Reach::Choice, true, "REMOTE.CFG",
     "Runtime error 5: file access denied (C:\\RG\\MENUS\\MSG.MNU): %\r\n", 5},
    {"Background", "RG/GLIMBAR/MAIN.ANS", Reach::Menu, true, "REMOTE.CFG", "", 128 + SIGTERM},
    {"BottomScreen", "RG/GLIMBAR/BOTTOM.ASC", Reach::Menu, true, "REMOTE.CFG", "", 128 + SIGTERM},
    {"GlimsetLayout", "RG/GLIMBAR/MAIN.DAT", Reach::Glimset, false, "",
     "Runtime error 5: file access denied (MAIN.DAT): %\r\n", 5},
};

// The demo, with a configuration for a BBS type other than GAP beside the others.
void AddRbbs(Bbs& bbs) {
  bbs.Put(DOOR_DIR + "/RBBS.CFG", support::ConfigBytes("RBBS", "C:\\RG\\NODE1"));
  bbs.Put(std::string(support::demo::LOCAL_DROP) + "/DORINFO1.DEF", DorinfoBytes());
}

const char* StandName(Stand s) {
  switch (s) {
    case Stand::Fifo:
      return "Fifo";
    case Stand::DevZero:
      return "DevZero";
    case Stand::Directory:
      break;
  }
  return "Directory";
}

void PrintTo(Stand s, std::ostream* os) { *os << StandName(s); }

// A named pipe, a device or a directory as any input: never waited on, the message that input
// has when it cannot be opened, and the same end whichever of the three it is.
class NotARegularFile : public ::testing::TestWithParam<std::tuple<InputCase, Stand>> {};

TEST_P(NotARegularFile, IsAFileThatCannotBeOpened) {
  const auto& [c, with] = GetParam();
  Bbs bbs;
  AddRbbs(bbs);
  bbs.Write();
  std::string nodesBefore = bbs.Read(DATA_DIR + "/MULTNODE.DAT");
  Replace(bbs, c.File, with);
  std::string err;
  EXPECT_EQ(RunCase(bbs, c, &err), c.ExitCode) << err;
  // The message says it is there but no file, not that it is missing.
  std::string message = c.How == Reach::Glimset ? std::string(c.Message) : OnStderr(c.Message);
  if (std::size_t at = message.find('%'); at != std::string::npos)
    message.replace(
        at, 1,
        with == Stand::Directory ? "reading refused: Is a directory" : "reading refused: not a regular file");
  EXPECT_NE(err.find(message), std::string::npos) << err;
  EXPECT_FALSE(bbs.Exists(bbs.Doit(1)) || bbs.Exists(bbs.Doit(2)));
  if (c.How == Reach::Start && std::string(c.File).rfind(DATA_DIR, 0) != 0) {
    EXPECT_EQ(bbs.Read(DATA_DIR + "/MULTNODE.DAT"), nodesBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, NotARegularFile,
                         ::testing::Combine(::testing::ValuesIn(INPUTS),
                                            ::testing::Values(Stand::Fifo, Stand::DevZero, Stand::Directory)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) +
                                  StandName(std::get<1>(info.param));
                         });

// Peak resident memory of every program this test has waited for, in MiB.
long ChildrenPeakMiB() {
  struct rusage u {};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_maxrss / 1024;
}

struct HugeCase {
  const char* Name;
  const char* File;
  long long Size;  // a sparse file of zero bytes
  Reach How;
  bool Remote;
  const char* Config;
  int ExitCode;
};

void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.Name; }

// Zero bytes make no line end, so each reader takes one long first line and then meets the end
// it set itself: the ends below follow from that, never from a full memory.
const HugeCase HUGE_INPUTS[] = {
    {"Configuration", "RG/GLIMBAR/LOCAL.CFG", 4LL << 30, Reach::Start, false, "LOCAL.CFG",
     comms::EXIT_BAD_DATA},
    // Every field empty or 0: no minutes left, so the caller gets the log-off menu.
    {"DropFile", "RG/NODE1/DOOR.SYS", 4LL << 30, Reach::Start, false, "LOCAL.CFG", 0},
    // An empty data path: the node file is looked for in the root and is not there.
    {"Layout", "RG/GLIMBAR/MAIN.DAT", 4LL << 30, Reach::Start, false, "LOCAL.CFG", 1},
    {"ButtonMenu", "RG/MENUS/MSG.MNU", 4LL << 30, Reach::Choice, true, "REMOTE.CFG", 0},
    {"BottomScreen", "RG/GLIMBAR/BOTTOM.ASC", 4LL << 30, Reach::Menu, true, "REMOTE.CFG", 128 + SIGTERM},
    // Streamed: every byte is shown, a piece at a time, on a local call's screen.
    {"Background", "RG/GLIMBAR/MAIN.ANS", 4LL << 20, Reach::Start, false, "LOCAL.CFG", 0},
    // Read, then no terminal to edit on.
    {"GlimsetLayout", "RG/GLIMBAR/MAIN.DAT", 4LL << 30, Reach::Glimset, false, "", 1},
};

class HugeInput : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugeInput, IsReadOnlyAsFarAsItsFormatGoes) {
  const HugeCase& h = GetParam();
  Bbs bbs;
  AddRbbs(bbs);
  bbs.Write();
  std::string path = bbs.Dir.Path + "/" + h.File;
  fs::resize_file(path, 0);
  fs::resize_file(path, static_cast<std::uintmax_t>(h.Size));
  InputCase c{h.Name, h.File, h.How, h.Remote, h.Config, "", h.ExitCode};
  std::string err;
  EXPECT_EQ(RunCase(bbs, c, &err), h.ExitCode) << err;
  EXPECT_EQ(err.find("Runtime error 2"), std::string::npos) << err;  // neither 203 nor 217
  EXPECT_LT(ChildrenPeakMiB(), 256) << "the file was held in memory";
}

INSTANTIATE_TEST_SUITE_P(Inputs, HugeInput, ::testing::ValuesIn(HUGE_INPUTS),
                         [](const auto& info) { return std::string(info.param.Name); });

std::vector<std::string> MenuDirNames(const Bbs& bbs) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(bbs.Dir.Path + "/" + MENU_DIR))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string> DEMO_MENUS = {"FILE.MNU", "MAIN.MNU", "MSG.MNU"};

// A file-size limit on the door's writes: the write fails with 101 like a full disk, nothing half
// written and no temporary file stays, and the sysop's terminal is given back.
struct LimitCase {
  const char* Name;
  long long Limit;
  const char* Message;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.Name; }

class DoorUnderFileSizeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DoorUnderFileSizeLimit, WriteFailsWith101AndTheTerminalIsRestored) {
  const LimitCase& l = GetParam();
  Bbs bbs;
  // Button 1's menu with a long header, so its DOIT menu is well past node 2's record.
  support::MenuDesc msg = support::demo::MessageMenu();
  for (std::string& line : msg.Header) line.resize(200, '.');
  bbs.Put(MENU_DIR + "/MSG.MNU", support::MenuBytes(msg));
  bbs.Write();
  std::string nodesBefore = bbs.Read(DATA_DIR + "/MULTNODE.DAT");
  Modem modem;
  SpawnOptions o = bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()});
  o.ConsoleOnPty = true;
  o.FileSizeLimit = l.Limit;
  Child door = support::Spawn(o);
  int console = dup(door.Console);
  if (modem.WaitFor(FirstSlot(), START_MS) && modem.WaitFor(FirstPictureEnd(), START_MS)) {
    modem.Send("\r");
  }
  EXPECT_EQ(door.Wait(EXIT_MS), 101) << door.StderrOut;
  EXPECT_NE(door.StderrOut.find(l.Message), std::string::npos) << door.StderrOut;
  EXPECT_EQ(MenuDirNames(bbs), DEMO_MENUS) << "no DOIT menu and no temporary file";
  if (l.Limit < 2 * support::NODE_RECORD_SIZE) {
    EXPECT_EQ(bbs.Read(DATA_DIR + "/MULTNODE.DAT"), nodesBefore);
  }

  struct termios modes {};
  ASSERT_EQ(tcgetattr(console, &modes), 0);
  EXPECT_TRUE(SameModes(modes, FreshModes())) << "the console's modes were not put back";
  EXPECT_EQ(ModesLeftOn(door.ConsoleOut), std::vector<std::string>{});
  close(console);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, DoorUnderFileSizeLimit,
    ::testing::Values(LimitCase{"NodeRecord", 100,
                                "Runtime error 101: disk write error (C:\\RG\\DATA\\MULTNODE.DAT)"},
                      // Node 2's record fits; the DOIT menu after the choice does not.
                      LimitCase{"DoitMenu", 2 * support::NODE_RECORD_SIZE,
                                "Runtime error 101: disk write error (C:\\RG\\MENUS\\DOIT2.MNU)"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(GlimsetUnderFileSizeLimit, SaveFailsWith101WhichTheEditorShowsAndTheTerminalIsRestored) {
  Bbs bbs;
  bbs.Write();
  std::string before = bbs.Read(DOOR_DIR + "/MAIN.DAT");
  SpawnOptions o;
  o.Argv = {GLIMSET_BIN, "MAIN.DAT"};
  o.Cwd = bbs.Dir.Path + "/" + DOOR_DIR;
  o.ConsoleOnPty = true;
  o.FileSizeLimit = 10;
  Child editor = support::Spawn(o);
  int console = dup(editor.Console);
  ASSERT_TRUE(editor.WaitConsole("GLIMBAR Editor", START_MS)) << editor.ConsoleOut;
  editor.Type("q");
  ASSERT_TRUE(editor.WaitConsole("before you quit?", START_MS)) << editor.ConsoleOut;
  editor.Type("y");
  ASSERT_TRUE(editor.WaitConsole("NOT SAVED: Runtime error 101: disk write error (MAIN.DAT)", START_MS))
      << editor.ConsoleOut;
  editor.Type("xqn");  // back in the editor, then out without saving
  EXPECT_EQ(editor.Wait(EXIT_MS), 0) << editor.StderrOut;
  EXPECT_EQ(bbs.Read(DOOR_DIR + "/MAIN.DAT"), before);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(bbs.Dir.Path + "/" + DOOR_DIR))
    names.push_back(e.path().filename());
  for (const auto& n : names) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;

  struct termios modes {};
  ASSERT_EQ(tcgetattr(console, &modes), 0);
  EXPECT_TRUE(SameModes(modes, FreshModes())) << "the console's modes were not put back";
  EXPECT_EQ(ModesLeftOn(editor.ConsoleOut), std::vector<std::string>{});
  close(console);
}

// The DOIT write on a caller's choice, on a menu directory someone else can write to: a link
// planted as DOIT2.MNU is replaced, its target untouched; a temporary file that a killed writer
// left is swept away.
TEST(DoitWrite, ReplacesAPlantedLinkAndSweepsADeadWritersTemporary) {
  Bbs bbs;
  bbs.Put("SECRET", "root only\r\n");
  bbs.Write();
  std::string secret = bbs.Dir.Path + "/SECRET";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(symlink(secret.c_str(), (bbs.Dir.Path + "/" + bbs.Doit(2)).c_str()), 0);
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  std::string stale = MENU_DIR + "/.DOIT2.MNU." + std::to_string(dead) + ".1.tmp";
  support::PutFile(bbs.Files, stale, "half a menu");
  ASSERT_EQ(support::WriteTree(bbs.Dir.Path, {{stale, "half a menu"}}), "");

  Modem modem;
  Child door = support::Spawn(bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  ASSERT_TRUE(modem.WaitFor(FirstSlot(), START_MS)) << door.StderrOut;
  ASSERT_TRUE(modem.WaitFor(FirstPictureEnd(), START_MS));
  modem.Send("\r");
  EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;

  struct stat st {};
  ASSERT_EQ(lstat((bbs.Dir.Path + "/" + bbs.Doit(2)).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(1));
  EXPECT_EQ(bbs.Read("SECRET"), "root only\r\n");
  std::vector<std::string> want = DEMO_MENUS;
  want.push_back("DOIT2.MNU");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(MenuDirNames(bbs), want);
}

// Files as Linux tools write them, and real art: a DOOR.SYS and a configuration with LF line
// ends give the call they describe (not a caller logged off at once), and a 600-byte line of the
// background, escape sequences all along it, reaches the caller whole.
TEST(RealFiles, LinuxLineEndsAndALongArtLine) {
  auto lf = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
  };
  Bbs bbs;
  std::string art;
  while (art.size() < 600) art += "\x1b[0;1;33;44m\xdb\xdb\x1b[0;36;40m\xb0";
  bbs.Put(DOOR_DIR + "/MAIN.ANS", support::DosLines({art, "second line"}));
  bbs.Put(std::string(support::demo::REMOTE_DROP) + "/DOOR.SYS",
          lf(support::DoorSysBytes(support::demo::RemoteCall())));
  bbs.Put(DOOR_DIR + "/REMOTE.CFG", lf(support::ConfigBytes("GAP", "C:\\RG\\NODE2")));
  bbs.Write();
  Modem modem;
  Child door = support::Spawn(bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  ASSERT_TRUE(modem.WaitFor(FirstSlot(), START_MS)) << door.StderrOut;
  ASSERT_TRUE(modem.WaitFor(FirstPictureEnd(), START_MS));
  EXPECT_NE(modem.In.find(art + "\x1b[0;37;40m\r\n"), std::string::npos) << "the art line was cut";
  EXPECT_NE(modem.In.find("Baud: "), std::string::npos);
  modem.Send("\r");
  EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(1)) << "the caller's minutes were read from line 19";
}

// Node 65537 would wrap onto node 1's record; it is refused like node 0.
TEST(NodeNumber, PastSixteenBitsIsRefusedAndNothingIsWritten) {
  for (const char* node : {"65537", "65536", "0"}) {
    SCOPED_TRACE(node);
    Bbs bbs;
    bbs.Write();
    std::string nodesBefore = bbs.Read(DATA_DIR + "/MULTNODE.DAT");
    Child door = support::Spawn(bbs.Door({"LOCAL.CFG", "MAIN.DAT", node}));
    EXPECT_EQ(door.Wait(EXIT_MS), 100) << door.StderrOut;
    EXPECT_NE(door.StderrOut.find("Runtime error 100: disk read error (C:\\RG\\DATA\\MULTNODE.DAT)"),
              std::string::npos)
        << door.StderrOut;
    EXPECT_EQ(bbs.Read(DATA_DIR + "/MULTNODE.DAT"), nodesBefore);
    EXPECT_EQ(MenuDirNames(bbs), DEMO_MENUS);
  }
}

}  // namespace
}  // namespace e2e
