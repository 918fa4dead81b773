// The built glimset on a pseudo-terminal: keys in, the saved file's bytes and the exit code out;
// the usage text, the runs that cannot edit, and a save that fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/pty.h"

namespace {

constexpr int DEADLINE_MS = 10000;

const std::string HEADER =
    "C:\\RG\\MENUS\r\nBACK.ANS\r\nC:\\RG\\DATA\r\n1\r\nBOTTOM.TXT\r\nY\r\nMAIN\r\n\r\n\r\n\r\n\r\n";

std::string Record(const std::string& title, const std::string& data) {
  return "\r\n\r\n\r\n" + title + "\r\n" + data + "\r\n";
}

const std::string LAYOUT = HEADER + Record("~~MAIN~~", "MAIN      0503  02030401  M         14010104  Y") +
                           Record("Files", "FILE      2005  00000100  F         15010104");

// Cursor keys and PgDn as an xterm in keypad mode sends them.
const std::string UP = "\x1bOA", PGDN = "\x1b[6~";

class EditorSession : public ::testing::Test {
 protected:
  support::TempTree tree;
  std::string file = tree.Write("MAIN.DAT", LAYOUT);

  support::Child Start(const std::vector<std::string>& args, bool console = true) {
    support::SpawnOptions o;
    o.Argv = {GLIMSET_BIN};
    o.Argv.insert(o.Argv.end(), args.begin(), args.end());
    o.Cwd = tree.Path;
    o.ConsoleOnPty = console;
    return support::Spawn(o);
  }
  // Started on the layout, with the help screen up so that typed keys reach the editor.
  support::Child Edit() {
    support::Child c = Start({"MAIN.DAT"});
    EXPECT_TRUE(c.WaitConsole("GLIMBAR Editor", DEADLINE_MS)) << c.ConsoleOut;
    return c;
  }
};

TEST_F(EditorSession, EditsAndSavesOnY) {
  support::Child c = Edit();
  c.Type("tNew~Title\r");  // button 1's title, its tilde saved as a blank
  c.Type("112\r");         // normal foreground
  c.Type(UP + "9\r");      // the Up arrow's scan code reaches the Up prompt
  c.Type("]cRM\r");        // button 2's command key
  c.Type("a5NEW\r");       // a third button with only its menu set
  c.Type("e42\r6nq");      // misc data: default button 2, mouse off
  c.Type("q");
  ASSERT_TRUE(c.WaitConsole("before you quit?", DEADLINE_MS)) << c.ConsoleOut;
  c.Type("y");
  EXPECT_EQ(c.Wait(DEADLINE_MS), 0) << c.StderrOut;
  EXPECT_EQ(tree.Read("MAIN.DAT"),
            "C:\\RG\\MENUS\r\nBACK.ANS\r\nC:\\RG\\DATA\r\n2\r\nBOTTOM.TXT\r\nN\r\nMAIN\r\n\r\n\r\n\r\n\r\n" +
                Record("New Title", "MAIN      0503  02030901  M         12010104  Y") +
                Record("Files", "FILE      2005  00000100  RM        15010104  ") +
                Record("", "NEW             00000000                      "));
  EXPECT_EQ(c.StderrOut, "");
}

TEST_F(EditorSession, AnythingButYLeavesTheFileUntouched) {
  for (std::string answer : {"n", "\r"}) {
    SCOPED_TRACE(answer);
    support::Child c = Edit();
    c.Type("tGONE\r" + PGDN);  // PgDn's scan code asks the quit question
    ASSERT_TRUE(c.WaitConsole("before you quit?", DEADLINE_MS)) << c.ConsoleOut;
    c.Type(answer);
    EXPECT_EQ(c.Wait(DEADLINE_MS), 0) << c.StderrOut;
    EXPECT_EQ(tree.Read("MAIN.DAT"), LAYOUT);
  }
}

TEST_F(EditorSession, UsageWithoutAParameterNeedsNoTerminal) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {""}}) {
    support::Child c = Start(args, false);
    EXPECT_EQ(c.Wait(DEADLINE_MS), 64);  // nothing named, nothing edited: not a normal end
    EXPECT_EQ(c.StdoutOut,
              "   GLIMBAR Editor\n\n  Usage:  GLIMSET [NAME OF DATA FILE]\nEXAMPLE:  GLIMSET MAIN.DAT\n");
    EXPECT_EQ(c.StderrOut, "");
  }
}

TEST_F(EditorSession, HeadlessItSaysSoAndEnds) {
  support::Child c = Start({"MAIN.DAT"}, false);
  EXPECT_EQ(c.Wait(DEADLINE_MS), 1);
  EXPECT_NE(c.StderrOut.find("terminal"), std::string::npos) << c.StderrOut;
  EXPECT_EQ(c.StderrOut.find('\n'), c.StderrOut.size() - 1) << c.StderrOut;  // one line
  EXPECT_EQ(tree.Read("MAIN.DAT"), LAYOUT);
}

TEST_F(EditorSession, AMissingFileIsARunTimeErrorAndIsNotCreated) {
  for (bool console : {false, true}) {
    SCOPED_TRACE(console);
    support::Child c = Start({"NEW.DAT"}, console);
    EXPECT_EQ(c.Wait(DEADLINE_MS), 2);
    EXPECT_NE(c.StderrOut.find("Runtime error 2"), std::string::npos) << c.StderrOut;
    EXPECT_FALSE(tree.Exists("NEW.DAT"));
  }
}

