// glimset's command-line modes run as the built program: --check on the demo BBS (its exit code
// and lines), without a terminal, as a sysop runs it after an edit.
#include <gtest/gtest.h>

#include <string>

#include "support/bbstree.h"
#include "support/pty.h"

namespace {

constexpr int DEADLINE_MS = 10000;

class GlimsetCli : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(support::WriteTree(tree.Path, support::DemoTree()), ""); }

  support::Child Run(const std::vector<std::string>& args) {
    support::SpawnOptions o;
    o.Argv = {GLIMSET_BIN};
    o.Argv.insert(o.Argv.end(), args.begin(), args.end());
    o.Cwd = tree.Path + "/" + support::demo::DOOR_DIR;
    o.Env = {"GLIMBAR_DRIVE_C=" + tree.Path};
    return support::Spawn(o);
  }

  support::TempTree tree;
};

TEST_F(GlimsetCli, CheckCleanBrokenAndUnreadable) {
  {
    support::Child c = Run({"--check", "MAIN.DAT"});
    EXPECT_EQ(c.Wait(DEADLINE_MS), 0) << c.StderrOut;
    EXPECT_EQ(c.StdoutOut, "MAIN.DAT: no problems found\n");
  }
  tree.Write(std::string(support::demo::MENU_DIR) + "/FILE.MNU", "");
  {
    // An empty menu file still has one (empty) entry: keys D and U are in none.
    support::Child c = Run({"--check", "main.dat"});
    EXPECT_EQ(c.Wait(DEADLINE_MS), 1) << c.StderrOut;
    EXPECT_EQ(c.StdoutOut,
              "main.dat: button 5: command key D is in no entry of C:\\RG\\MENUS\\FILE.MNU\n"
              "main.dat: button 6: command key U is in no entry of C:\\RG\\MENUS\\FILE.MNU\n");
  }
  {
    support::Child c = Run({"--check", "GONE.DAT"});
    EXPECT_EQ(c.Wait(DEADLINE_MS), 2);
    EXPECT_EQ(c.StdoutOut, "");
    EXPECT_NE(c.StderrOut.find("Runtime error 2"), std::string::npos) << c.StderrOut;
  }
  {
    support::Child c = Run({"--check"});
    EXPECT_EQ(c.Wait(DEADLINE_MS), 64);
    EXPECT_NE(c.StderrOut.find("--check"), std::string::npos) << c.StderrOut;
  }
}

}  // namespace
