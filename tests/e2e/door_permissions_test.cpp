// What the BBS's own unprivileged user sees when a file or directory the programs use is missing,
// may not be read or may not be written: a missing file keeps its message, anything else says
// what was refused and why; what can be read is read, and a refused write fails where it happens.
// Root may read and write everything, so as root the programs run as nobody (uid 65534) on a tree
// given to nobody.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "comms/startup.h"
#include "e2e/glimbar_e2e.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;
constexpr uid_t NOBODY = 65534;
const char* const SETPRIV = "/usr/bin/setpriv";

// How a run gets to the file under test.
enum class Reach {
  Start,    // read at start-up: the door ends by itself
  Choice,   // the caller presses ENTER on button 1
  SysopF7,  // the sysop gives 5 minutes, then the caller chooses: USERS.DAT is written
  Save,     // glimset edits a title and saves
  Refused,  // ... the save is refused: the reason on the editor's screen, then a quit without saving
  Check,    // glimset --check
};

struct RefusalCase {
  const char* Name;
  const char* Path;  // below the BBS root
  int Mode;          // -1: removed
  Reach How;
  const char* Message;  // in stdout or stderr ("" for a run that ends well); % is the tree's root
  int ExitCode;
};

const RefusalCase CASES[] = {
    {"NodeFileMissing", "RG/DATA/MULTNODE.DAT", -1, Reach::Start, "C:\\RG\\DATA\\MULTNODE.DAT not found\r\n",
     1},
    {"NodeFileUnreadable", "RG/DATA/MULTNODE.DAT", 0200, Reach::Start,
     "C:\\RG\\DATA\\MULTNODE.DAT cannot be opened: reading refused: Permission denied\r\n", 1},
    {"NodeFileReadOnly", "RG/DATA/MULTNODE.DAT", 0444, Reach::Start,
     "Runtime error 5: file access denied (C:\\RG\\DATA\\MULTNODE.DAT): writing refused: Permission "
     "denied\r\n",
     5},
    {"UserFileUnreadable", "RG/DATA/USERS.DAT", 0200, Reach::Start,
     "Runtime error 103: file not open (C:\\RG\\DATA\\USERS.DAT): reading refused: Permission denied\r\n",
     103},
    {"UserFileReadOnlyIsRead", "RG/DATA/USERS.DAT", 0444, Reach::Choice, "", 0},
    {"UserFileReadOnlyWritten", "RG/DATA/USERS.DAT", 0444, Reach::SysopF7,
     "Runtime error 5: file access denied (C:\\RG\\DATA\\USERS.DAT): writing refused: Permission denied\r\n",
     5},
    {"ConfigurationUnreadable", "RG/GLIMBAR/REMOTE.CFG", 0200, Reach::Start,
     "\x07\x07\xfe ERROR: Unable to open file 'REMOTE.CFG': reading refused: Permission denied!\r\n",
     comms::EXIT_NO_INPUT},
    {"DropFileUnreadable", "RG/NODE2/DOOR.SYS", 0200, Reach::Start,
     "\x07\x07\xfe ERROR: C:\\RG\\NODE2\\DOOR.SYS cannot be opened: reading refused: Permission denied!\r\n",
     comms::EXIT_NO_INPUT},
    // The DOIT menu is written where the buttons' menus are read.
    {"DoitDirectoryMissing", "RG/MENUS", -1, Reach::Choice,
     "Runtime error 3: path not found (C:\\RG\\MENUS\\MSG.MNU)\r\n", 3},
    {"DoitDirectoryUnlisted", "RG/MENUS", 0311, Reach::Choice, "", 0},
    {"DoitDirectoryReadOnly", "RG/MENUS", 0555, Reach::Choice,
     "Runtime error 5: file access denied (C:\\RG\\MENUS\\DOIT2.MNU): writing refused: Permission denied\r\n",
     5},
    {"LayoutMissing", "RG/GLIMBAR/MAIN.DAT", -1, Reach::Start,
     "Runtime error 2: file not found (MAIN.DAT)\r\n", 2},
    {"LayoutUnreadable", "RG/GLIMBAR/MAIN.DAT", 0200, Reach::Start,
     "Runtime error 5: file access denied (MAIN.DAT): reading refused: Permission denied\r\n", 5},
    {"GlimsetLayoutUnreadable", "RG/GLIMBAR/MAIN.DAT", 0200, Reach::Save,
     "Runtime error 5: file access denied (MAIN.DAT): reading refused: Permission denied\r\n", 5},
    {"GlimsetCheckMenuUnreadable", "RG/MENUS/MSG.MNU", 0200, Reach::Check,
     "MAIN.DAT: button 1: menu file C:\\RG\\MENUS\\MSG.MNU cannot be opened: file access denied "
     "(%/RG/MENUS/MSG.MNU): reading refused: Permission denied\n",
     1},
    {"GlimsetDirectoryReadOnly", "RG/GLIMBAR", 0555, Reach::Refused,
     "NOT SAVED: Runtime error 5: file access denied (MAIN.DAT): writing refused: Permission denied", 0},
};