TEST_F(EditorSession, KeyboardEndLeavesWithoutSaving) {
  support::Child c = Edit();
  c.Type("tHALF");
  ASSERT_TRUE(c.WaitConsole("TILE", DEADLINE_MS));
  close(c.Console);  // the sysop's terminal goes away
  c.Console = -1;
  EXPECT_EQ(c.Wait(DEADLINE_MS), 1) << c.StderrOut;
  EXPECT_NE(c.StderrOut.find("not saved"), std::string::npos) << c.StderrOut;
  EXPECT_EQ(tree.Read("MAIN.DAT"), LAYOUT);
}

// A save the file system refuses (here: a file-size limit below the layout's size, so the write
// fails with EFBIG) leaves the old file whole, with no stray temp file, and says why; the editor
// then goes on with the edits, and a quit without saving leaves as normal.
TEST_F(EditorSession, AFailedSaveLeavesTheOldFileAndGoesBackToTheEditor) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 100;
  struct sigaction ignore {
  }, oldAction{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &oldAction);
  setrlimit(RLIMIT_FSIZE, &small);
  support::Child c = Start({"MAIN.DAT"});  // the child inherits the limit
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &oldAction, nullptr);

  ASSERT_TRUE(c.WaitConsole("GLIMBAR Editor", DEADLINE_MS)) << c.ConsoleOut;
  c.Type("tCHANGED\rq");
  ASSERT_TRUE(c.WaitConsole("before you quit?", DEADLINE_MS)) << c.ConsoleOut;
  c.Type("y");
  ASSERT_TRUE(c.WaitConsole("NOT SAVED: Runtime error 101: disk write error (MAIN.DAT)", DEADLINE_MS))
      << c.ConsoleOut;
  EXPECT_EQ(tree.Read("MAIN.DAT"), LAYOUT);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tree.Path)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
  c.ConsoleOut.clear();
  c.Type("x");
  ASSERT_TRUE(c.WaitConsole("Not saved: Runtime error 101: disk write error", DEADLINE_MS)) << c.ConsoleOut;
  ASSERT_TRUE(c.WaitConsole("CHANGED", DEADLINE_MS)) << "the edit is still there";
  c.Type("qn");  // leaving without saving, on purpose
  EXPECT_EQ(c.Wait(DEADLINE_MS), 0) << c.StderrOut;
  EXPECT_EQ(tree.Read("MAIN.DAT"), LAYOUT);
}

// A sysop who may read the layout but not replace it: the editor says so as soon as it opens; a
// save then fails, says why, and goes back to the editor with every edit, which the save after the
// cause is mended writes. Root may write anything, so as root the editor runs as nobody (and only
// then is the layout someone else's, as the sticky directory needs).
TEST_F(EditorSession, ALayoutThisUserMayNotReplaceIsSaidAtOnceAndTheEditsOutliveAFailedSave) {
  const char* const setpriv = "/usr/bin/setpriv";
  const bool root = geteuid() == 0;
  if (root && access(setpriv, X_OK) != 0) GTEST_SKIP() << "running as root, and no " << setpriv;
  struct Unlock {
    std::string Dir;
    ~Unlock() { chmod(Dir.c_str(), 0755); }
  } unlock{tree.Path};
  struct Case {
    const char* What;
    mode_t DirMode;
    std::string Reason;
  } cases[] = {
      {"a directory it may not write", 0555, "Permission denied"},
      {"a sticky directory, the layout someone else's", 01777, "Operation not permitted"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.What);
    if ((k.DirMode & S_ISVTX) && !root) continue;
    ASSERT_EQ(chmod(tree.Path.c_str(), 0755), 0);
    std::filesystem::remove(file);
    tree.Write("MAIN.DAT", LAYOUT);
    ASSERT_EQ(chmod(tree.Path.c_str(), k.DirMode), 0);
    support::SpawnOptions o;
    // As nobody, a copy it can reach: the build may lie under a home of 0700.
    o.Argv = {root ? support::ReachableCopy(GLIMSET_BIN) : GLIMSET_BIN, "MAIN.DAT"};
    if (root) o.Argv.insert(o.Argv.begin(), {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    o.Cwd = tree.Path;
    o.ConsoleOnPty = true;
    support::Child c = support::Spawn(o);
    ASSERT_TRUE(c.WaitConsole("Cannot be saved as this user: writing refused: " + k.Reason, DEADLINE_MS))
        << c.ConsoleOut << c.StderrOut;

    c.Type("tCHANGED\rq");
    ASSERT_TRUE(c.WaitConsole("before you quit?", DEADLINE_MS)) << c.ConsoleOut;
    c.Type("y");
    const std::string failed = "NOT SAVED: Runtime error 5: file access denied (MAIN.DAT): writing refused: ";
    ASSERT_TRUE(c.WaitConsole((failed + k.Reason).substr(0, 80), DEADLINE_MS)) << c.ConsoleOut;
    EXPECT_EQ(tree.Read("MAIN.DAT"), LAYOUT);
    c.ConsoleOut.clear();
    c.Type("x");
    ASSERT_TRUE(c.WaitConsole("Not saved: writing refused: " + k.Reason, DEADLINE_MS)) << c.ConsoleOut;
    ASSERT_TRUE(c.WaitConsole("CHANGED", DEADLINE_MS)) << "the edit is still there";

    ASSERT_EQ(chmod(tree.Path.c_str(), 0777), 0);  // the cause mended
    c.Type("qy");
    EXPECT_EQ(c.Wait(DEADLINE_MS), 0) << c.StderrOut;
    EXPECT_EQ(c.StderrOut, "");
    EXPECT_NE(tree.Read("MAIN.DAT").find("\r\nCHANGED\r\n"), std::string::npos) << tree.Read("MAIN.DAT");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.Path), {}), 1)
        << "no temporary file left";
  }
}

}  // namespace
