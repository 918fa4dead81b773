// Running a child program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/pty.h"

namespace {

using namespace platform;

std::string Script(support::TempTree& tree, const std::string& name, const std::string& body) {
  std::string path = tree.Write(name, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

TEST(RunProgram, ReturnsTheExitStatusOrMinusOneWhenItCannotStart) {
  support::TempTree tree;
  struct {
    std::string Program;
    int Result;
  } cases[] = {
      {Script(tree, "ok.sh", "exit 0"), 0},
      {Script(tree, "seven.sh", "exit 7"), 7},
      {Script(tree, "killed.sh", "kill -9 $$"), 128 + 9},
      {tree.Path + "/missing", -1},
      {tree.Write("plain.txt", "not a program"), -1},  // not executable, for root too
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(RunProgram(c.Program), c.Result) << c.Program;
}

TEST(RunProgram, GivesNoArgumentsAndBuildsNoShellString) {
  support::TempTree tree;
  std::string out = tree.Path + "/args";
  // A name a shell would split and expand must reach exec as it is.
  std::string program = Script(tree, "we ird;$(x).sh", "echo \"$#\" > '" + out + "'");
  EXPECT_EQ(RunProgram(program), 0);
  EXPECT_EQ(tree.Read("args"), "0\n");
}

TEST(RunProgram, AWorkingDirectoryRemovedMeanwhileIsARunTimeError) {
  support::TempTree tree;
  std::string dir = tree.Path + "/work";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::string program = Script(tree, "rm.sh", "rmdir '" + dir + "'");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  int code = 0;
  try {
    RunProgram(program);
  } catch (const common::RunTimeError& e) {
    code = e.Code;
    EXPECT_EQ(e.Path, dir);
  }
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(code, DOS_PATH_NOT_FOUND);
}

}  // namespace
