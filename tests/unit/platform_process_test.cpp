// Running a child program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"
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

// "pid pgrp tpgid" of the script itself, from /proc (fields 1, 5 and 8 of its stat line).
const char* IDS = "read -r pid comm state ppid pgrp session tty tpgid rest < /proc/$$/stat";

TEST(RunProgram, TheChildGetsItsOwnGroupAndNoDescriptorAboveStderr) {
  support::TempTree tree;
  int open_fd = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(open_fd, 3);
  std::string out = tree.Path + "/out";
  std::string program =
      Script(tree, "ids.sh",
             std::string(IDS) + "\necho \"$pid $pgrp\" > '" + out + "'\n" + "if [ -e /proc/$$/fd/" +
                 std::to_string(open_fd) + " ]; then echo leaked >> '" + out + "'; fi");
  EXPECT_EQ(RunProgram(program), 0);
  close(open_fd);
  std::string ids = tree.Read("out");
  std::string pid = ids.substr(0, ids.find(' '));
  EXPECT_EQ(ids, pid + " " + pid + "\n");  // a group of its own, and nothing leaked
}

// Run in a session of its own whose controlling terminal is a fresh pty: the child must be the
// terminal's foreground while it runs, and the terminal must come back to us afterwards without
// SIGTTOU stopping us.
TEST(RunProgram, TheChildRunsInTheTerminalsForegroundAndTheTerminalComesBack) {
  support::TempTree tree;
  support::Pty pty = support::OpenPty();
  std::string out = tree.Path + "/out";
  std::string program = Script(tree, "fg.sh", std::string(IDS) + "\necho \"$pgrp $tpgid\" > '" + out + "'");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    int tty = open(pty.SlavePath.c_str(), O_RDWR);  // the session's controlling terminal
    if (tty < 0) _exit(10);
    dup2(tty, 0);
    dup2(tty, 1);
    if (tcgetpgrp(0) != getpgrp()) _exit(11);
    if (RunProgram(program) != 0) _exit(12);
    _exit(tcgetpgrp(0) == getpgrp() ? 0 : 13);
  }
  int status = 0;
  pid_t r = 0;
  for (int i = 0; i < 500 && r == 0; ++i) {
    r = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (r == 0 || WIFSTOPPED(status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the test process hung or was stopped";
  }
  close(pty.Master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string ids = tree.Read("out");
  std::string group = ids.substr(0, ids.find(' '));
  EXPECT_EQ(ids, group + " " + group + "\n");
}

// The sysop's view on a terminal of its own (--console) while standard input, output and error
// are the caller's line (--stdio under inetd): the sysop's shell, and the hint written before it,
// belong on the sysop's terminal. Never on the caller's line, which would hand the caller a shell.
TEST(RunProgram, WithTheSysopsTerminalNamedTheChildGetsItAndTheCallerNothing) {
  support::TempTree tree;
  support::Pty console = support::OpenPty();
  int line[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
  std::string out = tree.Path + "/fds";
  std::string program =
      Script(tree, "fds.sh",
             "a=$(readlink /proc/$$/fd/0) b=$(readlink /proc/$$/fd/1) c=$(readlink /proc/$$/fd/2)\n"
             "printf '%s\\n' \"$a\" \"$b\" \"$c\" > '" +
                 out +
                 "'\n"
                 "echo from-the-shell");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    for (int fd = 0; fd <= 2; ++fd) dup2(line[1], fd);
    std::string error;
    if (!TerminalOpenOn(console.SlavePath, &error)) _exit(10);
    TerminalFlush();
    int rc = RunProgram(program, "Type EXIT\r\n");
    TerminalClose();
    _exit(rc == 0 ? 0 : 11);
  }
  close(line[1]);
  std::string shown;
  support::ReadUntil(console.Master, shown, "from-the-shell", 5000);
  int status = 0;
  pid_t r = 0;
  for (int i = 0; i < 500 && r == 0; ++i) {
    r = waitpid(pid, &status, WNOHANG);
    if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (r == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(tree.Read("fds"), console.SlavePath + "\n" + console.SlavePath + "\n" + console.SlavePath + "\n");
  EXPECT_NE(shown.find("Type EXIT"), std::string::npos) << shown;
  std::string caller;
  support::ReadQuiet(line[0], caller, 50, 500);
  EXPECT_EQ(caller, "") << "the caller's line got the sysop's shell";
  close(line[0]);
  close(console.Master);
}

}  // namespace