// The tree and the caller's line given to nobody, when the test can; as anyone else the files are
// the test's own already.
void GiveToNobody(const std::string& root, const std::string& line) {
  if (geteuid() != 0) return;
  ASSERT_EQ(lchown(root.c_str(), NOBODY, NOBODY), 0) << root;
  for (const auto& e : fs::recursive_directory_iterator(root))
    ASSERT_EQ(lchown(e.path().c_str(), NOBODY, NOBODY), 0) << e.path();
  ASSERT_EQ(chown(line.c_str(), NOBODY, NOBODY), 0) << line;
}

SpawnOptions AsNobody(SpawnOptions o) {
  if (geteuid() == 0) {
    o.Argv[0] = support::ReachableCopy(o.Argv[0]);
    o.Argv.insert(o.Argv.begin(), {SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  return o;
}

class Refusals : public ::testing::TestWithParam<RefusalCase> {
 protected:
  void SetUp() override {
    if (geteuid() == 0 && access(SETPRIV, X_OK) != 0) GTEST_SKIP() << "running as root, and no " << SETPRIV;
  }
};

TEST_P(Refusals, SayWhatWasRefused) {
  const RefusalCase& c = GetParam();
  Bbs bbs;
  bbs.Write();
  Modem modem;
  GiveToNobody(bbs.Dir.Path, modem.Line.SlavePath);
  const std::string path = bbs.Dir.Path + "/" + c.Path;
  if (c.Mode < 0)
    fs::remove_all(path);
  else
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.Mode)), 0) << path;
  std::string before = c.Mode == 0444 ? bbs.Read(c.Path) : "";

  Child run;
  if (c.How == Reach::Check) {
    SpawnOptions o;
    o.Argv = {GLIMSET_BIN, "--check", "MAIN.DAT"};
    o.Env = {"GLIMBAR_DRIVE_C=" + bbs.Dir.Path};
    o.Cwd = bbs.Dir.Path + "/" + DOOR_DIR;
    run = support::Spawn(AsNobody(o));
  } else if (c.How == Reach::Save || c.How == Reach::Refused) {
    SpawnOptions o;
    o.Argv = {GLIMSET_BIN, "MAIN.DAT"};
    o.Cwd = bbs.Dir.Path + "/" + DOOR_DIR;
    o.ConsoleOnPty = true;
    run = support::Spawn(AsNobody(o));
    if (run.WaitConsole("GLIMBAR Editor", START_MS)) {
      run.Type("tCHANGED\rq");
      ASSERT_TRUE(run.WaitConsole("before you quit?", START_MS)) << run.ConsoleOut;
      run.Type("y");
      if (c.How == Reach::Refused) {
        // Shown on the screen, 80 columns to a row; the editor goes on until it is told to quit.
        EXPECT_TRUE(run.WaitConsole(std::string(c.Message).substr(0, 80), START_MS)) << run.ConsoleOut;
        run.Type("xqn");
      }
    }
  } else {
    SpawnOptions o = bbs.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()});
    o.ConsoleOnPty = c.How == Reach::SysopF7;
    run = support::Spawn(AsNobody(o));
    if (c.How != Reach::Start) {
      ASSERT_TRUE(modem.WaitFor(Highlighted(1), START_MS)) << run.StderrOut;
      if (c.How == Reach::SysopF7) {
        // F7, then a local "2": once the caller sees the bar move, the time key has been taken.
        run.Type("\x1b[18~2");
        ASSERT_TRUE(modem.WaitFor(Highlighted(2), START_MS)) << run.StderrOut;
      }
      modem.Send("\r");
    }
  }
  int code = run.Wait(EXIT_MS);
  // Under a console the messages reach stderr after the terminal is restored; the line is the same.
  EXPECT_EQ(code, c.ExitCode) << run.StderrOut;
  if (*c.Message) {
    bool door = c.How != Reach::Check && c.How != Reach::Save;
    std::string message = door ? OnStderr(c.Message) : std::string(c.Message);
    if (std::size_t at = message.find('%'); at != std::string::npos) message.replace(at, 1, bbs.Dir.Path);
    std::string out = run.StdoutOut + run.StderrOut;
    if (c.How == Reach::Refused) out = run.ConsoleOut, message.resize(80);
    EXPECT_NE(out.find(message), std::string::npos) << out;
  } else {
    EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(c.How == Reach::SysopF7 ? 2 : 1)) << run.StderrOut;
  }
  // A file that may only be read is left as it was.
  if (c.Mode == 0444) {
    EXPECT_EQ(bbs.Read(c.Path), before);
  }
  if (c.Mode >= 0) chmod(path.c_str(), fs::is_directory(path) ? 0755 : 0644);  // so the tree can go
}

INSTANTIATE_TEST_SUITE_P(Files, Refusals, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) {
                           return std::string(i.param.Name);
                         });

}  // namespace
}  // namespace e2e
